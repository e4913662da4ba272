// The joystick read from the PC's game port once per frame.
#include "machine/joystick.h"

#include <cstring>

#include "machine/machine_state.h"
#include "pc/game_port.h"

namespace {

// A key of the matrix: its half-row and bit.
struct MatrixBit {
    uint8_t row;
    uint8_t bit;
};

// The keys a direction presses, in the order right, left, down, up, fire.
constexpr MatrixBit sinclair_keys[5] = {{4, 3}, {4, 4}, {4, 2}, {4, 1}, {4, 0}};  // 7 6 8 9 0
constexpr MatrixBit cursor_keys[5] = {{4, 2}, {3, 4}, {4, 4}, {4, 3}, {4, 0}};    // 8 5 6 7 0

// The stick's position from the BIOS readings: a third of the way from the centre counts.
uint8_t read_pc_joystick() {
    uint16_t x = JOY_AXIS_CENTRE, y = JOY_AXIS_CENTRE;
    bios_joystick_position(x, y);
    constexpr int margin = (JOY_AXIS_HIGH - JOY_AXIS_LOW) / 3;
    uint8_t held = 0;
    if (x + margin < JOY_AXIS_CENTRE) held |= KEMPSTON_LEFT;
    if (x > JOY_AXIS_CENTRE + margin) held |= KEMPSTON_RIGHT;
    if (y + margin < JOY_AXIS_CENTRE) held |= KEMPSTON_UP;
    if (y > JOY_AXIS_CENTRE + margin) held |= KEMPSTON_DOWN;
    if ((bios_joystick_switches() & 0x10) == 0) held |= KEMPSTON_FIRE;
    return held;
}

void press(uint8_t rows[8], const MatrixBit (&keys)[5], uint8_t held) {
    for (int i = 0; i < 5; ++i)
        if (held & (1u << i)) rows[keys[i].row] &= static_cast<uint8_t>(~(1u << keys[i].bit));
}

}  // namespace

int joystick_interface_by_name(const char* name) {
    static const char* const names[] = {"kempston", "sinclair", "cursor", "none"};
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(name, names[i]) == 0) return i;
    return -1;
}

void joystick_update(Joystick& j, uint8_t rows[8]) {
    j.held = read_pc_joystick();
    const int chosen = frontend.settings.joystick_interface;
    j.kempston = chosen == JOYSTICK_KEMPSTON ? j.held : 0;
    if (chosen == JOYSTICK_SINCLAIR) press(rows, sinclair_keys, j.held);
    if (chosen == JOYSTICK_CURSOR) press(rows, cursor_keys, j.held);
}

namespace {

uint8_t kempston_read(Spectrum& m, uint16_t) { return m.joystick.kempston; }
bool kempston_chosen(const Spectrum&) { return frontend.settings.joystick_interface == JOYSTICK_KEMPSTON; }

constexpr PortEntry kempston_entries[] = {
    {.mask = 0x0020, .value = 0x0000, .read = kempston_read, .active = kempston_chosen},
};

}  // namespace

const PortModule kempston_joystick_module = {
    .name = "Kempston joystick", .entries = kempston_entries, .entry_count = 1};
