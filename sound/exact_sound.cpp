// Sound device 7. The program's writes to the AY's ports and to the beeper bit, and the tape's EAR
// edges, are recorded with their frame T-state. At the end of the frame they are played back into
// the chip's generators step by step (16 T-states a step, stretches in which nothing changes at
// once), and each change of the output's level, the AY's at the start of its step and the
// beeper's and EAR's at their own T-state, is made a band-limited step at 48000 Hz: a step from a
// precomputed table of windowed-sinc steps, 256 to an output sample, with nothing above 22 kHz to
// fold back into the audible band. The cost follows the number of level changes, not the chip's
// rate, and a held level costs nothing. The result is queued on the PC's digital audio output.
//
// Pace: the PC plays the queue in its own time. In the REAL SPEED video modes that is the model's
// own frame rate; in the others the retraces set it, which is not the Spectrum's. So each frame is made into
// as many output samples as the PC has been playing per frame (averaged over the last frames, with a small
// pull towards a queue a little longer than one frame's playing): the output samples are stretched or
// squeezed a little in T-states to give that many. The sound then follows the emulation's pace
// without gaps or splices; the pitch is exact in emulated time.
#include "sound/exact_sound.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/machine_state.h"
#include "pc/pcm_stream.h"

ExactSoundOutput exact_sound_output;

namespace {
// The host side, by a short name.
ExactSoundOutput& out = exact_sound_output;
}  // namespace

// The DAC's output for each level, as measured on a real AY-3-8912 (Matthew Westcott's
// measurements posted to comp.sys.sinclair in December 2001, as adjusted in the discussion that
// followed them; 0..65535 there), relative to level 15. The steps are uneven: about 1.4 dB from 15
// to 14, 4 dB from 9 to 8, nothing like the datasheet's even 3 dB. The envelope's 16 steps drive the
// same DAC.
const float ay_dac_level[16] = {0x0000 / 65535.0f, 0x0385 / 65535.0f, 0x053D / 65535.0f, 0x0770 / 65535.0f,
                                0x0AD7 / 65535.0f, 0x0FD5 / 65535.0f, 0x15B0 / 65535.0f, 0x230C / 65535.0f,
                                0x2B4C / 65535.0f, 0x43C1 / 65535.0f, 0x5A4B / 65535.0f, 0x732F / 65535.0f,
                                0x9204 / 65535.0f, 0xAFF1 / 65535.0f, 0xD921 / 65535.0f, 1.0f};

// The ULA's sound output for the EAR (bit 4 of port 0xFE) and MIC (bit 3) bits, relative to EAR
// alone: the pin's voltages measured on an issue 3 board are 0.34 V with both low, 0.66 V with MIC
// alone, 3.56 V with EAR alone and 3.70 V with both. Indexed by MIC + 2 * EAR.
const float ula_sound_level[4] = {0.0f, (0.66f - 0.34f) / (3.56f - 0.34f), 1.0f,
                                  (3.70f - 0.34f) / (3.56f - 0.34f)};

