// Sound output devices: Gravis Ultrasound, OPL, PC speaker.
#pragma once
#include <cstdint>

#include "machine/machine_state.h"

constexpr int OPL_NOISE_CHANNEL = 7;
constexpr int OPL_NOISE_SLOT = 17;
constexpr uint32_t GUS_TONE_SAMPLE = 0;
constexpr uint32_t GUS_NOISE_SAMPLE = 512;

// 1 when the sound menu would let the device with this code be chosen.
int sound_device_available(int code);

void gus_set_frequency(int voice, uint32_t value);
void gus_set_volume(int voice, uint32_t value);
void opl_set_frequency(int channel, uint32_t value);
void opl_set_level(int slot, int level);
void speaker_tone(uint32_t frequency);

void sound_init();
// Silences the chosen device; the exact one also drops what the machine has recorded for it.
void sound_silence(Spectrum& m);
void sound_shutdown();

int gus_detect();
void gus_reset();
void gus_upload_samples();
void gus_stop_voice(int voice);
void gus_start_voice(int voice, uint32_t start, uint32_t length, int mode);
void gus_set_pan(int voice, int position);
void gus_poke(uint32_t address, uint8_t value);
uint8_t gus_peek(uint32_t address);
void gus_delay();
void opl_write(int reg, int value);
int opl_detect_init();
