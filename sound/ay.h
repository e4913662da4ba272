// AY-3-8912 register file and its translation into sound-device settings.
#pragma once
#include <cstdint>

extern uint8_t ay_regs[16];
extern int ay_selected;
extern int speaker_channel;
extern const uint16_t gus_volume_table[16];
extern const uint8_t opl_level_table[16];

void ay_reset();
void ay_update();
uint16_t ay_gus_frequency(uint32_t period);
uint16_t ay_opl_frequency(uint32_t period);
uint16_t ay_speaker_frequency(uint32_t period);
