// The PC's sound output: each time the clock moves on, the Gravis Ultrasound, the OPL chip, the
// PC speaker and the digital audio output are rendered for that interval at 48000 Hz, summed,
// freed of any DC offset (the speaker's cone and the card's unsigned-looking samples sit on one
// side of zero) and handed to the host in order, so that the host receives exactly as much sound
// as time has passed.
#include "pc/mixer.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pc/clock.h"
#include "pc/host.h"
#include "pc/opl_chip.h"
#include "pc/pc.h"
#include "pc/pcm_stream.h"
#include "pc/timer_speaker.h"
#include "pc/ultrasound.h"

namespace {

constexpr int CHUNK = 1024;            // frames rendered and handed over at a time
constexpr double DC_CUTOFF_HZ = 10.0;  // far below anything the devices play
constexpr int64_t NS_PER_SECOND = 1'000'000'000;

bool& active = pc_state.mixer.active;
int64_t& next_sample = pc_state.mixer.next_sample;
float (&dc_in)[2] = pc_state.mixer.dc_in;
float (&dc_out)[2] = pc_state.mixer.dc_out;
float& dc_pole = pc_state.mixer.dc_pole;
// Scratch of one chunk, filled before it is read.
float mix[2 * CHUNK];
int16_t output[2 * CHUNK];

// The output sample in which time t falls.
int64_t sample_at(int64_t t) {
    return (t / NS_PER_SECOND) * PC_AUDIO_RATE + (t % NS_PER_SECOND) * PC_AUDIO_RATE / NS_PER_SECOND;
}

// Rounds to the nearest 16-bit sample (halves away from zero), clamped; branch-free so that the
// conversion loop runs over whole vectors.
inline int16_t to_sample(float y) {
    const float high = y > 32767.0f ? 32767.0f : y;
    const float clamped = high < -32768.0f ? -32768.0f : high;
    return static_cast<int16_t>(static_cast<int32_t>(clamped + std::copysign(0.5f, clamped)));
}

// The DC blocker over the frames of the interleaved buffer, in place: out = x - in + pole * out
// for each channel. Four frames are taken at a time, each written out from the last output of
// the previous four, so that the chain from one output to the next is one multiply and add per
// four frames rather than per frame; the two channels go side by side in one vector.
int dc_block_vector(float* buffer, int frames, float pole) {
#if defined(__SSE2__)
    const float p2 = pole * pole, p3 = p2 * pole, p4 = p2 * p2;
    const __m128 p1 = _mm_set1_ps(pole);
    const __m128 p12 = _mm_set_ps(p2, p2, pole, pole);
    const __m128 p34 = _mm_set_ps(p4, p4, p3, p3);
    const __m128 zero = _mm_setzero_ps();
    __m128 x_prev = _mm_set_ps(dc_in[1], dc_in[0], dc_in[1], dc_in[0]);
    __m128 y = _mm_set_ps(dc_out[1], dc_out[0], dc_out[1], dc_out[0]);
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 a = _mm_loadu_ps(buffer + 2 * i);
        const __m128 b = _mm_loadu_ps(buffer + 2 * i + 4);
        // Differences of frames 0, 1 and 2, 3 from the frames before them.
        const __m128 da = _mm_sub_ps(a, _mm_shuffle_ps(x_prev, a, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m128 db = _mm_sub_ps(b, _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 3, 2)));
        // What frames 0-3 get from the differences alone.
        const __m128 ea = _mm_add_ps(da, _mm_mul_ps(p1, _mm_movelh_ps(zero, da)));
        __m128 eb = _mm_add_ps(db, _mm_mul_ps(p1, _mm_movelh_ps(zero, db)));
        eb = _mm_add_ps(eb, _mm_mul_ps(p12, _mm_shuffle_ps(ea, ea, _MM_SHUFFLE(3, 2, 3, 2))));
        // And from the output before them.
        const __m128 last = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 2, 3, 2));
        _mm_storeu_ps(buffer + 2 * i, _mm_add_ps(ea, _mm_mul_ps(p12, last)));
        y = _mm_add_ps(eb, _mm_mul_ps(p34, last));
        _mm_storeu_ps(buffer + 2 * i + 4, y);
        x_prev = b;
    }
    float held[4];
    _mm_storeu_ps(held, x_prev);
    dc_in[0] = held[2];
    dc_in[1] = held[3];
    _mm_storeu_ps(held, y);
    dc_out[0] = held[2];
    dc_out[1] = held[3];
    return i;
#else
    (void)buffer;
    (void)frames;
    (void)pole;
    return 0;
#endif
}

void dc_block(float* buffer, int frames) {
    const float pole = dc_pole;
    const int done = dc_block_vector(buffer, frames, pole);
    for (int c = 0; c < 2; ++c) {
        float x_prev = dc_in[c], y = dc_out[c];
        for (int i = done; i < frames; ++i) {
            const float x = buffer[2 * i + c];
            y = x - x_prev + pole * y;
            x_prev = x;
            buffer[2 * i + c] = y;
        }
        dc_in[c] = x_prev;
        dc_out[c] = y;
    }
}

// Whether every value is zero (of either sign): their bits but the sign, or-ed together, without a
// branch per value so that the loop runs over whole vectors.
bool all_zero(const float* values, int n) {
    uint32_t bits = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, values + i, sizeof v);
        bits |= v;
    }
    return (bits & 0x7FFFFFFFu) == 0;
}

void finish_chunk(int frames) {
    if (dc_in[0] == 0 && dc_in[1] == 0 && dc_out[0] == 0 && dc_out[1] == 0 &&
        all_zero(mix, 2 * frames)) {  // silence in, filter at rest: silence out
        std::memset(output, 0, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
        return;
    }
    dc_block(mix, frames);
    // Let silence settle to exactly zero rather than decay on into denormals.
    for (int c = 0; c < 2; ++c)
        if (std::fabs(dc_out[c]) < 1e-3f && dc_in[c] == 0) dc_out[c] = 0;
    int i = 0;
#if defined(__SSE2__)
    // Eight samples at a time: clamp, add a half of the sample's sign, truncate, pack.
    const __m128 lowest = _mm_set1_ps(-32768.0f), highest = _mm_set1_ps(32767.0f);
    const __m128 half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f);
    auto convert = [&](const float* y) {
        const __m128 c = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(y), lowest), highest);
        return _mm_cvttps_epi32(_mm_add_ps(c, _mm_or_ps(half, _mm_and_ps(c, sign))));
    };
    for (; i + 8 <= 2 * frames; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i),
                         _mm_packs_epi32(convert(mix + i), convert(mix + i + 4)));
#endif
    for (; i < 2 * frames; ++i) output[i] = to_sample(mix[i]);
}

void render_interval(int64_t from, int64_t to) {
    if (!active) return;
    const int64_t first = next_sample;
    const int64_t last = sample_at(to);
    speaker_begin_interval(from, first);
    PcHost* host = pc_host();
    for (int64_t s = first; s < last;) {
        const int frames = static_cast<int>(last - s < CHUNK ? last - s : CHUNK);
        std::memset(mix, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
        ultrasound_render(mix, frames);
        opl_chip_render(mix, frames);
        speaker_render(mix, frames);
        pcm_stream_render(mix, frames);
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