namespace {

constexpr int32_t STEP_TSTATES = 16;
// The queue's length just after a frame's samples are added: the most the PC has played in one
// frame lately (two retraces' worth in the video modes that wait for an extra one now and then),
// and room to spare.
constexpr double QUEUE_MARGIN = 320.0;
constexpr double QUEUE_PULL = 1.0 / 64;  // of the queue's error, made up per frame
constexpr double PACE_LOW = 0.75, PACE_HIGH = 1.35;

constexpr uint8_t register_mask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                       0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

inline uint32_t at_least_one(uint32_t v) { return v ? v : 1; }

// A period lowered below its counter: the chip's counters count up and compare with the period
// by "greater or equal", so a counter left at or past the new period wraps (flips, shifts, steps)
// at its very next count, as one standing at period - 1 does. Keeping it there keeps every
// counter below its period, which the skipping arithmetic relies on.
inline void count_within(uint32_t& count, uint32_t period) {
    if (count >= period) count = period - 1;
}

void envelope_restart(AyChip& chip) {
    chip.envelope_count = 0;
    chip.envelope_rising = (chip.regs[13] & 4) ? 1 : 0;
    chip.envelope_level = chip.envelope_rising ? 0 : 15;
    chip.envelope_holding = 0;
}

// One envelope step: the level moves on, and at the end of a ramp the shape decides (R13 bits:
// 3 continue, 2 attack, 1 alternate, 0 hold).
void envelope_tick(AyChip& chip) {
    if (chip.envelope_holding) return;
    if (chip.envelope_rising ? chip.envelope_level < 15 : chip.envelope_level > 0) {
        chip.envelope_level += chip.envelope_rising ? 1 : -1;
        return;
    }
    const uint8_t shape = chip.regs[13];
    if (!(shape & 8)) {
        chip.envelope_holding = 1;
        chip.envelope_level = 0;
    } else if (shape & 1) {
        chip.envelope_holding = 1;
        chip.envelope_level = (((shape >> 2) ^ (shape >> 1)) & 1) ? 15 : 0;
    } else {
        if (shape & 2) chip.envelope_rising ^= 1;
        chip.envelope_level = chip.envelope_rising ? 0 : 15;
    }
}

inline float beeper_amplitude(const ExactSound& s) {
    return ula_sound_level[s.beeper & 3] * EXACT_BEEPER_FULL + static_cast<float>(s.ear) * EXACT_EAR_FULL;
}

void apply(ExactSound& s, AyChip& chip, const ExactSoundEvent& e) {
    switch (e.kind) {
        case EXACT_EVENT_AY:
            ay_chip_write(chip, e.reg, e.value);
            break;
        case EXACT_EVENT_BEEPER:
            s.beeper = e.value;
            break;
        default:
            s.ear = e.value;
            break;
    }
}

// ---- Band-limited steps ----

constexpr int TAPS = EXACT_STEP_TAPS;
static_assert(TAPS % 8 == 0, "steps are added eight taps at a time");
constexpr int PHASES = 256;  // positions of a step within an output sample
constexpr int PHASE_BITS = 8;
constexpr int32_t STEP_ONE = 1 << 15;
// Output samples past a frame's end that its last changes may reach: a step's length and the
// last chip step, which may begin a few T-states before the end.
constexpr int TAIL = TAPS + 2;

// The steps, one row per phase: row f is the rise of a unit step at f / PHASES of a sample, as
// differences from one output sample to the next, in 1 / STEP_ONE. Each row sums to exactly
// STEP_ONE. The step is the integral of a Kaiser-windowed sinc cut off at 20 kHz (half its height
// there; 80 dB down from about 22.5 kHz), 44 samples long.
struct StepTable {
    int16_t rows[PHASES][TAPS];
};

double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

StepTable make_step_table() {
    constexpr double CUTOFF = 20000.0 / 48000.0;  // of the sample rate
    constexpr double BETA = 8.0;
    constexpr int HALF = TAPS / 2 - 2;  // the impulse lasts [-HALF, HALF] samples
    constexpr int RES = 8 * PHASES;     // points a sample for the integral
    const double pi = std::acos(-1.0);
    const double window_scale = bessel_i0(BETA);  // the window's height at its centre
    auto impulse = [&](double t) {
        const double x = t / HALF;
        const double window = bessel_i0(BETA * std::sqrt(std::fmax(0.0, 1 - x * x))) / window_scale;
        const double a = 2 * pi * CUTOFF * t;
        return 2 * CUTOFF * (t == 0 ? 1.0 : std::sin(a) / a) * window;
    };
    // The impulse at RES points a sample. It is even, and the points lie evenly about its centre
    // (each -t exactly the negation of its t), so the second half is the first one mirrored.
    const size_t points = 2 * HALF * RES + 1;
    std::vector<double> at_point(points);
    for (size_t i = 0; i <= points / 2; ++i)
        at_point[i] = at_point[points - 1 - i] = impulse(-HALF + static_cast<double>(i) / RES);
    // The step (trapezoids), scaled to rise from 0 to 1.
    std::vector<double> rise(points, 0.0);
    for (size_t i = 1; i < rise.size(); ++i)
        rise[i] = rise[i - 1] + (at_point[i - 1] + at_point[i]) / (2 * RES);
    const double total = rise.back();
    auto step = [&](int at) {  // at: in 1 / RES of a sample from the impulse's centre
        const int i = at + HALF * RES;
        return i <= 0 ? 0.0 : i >= static_cast<int>(rise.size()) ? 1.0 : rise[static_cast<size_t>(i)] / total;
    };
    // A step at phase f of sample 0 has its centre at TAPS / 2 + f samples.
    StepTable table{};
    for (int f = 0; f < PHASES; ++f) {
        int32_t sum = 0, top = 0;
        for (int j = 0; j < TAPS; ++j) {
            const int at = (j - TAPS / 2) * RES - f * (RES / PHASES);
            const int32_t v = static_cast<int32_t>(std::lround((step(at) - step(at - RES)) * STEP_ONE));
            table.rows[f][j] = static_cast<int16_t>(v);
            sum += v;
            if (v > table.rows[f][top]) top = j;
        }
        table.rows[f][top] = static_cast<int16_t>(table.rows[f][top] + (STEP_ONE - sum));
    }
    return table;
}

const StepTable& step_table() {
    static const StepTable table = make_step_table();
    return table;
}

// Queues the first `count` output samples, which no later change reaches, and moves the rest
// to the front. Past the last change the output holds its level, which is queued as one run.
void emit(int count) {
    ExactSteps& b = out.steps;
    const int changing = count < b.dirty ? count : b.dirty;
    float samples[2 * 256];
    for (int done = 0; done < changing;) {
        const int n = changing - done < 256 ? changing - done : 256;
        const int32_t* dl = b.delta[0] + done;
        const int32_t* dr = b.delta[1] + done;
        if (b.same) {
            for (int i = 0; i < n; ++i) {
                b.sum[0] += dl[i];
                samples[2 * i] = samples[2 * i + 1] = static_cast<float>(b.sum[0]) * (1.0f / STEP_ONE);
            }
            b.sum[1] = b.sum[0];
        } else {
            for (int i = 0; i < n; ++i) {
                b.sum[0] += dl[i];
                b.sum[1] += dr[i];
                samples[2 * i] = static_cast<float>(b.sum[0]) * (1.0f / STEP_ONE);
                samples[2 * i + 1] = static_cast<float>(b.sum[1]) * (1.0f / STEP_ONE);
            }
        }
        pcm_stream_write(samples, n);
        done += n;
    }
    if (count > changing)
        pcm_stream_fill(static_cast<float>(b.sum[0]) * (1.0f / STEP_ONE),
                        static_cast<float>(b.sum[1]) * (1.0f / STEP_ONE), count - changing);
    // The TAIL samples after the queued ones move to the front and the rest of what they leave is
    // cleared; only entries before `dirty` can be other than zero.
    if (b.dirty > 0) {
        const int cleared = b.dirty < TAIL + count ? b.dirty : TAIL + count;
        for (int side = 0; side < (b.same ? 1 : 2); ++side) {
            int32_t* d = b.delta[side];
            if (b.dirty > count) std::memmove(d, d + count, sizeof(int32_t) * TAIL);
            const int from = b.dirty > count ? TAIL : 0;
            if (cleared > from)
                std::memset(d + from, 0, sizeof(int32_t) * static_cast<size_t>(cleared - from));
        }
        b.dirty = b.dirty > TAIL + count ? b.dirty : b.dirty > count ? b.dirty - count : 0;
    }
    b.origin -= count;
    // With no steps left and the two sides level, they go on as one.
    if (!b.dirty && b.sum[0] == b.sum[1] && b.level[0] == b.level[1]) b.same = 1;
}

// Adds a step of `change` to one side's output at `fixed` (in 1 / PHASES of an output sample).
inline void add_step(int32_t* delta, const int16_t* row, int32_t change) {
    for (int j = 0; j < TAPS; ++j) delta[j] += change * row[j];
}

#if defined(__SSE2__)
// The products of eight taps and a change that fits 16 bits, whole in 32 bits: the low and high
// halves of the 16-bit products, put together.
struct Products {
    __m128i first, second;
};
inline Products products(__m128i taps, __m128i change) {
    const __m128i low = _mm_mullo_epi16(taps, change), high = _mm_mulhi_epi16(taps, change);
    return {_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high)};
}
inline void add_products(int32_t* delta, Products p) {
    auto* d = reinterpret_cast<__m128i*>(delta);
    _mm_storeu_si128(d, _mm_add_epi32(_mm_loadu_si128(d), p.first));
    _mm_storeu_si128(d + 1, _mm_add_epi32(_mm_loadu_si128(d + 1), p.second));
}
#endif

