// I/O ports of the emulated machine and the keyboard matrix.
#pragma once
#include <cstdint>

constexpr uint8_t KEY_ROW_IDLE = 0xBF;

extern uint8_t keyboard_rows[8];
extern uint32_t border_colour;  // colour 0-7 in all four bytes
extern int beeper_toggled;
extern uint8_t floating_bus;

// Both run the port's I/O cycle at the access clock first (with its contention added to tstates);
// while they decode, beam.io_moment is the cycle's last T-state: the moment at which port_in
// samples what it returns (the floating bus, and anything else that depends on time) and at which
// port_out's write takes effect.
int port_in(uint32_t port);
void port_out(uint32_t port, uint32_t value);
void update_keyboard_matrix();
