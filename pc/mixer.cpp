// The PC's sound output: each time the clock moves on, the Gravis Ultrasound, the OPL chip and the
// PC speaker are rendered for that interval at 48000 Hz, summed, freed of any DC offset (the
// speaker's cone and the card's unsigned-looking samples sit on one side of zero) and handed to
// the host in order, so that the host receives exactly as much sound as time has passed.
#include "pc/mixer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "pc/clock.h"
#include "pc/host.h"
#include "pc/opl_chip.h"
#include "pc/pc.h"
#include "pc/timer_speaker.h"
#include "pc/ultrasound.h"

namespace {

constexpr int CHUNK = 1024;            // frames rendered and handed over at a time
constexpr double DC_CUTOFF_HZ = 10.0;  // far below anything the devices play
constexpr int64_t NS_PER_SECOND = 1'000'000'000;

bool active = false;
int64_t next_sample;  // the first output sample (counted from time 0) not yet rendered
float mix[2 * CHUNK];
int16_t output[2 * CHUNK];
float dc_in[2];
float dc_out[2];
float dc_pole;

// The output sample in which time t falls.
int64_t sample_at(int64_t t) {
    return (t / NS_PER_SECOND) * PC_AUDIO_RATE + (t % NS_PER_SECOND) * PC_AUDIO_RATE / NS_PER_SECOND;
}

inline int16_t to_sample(float y) {
    const float clamped = y > 32767.0f ? 32767.0f : (y < -32768.0f ? -32768.0f : y);
    return static_cast<int16_t>(clamped + (clamped >= 0 ? 0.5f : -0.5f));
}

void finish_chunk(int frames) {
    bool quiet = dc_in[0] == 0 && dc_in[1] == 0 && dc_out[0] == 0 && dc_out[1] == 0;
    for (int i = 0; quiet && i < 2 * frames; ++i) quiet = mix[i] == 0.0f;
    if (quiet) {  // silence in, filter at rest: silence out
        std::memset(output, 0, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
        return;
    }
    const float pole = dc_pole;
    float in_l = dc_in[0], in_r = dc_in[1], out_l = dc_out[0], out_r = dc_out[1];
    for (int i = 0; i < frames; ++i) {
        const float x_l = mix[2 * i];
        const float x_r = mix[2 * i + 1];
        out_l = x_l - in_l + pole * out_l;
        out_r = x_r - in_r + pole * out_r;
        in_l = x_l;
        in_r = x_r;
        output[2 * i] = to_sample(out_l);
        output[2 * i + 1] = to_sample(out_r);
    }
    // Let silence settle to exactly zero rather than decay on into denormals.
    if (std::fabs(out_l) < 1e-3f && in_l == 0) out_l = 0;
    if (std::fabs(out_r) < 1e-3f && in_r == 0) out_r = 0;
    dc_in[0] = in_l;
    dc_in[1] = in_r;
    dc_out[0] = out_l;
    dc_out[1] = out_r;
}

void render_interval(int64_t from, int64_t to) {
    if (!active) return;
    const int64_t first = next_sample;
    const int64_t last = sample_at(to);
    speaker_begin_interval(from, first);
    PcHost* host = pc_host();
    for (int64_t s = first; s < last;) {
        const int frames = static_cast<int>(last - s < CHUNK ? last - s : CHUNK);
        for (int i = 0; i < 2 * frames; ++i) mix[i] = 0.0f;
        ultrasound_render(mix, frames);
        opl_chip_render(mix, frames);
        speaker_render(mix, frames);
        finish_chunk(frames);
        if (host) host->audio(output, frames);
        s += frames;
    }
    if (last > next_sample) next_sample = last;
}

}  // namespace

void mixer_init() {
    next_sample = sample_at(pc_clock_ns());
    dc_in[0] = dc_in[1] = dc_out[0] = dc_out[1] = 0.0f;
    dc_pole = static_cast<float>(std::exp(-2.0 * 3.14159265358979 * DC_CUTOFF_HZ / PC_AUDIO_RATE));
    active = true;
    pc_clock_add_listener(render_interval);
}

void mixer_shutdown() { active = false; }
