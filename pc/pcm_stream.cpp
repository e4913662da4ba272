// The PC's digital audio output: a ring of queued frames, played one per output sample.
#include "pc/pcm_stream.h"

#include <cstring>

#include "pc/pc.h"

namespace {

PcmStreamState& stream = pc_state.pcm_stream;

}  // namespace

void pcm_stream_init() { stream = PcmStreamState{}; }

bool pcm_stream_present() {
    PcHost* host = pc_host();
    return host && host->has_audio_output();
}

namespace {

// Where the next queued frame goes.
inline int ring_tail() {
    const int tail = stream.head + stream.count;
    return tail < PCM_STREAM_CAPACITY ? tail : tail - PCM_STREAM_CAPACITY;
}

// Of `frames` frames to queue, how many fit.
inline int fitting(int frames) {
    const int room = PCM_STREAM_CAPACITY - stream.count;
    return frames < 0 ? 0 : frames < room ? frames : room;
}

}  // namespace

int pcm_stream_write(const float* samples, int frames) {
    const int n = fitting(frames);
    const int tail = ring_tail();
    const int first = n < PCM_STREAM_CAPACITY - tail ? n : PCM_STREAM_CAPACITY - tail;
    if (first > 0)
        std::memcpy(stream.ring + 2 * tail, samples, sizeof(float) * 2 * static_cast<size_t>(first));
    if (n > first)
        std::memcpy(stream.ring, samples + 2 * first, sizeof(float) * 2 * static_cast<size_t>(n - first));
    stream.count += n;
    return n;
}

int pcm_stream_fill(float left, float right, int frames) {
    const int n = fitting(frames);
    int tail = ring_tail();
    for (int done = 0; done < n;) {
        const int run = n - done < PCM_STREAM_CAPACITY - tail ? n - done : PCM_STREAM_CAPACITY - tail;
        float* to = stream.ring + 2 * tail;
        for (int i = 0; i < run; ++i) {
            to[2 * i] = left;
            to[2 * i + 1] = right;
        }
        done += run;
        tail = 0;
    }
    stream.count += n;
    return n;
}

void pcm_stream_clear() { stream.count = 0; }

int pcm_stream_queued() { return stream.count; }

int64_t pcm_stream_played() { return stream.played; }

int64_t pcm_stream_starved() { return stream.starved; }

void pcm_stream_render(float* out, int frames) {
    if (frames <= 0) return;
    // The queued frames, in up to two runs of the ring, then the held level for the rest.
    const int queued = frames < stream.count ? frames : stream.count;
    for (int done = 0; done < queued;) {
        const int run = queued - done < PCM_STREAM_CAPACITY - stream.head ? queued - done
                                                                          : PCM_STREAM_CAPACITY - stream.head;
        const float* from = stream.ring + 2 * stream.head;
        float* to = out + 2 * done;
        for (int i = 0; i < 2 * run; ++i) to[i] += from[i];
        stream.held[0] = from[2 * run - 2];
        stream.held[1] = from[2 * run - 1];
        stream.head += run;
        if (stream.head == PCM_STREAM_CAPACITY) stream.head = 0;
        done += run;
    }
    stream.count -= queued;
    const int empty = frames - queued;
    stream.starved += empty;
    // A held level of zero adds nothing.
    if (empty > 0 && (stream.held[0] != 0.0f || stream.held[1] != 0.0f)) {
        const float left = stream.held[0], right = stream.held[1];
        float* to = out + 2 * queued;
        for (int i = 0; i < empty; ++i) {
            to[2 * i] += left;
            to[2 * i + 1] += right;
        }
    }
    stream.played += frames;
}
