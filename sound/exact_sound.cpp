// Sound device 7. The program's writes to the AY's ports and to the beeper bit, and the tape's EAR
// edges, are recorded with their frame T-state. At the end of the frame they are played back into
// the chip's generators step by step (16 T-states a step), the beeper and EAR levels are added as
// their exact area within each step, and the steps are gathered into input samples of the
// resampler, about 32 T-states each (110.8 kHz on the 128K). libsoxr, a band-limited resampler,
// brings those down to 48000 Hz, and the result is queued on the PC's digital audio output.
//
// Pace: the PC plays the queue in its own time, which the video mode's retraces set, and that is
// seldom exactly the Spectrum's 50.0x frames a second. So each frame is made into as many output
// samples as the PC has been playing per frame (averaged over the last frames, with a small pull
// towards a queue a little longer than one frame's playing): the input samples are stretched or squeezed a
// little in T-states to give that many. The sound then follows the emulation's pace without gaps or splices;
// the pitch is exact in emulated time.
#include "sound/exact_sound.h"

#include <soxr.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include "machine/spectrum.h"
#include "pc/pcm_stream.h"

ExactSoundOutput exact_sound_output;

namespace {
// The host side, by a short name.
ExactSoundOutput& out = exact_sound_output;
}  // namespace

// 2 ^ ((n - 15) / 2): each step 3 dB.
const float ay_dac_level[16] = {0.0f,     0.00781f, 0.01105f, 0.01563f, 0.02210f, 0.03125f,
                                0.04419f, 0.06250f, 0.08839f, 0.12500f, 0.17678f, 0.25000f,
                                0.35355f, 0.50000f, 0.70711f, 1.0f};

namespace {

constexpr int32_t STEP_TSTATES = 16;
// The queue's length just after a frame's samples are added: the most the PC has played in one
// frame lately (two retraces' worth in the video modes that wait for an extra one now and then),
// and room for the resampler, which hands out its samples in blocks of a few hundred.
constexpr double QUEUE_MARGIN = 320.0;
constexpr double QUEUE_PULL = 1.0 / 64;  // of the queue's error, made up per frame
constexpr double PACE_LOW = 0.75, PACE_HIGH = 1.35;

constexpr uint8_t register_mask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                       0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

inline uint32_t at_least_one(uint32_t v) { return v ? v : 1; }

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
    return static_cast<float>(s.beeper) * EXACT_BEEPER_FULL + static_cast<float>(s.ear) * EXACT_EAR_FULL;
}

void apply(ExactSound& s, const ExactSoundEvent& e) {
    switch (e.kind) {
        case EXACT_EVENT_AY:
            ay_chip_write(s.ay, e.reg, e.value);
            break;
        case EXACT_EVENT_BEEPER:
            s.beeper = e.value;
            break;
        default:
            s.ear = e.value;
            break;
    }
}

// A fresh resampler for the rate of the last reset: made anew when the rate differs, else emptied.
void prepare_resampler() {
    out.resampler_ready = 1;
    const double rate = out.resampler_wanted_rate;
    if (!out.resampler || out.resampler_rate != rate) {
        if (out.resampler) soxr_delete(static_cast<soxr_t>(out.resampler));
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
        soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        runtime.log2_large_dft_size = 10;  // smaller blocks: a steadier flow, a shorter delay
        soxr_error_t error = nullptr;
        out.resampler = soxr_create(rate, 48000.0, 2, &error, &io, &quality, &runtime);
        out.resampler_rate = out.resampler ? rate : 0;
    } else {
        soxr_clear(static_cast<soxr_t>(out.resampler));
    }
}

void flush_input() {
    if (out.input_count == 0) return;
    if (!out.resampler_ready) prepare_resampler();
    size_t used = 0, made = 0;
    if (out.resampler)
        soxr_process(static_cast<soxr_t>(out.resampler), out.input, static_cast<size_t>(out.input_count),
                     &used, out.output, EXACT_OUTPUT_MAX, &made);
    out.input_count = 0;
    if (made) pcm_stream_write(out.output, static_cast<int>(made));
}