// Adds steps of `left` and `right` (either may be 0) to the two sides' output at `fixed` (in
// 1 / PHASES of an output sample). While the sides are the same, equal steps go to the left
// side's deltas alone; the first step that differs gives the right side a copy of them.
inline void add_steps(ExactSteps& b, const StepTable& table, int64_t fixed, int32_t left, int32_t right) {
    const int16_t* row = table.rows[fixed & (PHASES - 1)];
    const int first = static_cast<int>(fixed >> PHASE_BITS);
    if (b.same && left != right) {
        std::memcpy(b.delta[1], b.delta[0], sizeof(int32_t) * static_cast<size_t>(b.dirty));
        b.same = 0;
    }
    if (b.same) right = 0;
    if (first + TAPS > b.dirty) b.dirty = first + TAPS;
    int32_t* dl = b.delta[0] + first;
    int32_t* dr = b.delta[1] + first;
#if defined(__SSE2__)
    // Levels are whole 16-bit sample units, so a change nearly always fits 16 bits.
    auto fits = [](int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; };
    if (fits(left) && fits(right)) {
        const __m128i cl = _mm_set1_epi16(static_cast<int16_t>(left));
        const __m128i cr = _mm_set1_epi16(static_cast<int16_t>(right));
        for (int j = 0; j < TAPS; j += 8) {
            const __m128i taps = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j));
            if (left) add_products(dl + j, products(taps, cl));
            if (right) add_products(dr + j, products(taps, cr));
        }
        return;
    }
