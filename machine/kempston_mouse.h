// The Kempston mouse interface: two 8-bit position counters and the buttons, read at ports 0xFBDF
// (x, growing to the right), 0xFFDF (y, growing upwards) and 0xFADF (bit 0 the right button, bit 1
// the left, 0 while held), driven by the PC's mouse once a frame.
#pragma once
#include <cstdint>

#include "machine/port_table.h"

struct KempstonMouse {
    uint8_t x = 0;
    uint8_t y = 0;
    uint8_t buttons = 0xFF;  // as port 0xFADF reads
};
// A part of the machine record (`Spectrum::mouse`, machine/machine_state.h).
// Whether the interface is plugged in is the user's choice, the front end's
// (`frontend.settings.kempston_mouse`).

// The buttons' bits at port 0xFADF.
constexpr uint8_t KEMPSTON_MOUSE_RIGHT = 0x01;
constexpr uint8_t KEMPSTON_MOUSE_LEFT = 0x02;

extern const PortModule kempston_mouse_module;
