// I/O ports of the emulated machine and the keyboard matrix.
#pragma once
#include <cstdint>

#include "machine/machine_state.h"

constexpr uint8_t KEY_ROW_IDLE = 0xBF;

inline uint8_t (&keyboard_rows)[8] = spectrum.ula.keyboard_rows;
inline uint32_t& border_colour = spectrum.ula.border_colour;  // colour 0-7 in all four bytes
inline int& beeper_toggled = spectrum.ula.beeper_toggled;
inline uint8_t& floating_bus = spectrum.ula.floating_bus;

// One byte per PC scan code, 1 while the key is held: kept by the keyboard handler (ui/keyboard),
// read here to build the matrix.
extern volatile uint8_t key_state[128];

// Both run the port's I/O cycle at the access clock first (with its contention added to tstates);
// while they decode, beam.io_moment is the cycle's last T-state: the moment at which port_in
// samples what it returns (the floating bus, and anything else that depends on time) and at which
// port_out's write takes effect.
int port_in(uint32_t port);
void port_out(uint32_t port, uint32_t value);
void update_keyboard_matrix();