#endif
    if (left) add_step(dl, row, left);
    if (right) add_step(dr, row, right);
}

// What rendering needs at hand: the table, and the output samples per T-state.
struct Render {
    const StepTable& table;
    double per_tstate;
};

// The output's level on each side changes by (dl, dr) to (l, r) at `tstate` of the frame.
[[gnu::noinline]] void level_change(const Render& r, double tstate, int32_t l, int32_t rr, int32_t dl,
                                    int32_t dr) {
    ExactSteps& b = out.steps;
    b.level[0] = l;
    b.level[1] = rr;
    constexpr double LAST = EXACT_OUTPUT_MAX - TAIL - 1;
    double at = b.origin + tstate * r.per_tstate;
    if (!(at > 0.0)) at = 0.0;
    if (at >= LAST) {  // a frame far longer than any model's: hand on what is complete
        const int complete = static_cast<int>(std::fmin(at, LAST));
        emit(complete);
        at = std::fmin(at - complete, LAST);
    }
    add_steps(b, r.table, static_cast<int64_t>(at * PHASES), dl, dr);
}

// The output's level on each side becomes (left, right) at `tstate` of the frame. The levels are
// never negative. Most calls change nothing, and cost a comparison.
inline void level_at(const Render& r, double tstate, double left, double right) {
    const ExactSteps& b = out.steps;
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): the levels are never negative
    const int32_t l = static_cast<int32_t>(left + 0.5), rr = static_cast<int32_t>(right + 0.5);
    const int32_t dl = l - b.level[0], dr = rr - b.level[1];
    if (dl || dr) level_change(r, tstate, l, rr, dl, dr);
}

