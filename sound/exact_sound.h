// Sound device 7: the AY-3-8912, the beeper and the tape's EAR level rendered as the machine makes
// them, from their writes at the T-state where they happen, made at 48000 Hz as band-limited steps
// and played on the PC's digital audio output.
#pragma once
#include <cstdint>

#include "machine/ay_state.h"
#include "machine/exact_sound_state.h"
#include "machine/model_clocks.h"

struct Spectrum;

// ---- The chip ----

// Power-on state: every register 0, the noise generator's register at 1.
void ay_chip_reset(AyChip& chip);
// A register write as the chip takes it. Writing R13 restarts the envelope.
void ay_chip_write(AyChip& chip, int reg, uint8_t value);
// Advances one step and gives each channel's DAC input (0..15) after the mixer: a channel whose
// tone and noise are both disabled in R7 outputs 1 (its level), as the chip does.
void ay_chip_step(AyChip& chip, int levels[3]);
// Each channel's DAC input as the state stands, without stepping.
void ay_chip_levels(const AyChip& chip, int levels[3]);
// How many steps from now change nothing (no tone flip, noise shift or envelope step), so that
// ay_chip_skip may pass over them at once.
uint32_t ay_chip_quiet_steps(const AyChip& chip);
// Passes over `steps` steps at once. Exact over any number of steps: the tone and noise counters
// wrap, flip and shift as stepping would; the envelope is to have no step among them, or to hold.
void ay_chip_skip(AyChip& chip, uint32_t steps);
// A tone this fast or faster (period 4: 27.7 kHz on the 128K) lies wholly above the audible band:
// what is heard of it is its mean, half its level.
constexpr uint32_t AY_UNHEARD_TONE_PERIOD = 4;
// How many steps from now change nothing that is heard, ay_chip_quiet_steps passing over the tone
// flips of a channel whose tone is off in the mixer, at a fixed level 0 or above the audible band,
// and over the noise's shifts when no channel hears the noise or they leave its output as it is.
uint32_t ay_chip_unheard_steps(const AyChip& chip);
// The envelope's level now (0..15). The AY-3-8912 has 16 envelope steps, not the 32 of the YM2149.
inline int ay_chip_envelope_level(const AyChip& chip) { return chip.envelope_level; }

// The chip's DAC: output voltage for each 4-bit level, 1.0 at level 15, as measured on real chips;
// level 0 is silence.
extern const float ay_dac_level[16];
// The ULA's sound output for the EAR and MIC bits of port 0xFE (index MIC + 2 * EAR), 1.0 for EAR.
extern const float ula_sound_level[4];

// ---- The device ----

// The output samples a frame's steps are gathered in before they are queued: one frame of the
// slowest pace, with room to spare.
constexpr int EXACT_OUTPUT_MAX = 4096;
// Length of a band-limited step, in output samples.
constexpr int EXACT_STEP_TAPS = 48;

// Amplitudes in 16-bit sample units. On the 128K the beeper sounds 12.7 dB above a level-15 tone
// on one AY channel, both heard in the machine's own mono mix, where each channel gives half its
// full amplitude: 7000 / 2 * 10 ^ (12.7 / 20). The loudest sum (all three channels at level 15, the
// beeper, MIC and the tape) stays below full scale.
constexpr float EXACT_AY_CHANNEL_FULL = 7000.0f;
constexpr float EXACT_BEEPER_FULL = 15100.0f;
constexpr float EXACT_EAR_FULL = 2000.0f;

// The output being made: every change of the level on a side is added to `delta` as the
// differences of a band-limited step (a sum of 1 << 15 for a change of one), and the output is
// their running sum, `sum`. Levels are whole 16-bit sample units, so the running sum of a held
// level is exact: no drift, and no click at frame boundaries. Output sample n of `delta` (left,
// right) is complete once every later change lies past it; T-state 0 of the frame falls at sample
// `origin`.
struct ExactSteps {
    int32_t delta[2][EXACT_OUTPUT_MAX];
    int32_t sum[2];
    int32_t level[2];
    double origin;
    // Every entry of `delta` from this sample on is zero: past it the output holds its level.
    int32_t dirty;
    // 1 while the right side is the left (the 48K's beeper, a mono AY): only the left side's
    // `delta` is kept, the right side's stays zero, and its sum follows the left's.
    int32_t same;
};

// The names the options and the menu use ("abc", "acb", "mono"); -1 for another.
int exact_stereo_by_name(const char* name);
extern const char* const exact_stereo_names[3];

// The host side of the device: the output's band-limited steps on their way to the PC's output,
// and the output's pace. Not a part of a machine state: a state taken back goes on from the
// output's level as it stands, by a band-limited step.
struct ExactSoundOutput {
    ExactSteps steps;
    // Pace: the PC's output samples played per emulated frame over the last PACE_FRAMES frames,
    // and the queue's length at those frame ends.
    static constexpr int PACE_FRAMES = 48;
    int pace_played[PACE_FRAMES];
    int pace_queued[PACE_FRAMES];
    int pace_fill;
    int pace_next;
    int64_t last_played;
    int started;
};
extern ExactSoundOutput exact_sound_output;

// Processor clocks of the models: the 128K's, and the 48K's and the Pentagon's.
constexpr int32_t EXACT_CPU_HZ_128K = CPU_HZ_128K;
constexpr int32_t EXACT_CPU_HZ_48K = CPU_HZ_48K;

// Model reset: the chip to its reset state (R7 0xFF, as ay_reset leaves the register file), the
// AY heard or not (the 48K has none), the output's steps emptied.
void exact_sound_reset(Spectrum& m, int32_t cpu_hz, int ay_audible);
// Menus and loads: drop what is queued so that nothing stale plays after them.
void exact_sound_silence(ExactSound& s);

// The writes, with the frame T-state at which they happen.
void exact_sound_ay_write(Spectrum& m, int32_t tstate, int reg, uint8_t value);
// The ULA's sound bits change: bit 0 EAR (bit 4 of port 0xFE), bit 1 MIC (bit 3).
void exact_sound_beeper(Spectrum& m, int32_t tstate, int bits);
// The tape's EAR signal changes level (0 or 1).
void exact_sound_ear(Spectrum& m, int32_t tstate, int level);

// The frame of frame_tstates T-states has ended: render it and queue it on the PC's output.
void exact_sound_frame_end(Spectrum& m, int32_t frame_tstates);
