// The game port behind the BIOS joystick service.
#include "pc/game_port.h"

#include "pc/pc.h"

namespace {
PcGamePort& port = pc_state.game_port.port;

uint16_t axis(uint8_t low_bit, uint8_t high_bit) {
    const bool low = (port.held & low_bit) != 0;
    const bool high = (port.held & high_bit) != 0;
    // Opposite directions held together cancel out, just as when neither is held.
    if (low == high) return JOY_AXIS_CENTRE;
    return low ? JOY_AXIS_LOW : JOY_AXIS_HIGH;
}
}  // namespace

void game_port_init() { port = PcGamePort{}; }

void pc_joystick_input(uint8_t held) { port.held = held & 0x1F; }

uint8_t bios_joystick_switches() {
    const uint8_t pressed = (port.held & PC_JOY_FIRE) ? 0x10 : 0x00;
    // A pressed button reads 0: with fire held, 0xF0 & ~0x10 gives 0xE0. The other three switches
    // always read as released.
    return static_cast<uint8_t>(0xF0 & ~pressed);
}

void bios_joystick_position(uint16_t& x, uint16_t& y) {
    x = axis(PC_JOY_LEFT, PC_JOY_RIGHT);
    y = axis(PC_JOY_UP, PC_JOY_DOWN);
}
