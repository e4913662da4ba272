// The PC's digital audio output: a ring of queued frames, played one per output sample.
#include "pc/pcm_stream.h"

#include "pc/pc.h"

namespace {

PcmStreamState& stream = pc_state.pcm_stream;

}  // namespace

void pcm_stream_init() { stream = PcmStreamState{}; }

bool pcm_stream_present() {
    PcHost* host = pc_host();
    return host && host->has_audio_output();
}

int pcm_stream_write(const float* samples, int frames) {
    if (frames < 0) return 0;
    const int room = PCM_STREAM_CAPACITY - stream.count;
    const int n = frames < room ? frames : room;
    int tail = (stream.head + stream.count) % PCM_STREAM_CAPACITY;
    for (int i = 0; i < n; ++i) {
        stream.ring[2 * tail] = samples[2 * i];
        stream.ring[2 * tail + 1] = samples[2 * i + 1];
        if (++tail == PCM_STREAM_CAPACITY) tail = 0;
    }
    stream.count += n;
    return n;
}

void pcm_stream_clear() { stream.count = 0; }

int pcm_stream_queued() { return stream.count; }

int64_t pcm_stream_played() { return stream.played; }

int64_t pcm_stream_starved() { return stream.starved; }

void pcm_stream_render(float* out, int frames) {
    for (int i = 0; i < frames; ++i) {
        if (stream.count > 0) {
            stream.held[0] = stream.ring[2 * stream.head];
            stream.held[1] = stream.ring[2 * stream.head + 1];
            if (++stream.head == PCM_STREAM_CAPACITY) stream.head = 0;
            --stream.count;
        } else {
            ++stream.starved;
        }
        out[2 * i] += stream.held[0];
        out[2 * i + 1] += stream.held[1];
    }
    stream.played += frames;
}
