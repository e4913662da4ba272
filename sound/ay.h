// AY-3-8912 register file and its translation into sound-device settings.
#pragma once
#include <cstdint>

#include "machine/machine_state.h"

// These references alias the register file inside the shared spectrum state, so ay_reset and
// ay_update change and read it directly.
inline uint8_t (&ay_regs)[16] = spectrum.ay.regs;
inline int& ay_selected = spectrum.ay.selected;
inline int& speaker_channel = spectrum.ay.speaker_channel;
extern const uint16_t gus_volume_table[16];
extern const uint8_t opl_level_table[16];

void ay_reset();
void ay_update();
uint16_t ay_gus_frequency(uint32_t period);
// A period of 0 gives 1 here, where the other two conversions give 0.
uint16_t ay_opl_frequency(uint32_t period);
uint16_t ay_speaker_frequency(uint32_t period);