// The AY's output on each side as it is heard with the channels placed as `stereo` (an
// ExactStereo) says: a tone above the audible band plays as its mean.
void ay_output(const AyChip& chip, int stereo, double& left, double& right) {
    const uint32_t mixer = chip.regs[7];
    const uint32_t noise = chip.noise_lfsr & 1;
    float out[3];
    for (int c = 0; c < 3; ++c) {
        const uint8_t r = chip.regs[8 + c];
        const int level = (r & 0x10) ? chip.envelope_level : (r & 0x0F);
        float gate = ((noise | (mixer >> (3 + c))) & 1) ? 1.0f : 0.0f;
        if (!((mixer >> c) & 1))
            gate *=
                chip.tone_period[c] <= AY_UNHEARD_TONE_PERIOD ? 0.5f : static_cast<float>(chip.tone_bit[c]);
        out[c] = ay_dac_level[level] * EXACT_AY_CHANNEL_FULL * gate;
    }
    constexpr float half = 0.5f;  // the centre channel: half on each side
    if (stereo == EXACT_STEREO_MONO) {
        left = right = (out[0] + out[1] + out[2]) * half;
    } else if (stereo == EXACT_STEREO_ACB) {
        left = out[0] + out[2] * half;
        right = out[1] + out[2] * half;
    } else {
        left = out[0] + out[1] * half;
        right = out[2] + out[1] * half;
    }
}

// Plays the recorded events into the generators and renders every step that begins before
// `until`; the events are used up (those at or after `until` take effect at once). Stretches of
// steps in which nothing heard changes and nothing is written are rendered as one.
void render_to(ExactSound& s, AyChip& chip, int32_t until) {
    const Render r{step_table(), 1.0 / s.sample_width};
    const int stereo = frontend.settings.stereo;
    int next = 0;
    const int count = s.event_count;
    // The AY's output as the last step left it, while no write has come since.
    double left = 0, right = 0;
    bool known = false;
    auto apply_until = [&](int32_t tstate) {
        while (next < count && s.events[next].tstate <= tstate) {
            apply(s, chip, s.events[next++]);
            known = false;
        }
    };
    while (s.step_tstate < until) {
        int32_t start = s.step_tstate;
        apply_until(start);
        // The steps before the next heard change, or the next write, at once.
        const int32_t before_event = next < count ? s.events[next].tstate : until;
        const int32_t room = ((before_event < until ? before_event : until) - start) / STEP_TSTATES;
        uint32_t run = s.ay_audible ? ay_chip_unheard_steps(chip) : UINT32_MAX;
        if (room >= 0 && run > static_cast<uint32_t>(room)) run = static_cast<uint32_t>(room);
        if (run >= 1) {
            if (s.ay_audible) {
                if (!known) ay_output(chip, stereo, left, right);
                known = true;
                ay_chip_skip(chip, run);
            }
            const double beep = beeper_amplitude(s);
            level_at(r, start, left + beep, right + beep);
            start += static_cast<int32_t>(run) * STEP_TSTATES;
            s.step_tstate = start;
            if (start >= until) break;
            apply_until(start);
        }
        // Then one step, which may change what is heard.
        if (s.ay_audible) {
            int levels[3];
            ay_chip_step(chip, levels);
            ay_output(chip, stereo, left, right);
            known = true;
        }
        const int32_t end = start + STEP_TSTATES;
        double beep = beeper_amplitude(s);
        level_at(r, start, left + beep, right + beep);
        // Writes within the step: the AY's count from the next step, the beeper's and EAR's from
        // their T-state.
        while (next < count && s.events[next].tstate < end) {
            const ExactSoundEvent& e = s.events[next++];
            apply(s, chip, e);
            if (e.kind == EXACT_EVENT_AY) {
                known = false;
                continue;
            }
            beep = beeper_amplitude(s);
            level_at(r, e.tstate, left + beep, right + beep);
        }
        s.step_tstate = end;
    }
    while (next < count) apply(s, chip, s.events[next++]);
    s.event_count = 0;
}

