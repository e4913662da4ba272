// The ULA's side of the bus: the keyboard matrix and EAR on reads of the even ports, the border
// and the beeper on writes of port 0xFE, and the idle bus that the ULA's fetches leave on it.
#pragma once
#include <cstdint>

#include "machine/machine_state.h"
#include "machine/port_table.h"

constexpr uint8_t KEY_ROW_IDLE = 0xBF;

// One byte per PC scan code, 1 while the key is held: kept by the keyboard handler (ui/keyboard),
// read here to build the matrix.
extern volatile uint8_t key_state[128];

// Builds the ULA's keyboard rows from the keys held, the joystick and what is being typed.
void update_keyboard_matrix(Spectrum& m);

// The byte a read that no device answers finds: the Pentagon's bus idles at 0xFF, the Spectrums'
// carries what the ULA is fetching at the moment of the read.
uint8_t ula_idle_bus(const Spectrum& m);

extern const PortModule ula_module;
