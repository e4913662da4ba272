// The joystick interface of the emulated machine: a Kempston interface at port 0x1F, or a Sinclair
// (Interface 2, port 1) or cursor joystick that presses Spectrum keys, or none. Which one is
// plugged in is the user's choice, the front end's (`frontend.settings.joystick_interface`).
#pragma once
#include <cstdint>

#include "machine/frontend.h"
#include "machine/port_table.h"

// Kempston bits, 1 while held.
constexpr uint8_t KEMPSTON_RIGHT = 0x01;
constexpr uint8_t KEMPSTON_LEFT = 0x02;
constexpr uint8_t KEMPSTON_DOWN = 0x04;
constexpr uint8_t KEMPSTON_UP = 0x08;
constexpr uint8_t KEMPSTON_FIRE = 0x10;

struct Joystick {
    uint8_t held = 0;      // the PC's stick at the last frame end, as Kempston bits
    uint8_t kempston = 0;  // what port 0x1F reads
};
// A part of the machine record (`Spectrum::joystick`, machine/machine_state.h).

// The interface named "kempston", "sinclair", "cursor" or "none"; -1 for any other name.
int joystick_interface_by_name(const char* name);

// Once per frame, with the keyboard rows being built: reads the PC's joystick and either sets the
// Kempston byte of `j` (the machine's `joystick`) or clears the bits of the keys that the joystick
// presses.
void joystick_update(Joystick& j, uint8_t rows[8]);

// The Kempston interface on the bus: it decodes A5 low, while it is the interface chosen; without
// it the port reads as on a bare Spectrum.
extern const PortModule kempston_joystick_module;