// Adds a steady output (per T-state) over [from, to) to the input samples, handing on each sample
// whose span is complete.
void add_area(ExactSound& s, double from, double to, double left, double right) {
    while (s.sample_end <= to) {
        const double width = s.sample_end - s.sample_start;
        out.input[2 * out.input_count] =
            static_cast<float>((s.area_l + left * (s.sample_end - from)) / width);
        out.input[2 * out.input_count + 1] =
            static_cast<float>((s.area_r + right * (s.sample_end - from)) / width);
        s.area_l = s.area_r = 0;
        from = s.sample_end;
        s.sample_start = s.sample_end;
        s.sample_end += s.sample_width;
        if (++out.input_count == EXACT_INPUT_MAX) flush_input();
    }
    s.area_l += left * (to - from);
    s.area_r += right * (to - from);
}

// The AY's output on each side for the given DAC inputs.
void ay_output(const ExactSound& s, const int levels[3], double& left, double& right) {
    constexpr float half = 0.5f;  // B is heard in the centre: half on each side
    const float a = ay_dac_level[levels[0]] * EXACT_AY_CHANNEL_FULL;
    const float b = ay_dac_level[levels[1]] * EXACT_AY_CHANNEL_FULL;
    const float c = ay_dac_level[levels[2]] * EXACT_AY_CHANNEL_FULL;
    if (s.mono) {
        left = right = (a + b + c) * half;
    } else {
        left = a + b * half;
        right = c + b * half;
    }
}

// Plays the recorded events into the generators and renders every step that begins before
// `until`; the events are used up (those at or after `until` take effect at once). Stretches of
// steps in which no generator changes and nothing is written are rendered as one.
void render_to(ExactSound& s, int32_t until) {
    int next = 0;
    const int count = s.event_count;
    while (s.step_tstate < until) {
        const int32_t start = s.step_tstate;
        while (next < count && s.events[next].tstate <= start) apply(s, s.events[next++]);
        int levels[3];
        double left = 0, right = 0;
        const int32_t before_event = next < count ? s.events[next].tstate : until;
        const int32_t room = ((before_event < until ? before_event : until) - start) / STEP_TSTATES;
        uint32_t run = s.ay_audible ? ay_chip_quiet_steps(s.ay) : UINT32_MAX;
        if (room >= 0 && run > static_cast<uint32_t>(room)) run = static_cast<uint32_t>(room);
        if (run >= 2) {
            if (s.ay_audible) {
                ay_chip_levels(s.ay, levels);
                ay_output(s, levels, left, right);
                ay_chip_skip(s.ay, run);
            }
            const double beep = beeper_amplitude(s);
            const int32_t end = start + static_cast<int32_t>(run) * STEP_TSTATES;
            add_area(s, start, end, left + beep, right + beep);
            s.step_tstate = end;
            continue;
        }
        if (s.ay_audible) {
            ay_chip_step(s.ay, levels);
            ay_output(s, levels, left, right);
        }
        const int32_t end = start + STEP_TSTATES;
        double beep = beeper_amplitude(s) * STEP_TSTATES;
        // Writes within the step: the AY's count from the next step, the beeper's and EAR's from
        // their T-state.
        while (next < count && s.events[next].tstate < end) {
            const ExactSoundEvent& e = s.events[next++];
            const float before = beeper_amplitude(s);
            apply(s, e);
            beep += (beeper_amplitude(s) - before) * (end - e.tstate);
        }
        beep /= STEP_TSTATES;
        add_area(s, start, end, left + beep, right + beep);
        s.step_tstate = end;
    }
    while (next < count) apply(s, s.events[next++]);
    s.event_count = 0;
}

