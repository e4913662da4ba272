// Temporary definitions until sound lands.
#include "pc/mixer.h"
#include "pc/opl_chip.h"
#include "pc/timer_speaker.h"
#include "pc/ultrasound.h"
#include "sound/ay.h"
#include "sound/devices.h"
// Lets callers of the sound interface link and run in silence: pitches, volumes and register
// writes are dropped, both detections answer 0, and no function here changes the variables.
uint8_t ay_regs[16];
int ay_selected, speaker_channel;
// A namespace-scope const is local to its file unless an earlier declaration makes it extern, so
// the includes must stay above these two tables.
const uint16_t gus_volume_table[16] = {};
const uint8_t opl_level_table[16] = {};
void ay_reset() {}
void ay_update() {}
uint16_t ay_gus_frequency(uint32_t) { return 0; }
uint16_t ay_opl_frequency(uint32_t) { return 1; }
uint16_t ay_speaker_frequency(uint32_t) { return 0; }
int sound_device = 6, gus_base = -1, opl_present = -1;
// Codes 4 to 6 pass while 3 and 7 fail, so the initial sound_device of 6 counts as available.
int sound_device_available(int code) { return code >= 4 && code <= 6; }
void gus_set_frequency(int, uint32_t) {}
void gus_set_volume(int, uint32_t) {}
void opl_set_frequency(int, uint32_t) {}
void opl_set_level(int, int) {}
void speaker_tone(uint32_t) {}
void sound_init() {}
void sound_silence() {}
void sound_shutdown() {}
int gus_detect() { return 0; }
void gus_reset() {}
void gus_upload_samples() {}
void gus_stop_voice(int) {}
void gus_start_voice(int, uint32_t, uint32_t, int) {}
void gus_set_pan(int, int) {}
void gus_poke(uint32_t, uint8_t) {}
// Reads 0 even after gus_poke, which stores nothing.
uint8_t gus_peek(uint32_t) { return 0; }
void gus_delay() {}
void opl_write(int, int) {}
int opl_detect_init() { return 0; }
void ultrasound_init() {}
void opl_chip_init() {}
void timer_speaker_init() {}
void mixer_init() {}
void mixer_shutdown() {}