// When the events fill their record, the frame so far is rendered first. Out of line, so that the
// common path, which only adds the event, saves no registers for a call it does not make.
[[gnu::noinline]] void record_when_full(Spectrum& m, int32_t tstate, uint8_t kind, uint8_t reg,
                                        uint8_t value) {
    ExactSound& s = m.exact_sound;
    render_to(s, m.ay.chip, tstate);
    s.events[s.event_count++] = ExactSoundEvent{tstate, kind, reg, value};
}

void record(Spectrum& m, int32_t tstate, uint8_t kind, uint8_t reg, uint8_t value) {
    ExactSound& s = m.exact_sound;
    if (s.event_count == EXACT_EVENTS_MAX) return record_when_full(m, tstate, kind, reg, value);
    s.events[s.event_count++] = ExactSoundEvent{tstate, kind, reg, value};
}

void pace_restart() {
    out.pace_fill = 0;
    out.pace_next = 0;
    out.started = 0;
}

}  // namespace

void ay_chip_reset(AyChip& chip) {
    chip = AyChip{};
    for (int c = 0; c < 3; ++c) chip.tone_period[c] = 1;
    chip.noise_period = 1;
    chip.envelope_period = 1;
    chip.noise_lfsr = 1;
    envelope_restart(chip);
}

void ay_chip_write(AyChip& chip, int reg, uint8_t value) {
    reg &= 0x0F;
    chip.regs[reg] = value & register_mask[reg];
    if (reg < 6) {
        const int c = reg / 2;
        chip.tone_period[c] = at_least_one(((chip.regs[2 * c + 1] << 8) | chip.regs[2 * c]) & 0x0FFFu);
        count_within(chip.tone_count[c], chip.tone_period[c]);
    } else if (reg == 6) {
        chip.noise_period = at_least_one(chip.regs[6]);
        count_within(chip.noise_count, chip.noise_period);
    } else if (reg == 11 || reg == 12) {
        chip.envelope_period = at_least_one((static_cast<uint32_t>(chip.regs[12]) << 8) | chip.regs[11]);
        count_within(chip.envelope_count, chip.envelope_period);
    } else if (reg == 13) {
        envelope_restart(chip);
    }
}

void ay_chip_step(AyChip& chip, int levels[3]) {
    for (int c = 0; c < 3; ++c) {
        if (++chip.tone_count[c] >= chip.tone_period[c]) {
            chip.tone_count[c] = 0;
            chip.tone_bit[c] ^= 1;
        }
    }
    chip.half ^= 1;
    if (!chip.half) {
        if (++chip.noise_count >= chip.noise_period) {
            chip.noise_count = 0;
            const uint32_t bit = (chip.noise_lfsr ^ (chip.noise_lfsr >> 3)) & 1;
            chip.noise_lfsr = (chip.noise_lfsr >> 1) | (bit << 16);
        }
        if (++chip.envelope_count >= chip.envelope_period) {
            chip.envelope_count = 0;
            envelope_tick(chip);
        }
    }
    ay_chip_levels(chip, levels);
}

void ay_chip_levels(const AyChip& chip, int levels[3]) {
    const uint32_t mixer = chip.regs[7];
    const uint32_t noise = chip.noise_lfsr & 1;
    for (int c = 0; c < 3; ++c) {
        const uint32_t gate = (chip.tone_bit[c] | (mixer >> c)) & (noise | (mixer >> (3 + c))) & 1;
        const uint8_t r = chip.regs[8 + c];
        const int level = (r & 0x10) ? chip.envelope_level : (r & 0x0F);
        levels[c] = gate ? level : 0;
    }
}

