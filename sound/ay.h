// AY-3-8912 register file and its translation into sound-device settings.
#pragma once
#include <cstdint>

#include "machine/machine_state.h"
#include "machine/port_table.h"

extern const uint16_t gus_volume_table[16];
extern const uint8_t opl_level_table[16];

// The register file at power-on (R7 0xFF, register 0 selected), and the sound device silenced.
void ay_reset(Spectrum& m);
// A snapshot's AY: the register file and the selected register as stored, and the exact device's
// chip set to them at once, so that the tune plays on from the first frame. The chip's counters
// start afresh (no snapshot stores them); R13 restarts the envelope.
void ay_restore(AyState& ay, const uint8_t regs[16], int selected);
// The frame's translation of the register file into the chosen sound device's settings.
void ay_update(AyState& ay);
uint16_t ay_gus_frequency(uint32_t period);
uint16_t ay_opl_frequency(uint32_t period);
uint16_t ay_speaker_frequency(uint32_t period);

// The AY on the bus: ports 0xFFFD (register select, read) and 0xBFFD (register write).
extern const PortModule ay_module;