void record(int32_t tstate, uint8_t kind, uint8_t reg, uint8_t value) {
    ExactSound& s = exact_sound;
    if (s.event_count == EXACT_EVENTS_MAX) render_to(s, tstate);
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
    } else if (reg == 6) {
        chip.noise_period = at_least_one(chip.regs[6]);
    } else if (reg == 11 || reg == 12) {
        chip.envelope_period = at_least_one((static_cast<uint32_t>(chip.regs[12]) << 8) | chip.regs[11]);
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

uint32_t ay_chip_quiet_steps(const AyChip& chip) {
    uint32_t n = UINT32_MAX;
    for (int c = 0; c < 3; ++c) {
        const uint32_t left =
            chip.tone_period[c] > chip.tone_count[c] ? chip.tone_period[c] - chip.tone_count[c] : 1;
        n = left < n ? left : n;
    }
    // The noise and envelope counters count at every second step, the next of which is 1 or 2 away.
    const uint32_t first = chip.half ? 1 : 2;
    auto slow = [&](uint32_t period, uint32_t count) {
        const uint32_t counts = period > count ? period - count : 1;
        return first + 2 * (counts - 1);
    };
    const uint32_t noise = slow(chip.noise_period, chip.noise_count);
    n = noise < n ? noise : n;
    if (!chip.envelope_holding) {
        const uint32_t envelope = slow(chip.envelope_period, chip.envelope_count);
        n = envelope < n ? envelope : n;
    }
    return n - 1;
}

void ay_chip_skip(AyChip& chip, uint32_t steps) {
    for (int c = 0; c < 3; ++c) chip.tone_count[c] += steps;
    const uint32_t slow = chip.half ? (steps + 1) / 2 : steps / 2;
    chip.noise_count += slow;
    chip.envelope_count += slow;
    chip.half ^= steps & 1;
}

double exact_sound_input_rate(int32_t cpu_hz) { return static_cast<double>(cpu_hz) / 32.0; }

void exact_sound_reset(int32_t cpu_hz, int ay_audible) {
    ExactSound& s = exact_sound;
    ay_chip_reset(s.ay);
    ay_chip_write(s.ay, 7, 0xFF);
    s.ay_audible = ay_audible;
    s.cpu_hz = cpu_hz;
    s.event_count = 0;
    s.beeper = 0;
    s.ear = 0;
    s.step_tstate = 0;
    s.sample_start = 0;
    s.sample_width = 32.0;
    s.sample_end = s.sample_width;
    s.area_l = s.area_r = 0;
    out.input_count = 0;
    // The resampler is set for the rate when it is next needed: a reset (every snapshot load is
    // one) costs nothing while another device plays.
    out.resampler_wanted_rate = exact_sound_input_rate(cpu_hz);
    out.resampler_ready = 0;
    pace_restart();
}

void exact_sound_silence() {
    pcm_stream_clear();
    exact_sound.event_count = 0;
    pace_restart();
}

void exact_sound_ay_write(int32_t tstate, int reg, uint8_t value) {
    if (exact_sound.ay_audible) record(tstate, EXACT_EVENT_AY, static_cast<uint8_t>(reg & 0x0F), value);
}

void exact_sound_beeper(int32_t tstate, int level) { record(tstate, EXACT_EVENT_BEEPER, 0, level ? 1 : 0); }

void exact_sound_ear(int32_t tstate, int level) { record(tstate, EXACT_EVENT_EAR, 0, level ? 1 : 0); }

void exact_sound_frame_end(int32_t frame_tstates) {
    ExactSound& s = exact_sound;
    if (frame_tstates <= 0 || s.cpu_hz <= 0) return;
    render_to(s, frame_tstates);
    s.step_tstate -= frame_tstates;
    s.sample_start -= frame_tstates;
    s.sample_end -= frame_tstates;
    flush_input();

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
        double sum_played = 0, sum_queued = 0, most_played = 0;
        for (int i = 0; i < out.pace_fill; ++i) {
            sum_played += out.pace_played[i];
            sum_queued += out.pace_queued[i];
            most_played = std::fmax(most_played, out.pace_played[i]);
        }
        const double target = most_played + QUEUE_MARGIN;
        per_frame = sum_played / out.pace_fill + (target - sum_queued / out.pace_fill) * QUEUE_PULL;
    }
    per_frame = std::fmin(std::fmax(per_frame, PACE_LOW * nominal), PACE_HIGH * nominal);
    s.sample_width = 32.0 * nominal / per_frame;
}