namespace {

// Steps to the next flip or shift of a counter that counts to `period` from `count` every
// `every` steps (1 or 2), the first count `first` steps away.
inline uint32_t steps_to_wrap(uint32_t period, uint32_t count, uint32_t first, uint32_t every) {
    const uint32_t counts = period > count ? period - count : 1;
    return first + every * (counts - 1);
}

inline bool channel_silent(const AyChip& chip, int c) { return (chip.regs[8 + c] & 0x1F) == 0; }

// Steps to the next change, the tone flips of the channels `tones` (bits 0..2) and the noise's
// shifts if `noise` counted.
uint32_t steps_to_change(const AyChip& chip, unsigned tones, bool noise) {
    uint32_t n = UINT32_MAX;
    for (int c = 0; c < 3; ++c) {
        if (!((tones >> c) & 1)) continue;
        const uint32_t left = steps_to_wrap(chip.tone_period[c], chip.tone_count[c], 1, 1);
        n = left < n ? left : n;
    }
    // The noise and envelope counters count at every second step, the next of which is 1 or 2 away.
    const uint32_t first = chip.half ? 1 : 2;
    if (noise) {
        const uint32_t shift = steps_to_wrap(chip.noise_period, chip.noise_count, first, 2);
        n = shift < n ? shift : n;
    }
    if (!chip.envelope_holding) {
        const uint32_t envelope = steps_to_wrap(chip.envelope_period, chip.envelope_count, first, 2);
        n = envelope < n ? envelope : n;
    }
    return n == UINT32_MAX ? n : n - 1;
}

// A counter counting `counts` times: how many times it wraps (and the count it is left at).
inline uint32_t count_on(uint32_t& count, uint32_t period, uint32_t counts) {
    if (counts == 0) return 0;
    if (count + counts < period) {
        count += counts;
        return 0;
    }
    const uint32_t to_first = period > count ? period - count : 1;
    const uint32_t after = counts - to_first;
    count = after % period;
    return 1 + after / period;
}

// The noise generator shifted n times, up to 14 at once (each new bit comes from bits of the
// register as it was).
void noise_shift(AyChip& chip, uint32_t n) {
    uint32_t x = chip.noise_lfsr;
    while (n) {
        const uint32_t k = n < 14 ? n : 14;
        x = (x >> k) | (((x ^ (x >> 3)) & ((1u << k) - 1)) << (17 - k));
        n -= k;
    }
    chip.noise_lfsr = x;
}

}  // namespace

uint32_t ay_chip_quiet_steps(const AyChip& chip) { return steps_to_change(chip, 7, true); }

uint32_t ay_chip_unheard_steps(const AyChip& chip) {
    const uint32_t mixer = chip.regs[7];
    unsigned tones = 0;
    bool noise = false;
    for (int c = 0; c < 3; ++c) {
        if (channel_silent(chip, c)) continue;
        if (!((mixer >> c) & 1) && chip.tone_period[c] > AY_UNHEARD_TONE_PERIOD) tones |= 1u << c;
        if (!((mixer >> (3 + c)) & 1)) noise = true;
    }
    const uint32_t n = steps_to_change(chip, tones, false);
    if (!noise) return n;
    // The noise is heard through its output, bit 0, which after j shifts (j up to 16) is bit j of
    // the register now: the first shift that changes it is the first bit above bit 0 unlike it
    // (the 16th shift at the latest, as far as the register tells).
    const uint32_t x = chip.noise_lfsr;
    const uint32_t unlike = (x ^ (0u - (x & 1))) & 0x1FFFEu;
    const uint32_t j = unlike ? static_cast<uint32_t>(__builtin_ctz(unlike)) : 16;
    const uint32_t first = steps_to_wrap(chip.noise_period, chip.noise_count, chip.half ? 1 : 2, 2);
    const uint32_t change = first + 2 * chip.noise_period * (j - 1);
    return change - 1 < n ? change - 1 : n;
}

void ay_chip_skip(AyChip& chip, uint32_t steps) {
    for (int c = 0; c < 3; ++c)
        chip.tone_bit[c] ^= count_on(chip.tone_count[c], chip.tone_period[c], steps) & 1;
    const uint32_t slow = chip.half ? (steps + 1) / 2 : steps / 2;
    noise_shift(chip, count_on(chip.noise_count, chip.noise_period, slow));
    // No envelope step among them unless it holds, when its steps change nothing.
    count_on(chip.envelope_count, chip.envelope_period, slow);
    chip.half ^= steps & 1;
}

