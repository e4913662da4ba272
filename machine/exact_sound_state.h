// The exact sound device's emulated state as a plain record, a part of the machine record; the
// device's functions are in sound/exact_sound.h.
#pragma once
#include <cstdint>

enum ExactSoundEventKind : uint8_t { EXACT_EVENT_AY = 0, EXACT_EVENT_BEEPER = 1, EXACT_EVENT_EAR = 2 };

struct ExactSoundEvent {
    int32_t tstate;
    uint8_t kind;
    uint8_t reg;
    uint8_t value;
};

// Bounded: a frame holds at most about 6500 port writes (one OUT every 11 T-states); a fuller buffer
// is rendered early and emptied.
constexpr int EXACT_EVENTS_MAX = 8192;

// The device's emulated state, one record and a part of the machine record
// (`Spectrum::exact_sound`, machine/machine_state.h): the writes of this frame and where the
// rendering stands. The chip it renders is the AY's own record (`Spectrum::ay`, its `chip`); where
// its channels are heard is the user's choice, the front end's (`frontend.settings.stereo`).
struct ExactSound {
    int ay_audible;  // 0 on the 48K, which has no AY
    int32_t cpu_hz;
    ExactSoundEvent events[EXACT_EVENTS_MAX];
    int event_count;
    int beeper;  // the ULA's sound bits: MIC + 2 * EAR
    int ear;     // level of the tape's EAR signal
    // Rendering: the next chip step begins at step_tstate (frame T-states); an output sample lasts
    // sample_width T-states.
    int32_t step_tstate;
    double sample_width;
};