const char* const exact_stereo_names[3] = {"abc", "acb", "mono"};

int exact_stereo_by_name(const char* name) {
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(name, exact_stereo_names[i]) == 0) return i;
    return -1;
}

void exact_sound_reset(Spectrum& m, int32_t cpu_hz, int ay_audible) {
    ExactSound& s = m.exact_sound;
    ay_chip_reset(m.ay.chip);
    ay_chip_write(m.ay.chip, 7, 0xFF);
    s.ay_audible = ay_audible;
    s.cpu_hz = cpu_hz;
    s.event_count = 0;
    s.beeper = 0;
    s.ear = 0;
    s.step_tstate = 0;
    s.sample_width = cpu_hz / 48000.0;
    out.steps = ExactSteps{};
    pace_restart();
}

void exact_sound_silence(ExactSound& s) {
    pcm_stream_clear();
    s.event_count = 0;
    pace_restart();
}

void exact_sound_ay_write(Spectrum& m, int32_t tstate, int reg, uint8_t value) {
    if (m.exact_sound.ay_audible) record(m, tstate, EXACT_EVENT_AY, static_cast<uint8_t>(reg & 0x0F), value);
}

void exact_sound_beeper(Spectrum& m, int32_t tstate, int bits) {
    record(m, tstate, EXACT_EVENT_BEEPER, 0, static_cast<uint8_t>(((bits & 1) << 1) | ((bits >> 1) & 1)));
}

void exact_sound_ear(Spectrum& m, int32_t tstate, int level) {
    record(m, tstate, EXACT_EVENT_EAR, 0, level ? 1 : 0);
}

void exact_sound_frame_end(Spectrum& m, int32_t frame_tstates) {
    ExactSound& s = m.exact_sound;
    if (frame_tstates <= 0 || s.cpu_hz <= 0) return;
    render_to(s, m.ay.chip, frame_tstates);
    s.step_tstate -= frame_tstates;
    out.steps.origin += frame_tstates / s.sample_width;
    emit(static_cast<int>(std::fmin(out.steps.origin, EXACT_OUTPUT_MAX - TAIL - 1)));

    // How many output samples the next frame is to give.
    const double nominal = 48000.0 * frame_tstates / s.cpu_hz;
    const int64_t played = pcm_stream_played();
    const int queued = pcm_stream_queued();
    if (!out.started) {
        out.started = 1;
        static const float silence[2 * 256] = {};
        for (int n = static_cast<int>(nominal + QUEUE_MARGIN) - queued; n > 0; n -= 256)
            pcm_stream_write(silence, n < 256 ? n : 256);
    } else {
        double delta = static_cast<double>(played - out.last_played);
        delta = std::fmin(std::fmax(delta, 0.5 * nominal), 2.5 * nominal);
        out.pace_played[out.pace_next] = static_cast<int>(delta);
        out.pace_queued[out.pace_next] = queued;
        out.pace_next = (out.pace_next + 1) % ExactSoundOutput::PACE_FRAMES;
        if (out.pace_fill < ExactSoundOutput::PACE_FRAMES) ++out.pace_fill;
    }
    out.last_played = played;
    double per_frame = nominal;
    if (out.pace_fill > 0) {
        // Whole numbers: their sums are exact in 64 bits as in a double.
        int64_t sum_played = 0, sum_queued = 0;
        int most_played = 0;
        for (int i = 0; i < out.pace_fill; ++i) {
            sum_played += out.pace_played[i];
            sum_queued += out.pace_queued[i];
            most_played = out.pace_played[i] > most_played ? out.pace_played[i] : most_played;
        }
        const double target = most_played + QUEUE_MARGIN;
        per_frame = static_cast<double>(sum_played) / out.pace_fill +
                    (target - static_cast<double>(sum_queued) / out.pace_fill) * QUEUE_PULL;
    }
    per_frame = std::fmin(std::fmax(per_frame, PACE_LOW * nominal), PACE_HIGH * nominal);
    s.sample_width = frame_tstates / per_frame;
}
