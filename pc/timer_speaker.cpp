// Timer channel 2 and the PC speaker. The port writes are kept in order together with the state
// they lead to (for reads), and played back over the time the mixer renders.
#include "pc/timer_speaker.h"

#include <cmath>

#include "pc/clock.h"
#include "pc/host.h"
#include "pc/io.h"
#include "pc/pc.h"

namespace {

constexpr double TIMER_HZ = 1193182.0;
constexpr double TICKS_PER_SAMPLE = TIMER_HZ / PC_AUDIO_RATE;
constexpr double SAMPLES_PER_TICK = PC_AUDIO_RATE / TIMER_HZ;
constexpr float SPEAKER_AMPLITUDE = 6000.0f;  // cone fully out, in 16-bit sample units
constexpr int MAX_EVENTS = SPEAKER_MAX_EVENTS;

using SpeakerState = SpeakerChannelState;
using Event = SpeakerEvent;

TimerSpeakerState& speaker = pc_state.timer_speaker;
SpeakerState& front = speaker.front;
SpeakerState& play = speaker.play;
Event (&events)[MAX_EVENTS] = speaker.events;
int& event_count = speaker.event_count;
int& next_event = speaker.next_event;
int& open_first = speaker.open_first;
int& open_speaker_writes = speaker.open_speaker_writes;
int64_t& batch_ns = speaker.batch_ns;
int64_t& placed_ns = speaker.placed_ns;
int64_t& spacing_ns = speaker.spacing_ns;
double& cursor = speaker.cursor;
uint8_t& refresh_toggle = speaker.refresh_toggle;
// The clock's time, read in place on the path of every write (pc_clock_ns gives the same).
const int64_t& clock_now = pc_state.clock.clock_ns;

void load_count(SpeakerState& s, uint32_t count) {
    s.count = count == 0 ? 65536 : count;
    s.counting = true;
    s.phase = 0;
}

void apply(SpeakerState& s, uint8_t port, uint8_t value) {
    if (port == 0x43) {
        if ((value >> 6) != 2) return;  // other channels and the read-back command
        const int access = (value >> 4) & 3;
        if (access == 0) return;  // counter latch: reads are not modelled
        s.access = access;
        s.mode = (value >> 1) & 7;
        if (s.mode > 5) s.mode -= 4;
        s.high_next = false;
        s.counting = false;  // output high until a count is loaded
    } else if (port == 0x42) {
        switch (s.access) {
            case 1:
                load_count(s, value);
                break;
            case 2:
                load_count(s, static_cast<uint32_t>(value) << 8);
                break;
            default:
                if (!s.high_next) {
                    s.low_byte = value;
                    s.high_next = true;
                } else {
                    s.high_next = false;
                    load_count(s, s.low_byte | (static_cast<uint32_t>(value) << 8));
                }
                break;
        }
    } else {
        const bool gate_rises = !(s.port61 & 1) && (value & 1);
        s.port61 = value & 0x0F;
        if (gate_rises) s.phase = 0;  // a rising gate restarts the square wave, output high
    }
}

inline bool square_wave(const SpeakerState& s) { return (s.port61 & 1) && s.counting && s.mode == 3; }

// Ticks in the next d ticks that the cone is out; moves the timer on by d. The square wave of
// count p is high for the first half of each period (the longer half when p is odd).
double cone_out_ticks(SpeakerState& s, double d) {
    const bool data = s.port61 & 2;
    if (!square_wave(s)) return data ? d : 0.0;
    const double p = s.count;
    const double h = static_cast<double>((s.count + 1) / 2);
    double on = 0;
    if (d >= p) {
        const double periods = std::floor(d / p);
        on = periods * h;
        d -= periods * p;
    }
    while (d > 0) {
        const bool high = s.phase < h;
        const double to_edge = (high ? h : p) - s.phase;
        const double step = to_edge < d ? to_edge : d;
        if (high) on += step;
        s.phase += step;
        d -= step;
        if (s.phase >= p) s.phase -= p;
    }
    return data ? on : 0.0;
}

constexpr int64_t NS = 1'000'000'000;

double sample_position(int64_t t) {
    return static_cast<double>((t / NS) * PC_AUDIO_RATE) + static_cast<double>(t % NS) * PC_AUDIO_RATE / NS;
}

// Plays at once what is left of the batches already placed.
void play_placed_now() {
    for (; next_event < open_first; ++next_event)
        apply(play, events[next_event].port, events[next_event].value);
}

// Spreads the open batch of writes over the time up to the next batch, as far as it can be told.
void place_open_batch() {
    if (open_first == event_count && open_speaker_writes == 0) return;
    play_placed_now();
    const int64_t gap = placed_ns < 0 ? -1 : batch_ns - placed_ns;
    if (gap > 0 && gap <= SPEAKER_SPREAD_NS) spacing_ns = gap;
    placed_ns = batch_ns;
    const int speaker_writes = open_speaker_writes;
    const double start = sample_position(batch_ns);
    const double step =
        speaker_writes > 0 ? static_cast<double>(spacing_ns) * PC_AUDIO_RATE / NS / speaker_writes : 0.0;
    for (int k = open_first; k < event_count; ++k) events[k].pos = start + events[k].pos * step;
    open_first = event_count;
    open_speaker_writes = 0;
}

// The rest of a write, out of line so that the silent scanlines' writes stay a few instructions.
[[gnu::noinline]] void speaker_write_stored(uint8_t p, uint8_t value);

void speaker_write(uint16_t port, uint8_t value) {
    const auto p = static_cast<uint8_t>(port);
    // The commonest write: port 0x61 unchanged while gate and data are off, at the instant of the
    // writes before it. It changes nothing but the count (see below).
    if (p == 0x61 && (value & 0x0F) == front.port61 && (front.port61 & 0x03) == 0 && clock_now == batch_ns) {
        ++open_speaker_writes;
        return;
    }
    speaker_write_stored(p, value);
}

void speaker_write_stored(uint8_t p, uint8_t value) {
    // A write of port 0x61 that changes none of its bits while gate and data are off (the beeper's
    // silent scanlines) changes nothing when played either, not even how the rendering divides
    // its samples: it is only counted, as the writes of a batch are spread by their count.
    const bool stored = p != 0x61 || (value & 0x0F) != front.port61 || (front.port61 & 0x03) != 0;
    apply(front, p, value);
    const int64_t now = pc_clock_ns();
    if (now != batch_ns) {
        place_open_batch();  // the clock moved on without the mixer placing it
        batch_ns = now;
    }
    const double before = open_speaker_writes;
    if (p == 0x61) ++open_speaker_writes;
    if (!stored) return;
    if (event_count == MAX_EVENTS) {
        // Far too many writes at one instant: they are taken as played at once.
        play = front;
        event_count = next_event = open_first = open_speaker_writes = 0;
        return;
    }
    events[event_count++] = Event{p, value, before};
}

uint8_t speaker_read(uint16_t port) {
    if (port != 0x61) return 0xFF;
    refresh_toggle ^= 0x10;  // the memory-refresh bit changes all the time
    return static_cast<uint8_t>((front.port61 & 0x0F) | refresh_toggle);
}

}  // namespace

void timer_speaker_init() {
    front = SpeakerState{};
    play = front;
    event_count = next_event = open_first = open_speaker_writes = 0;
    batch_ns = placed_ns = -1;
    spacing_ns = 20'000'000;
    cursor = 0;
    pc_register_ports(0x42, 0x43, speaker_read, speaker_write);
    pc_register_ports(0x61, 0x61, speaker_read, speaker_write);
}

void speaker_begin_interval(int64_t from, int64_t first_sample) {
    if (batch_ns <= from) place_open_batch();
    // Drop what has been played, keeping the rest in order.
    if (next_event > 0) {
        int k = 0;
        for (int i = next_event; i < event_count; ++i) events[k++] = events[i];
        open_first -= next_event;
        event_count = k;
        next_event = 0;
    }
    cursor = static_cast<double>(first_sample);
}

namespace {

// Adds a constant level to both channels of n samples.
void fill(float* out, int n, float v) {
    for (int i = 0; i < 2 * n; ++i) out[i] += v;
}

// Adds the cone's position over the next n whole samples, in which no write takes effect. The
// square wave is taken in runs: the whole samples before its next edge all have the cone in or
// out, and only the sample holding an edge is worked out by the time the cone is out in it.
void render_steady(float* out, int n) {
    if (!square_wave(play)) {
        if (play.port61 & 2) fill(out, n, SPEAKER_AMPLITUDE);
        return;
    }
    if (!(play.port61 & 2)) {
        cone_out_ticks(play, n * TICKS_PER_SAMPLE);
        return;
    }
    const double p = play.count;
    const double h = static_cast<double>((play.count + 1) / 2);
    int i = 0;
    while (i < n) {
        const bool high = play.phase < h;
        const double to_edge = (high ? h : p) - play.phase;
        int run = static_cast<int>(to_edge * SAMPLES_PER_TICK);
        if (run > n - i) run = n - i;
        if (run > 0) {
            if (high) fill(out + 2 * i, run, SPEAKER_AMPLITUDE);
            play.phase += run * TICKS_PER_SAMPLE;
            if (play.phase >= p) play.phase -= p;
            i += run;
            continue;
        }
        const float v =
            static_cast<float>(cone_out_ticks(play, TICKS_PER_SAMPLE) * SAMPLES_PER_TICK) * SPEAKER_AMPLITUDE;
        out[2 * i] += v;
        out[2 * i + 1] += v;
        ++i;
    }
}

}  // namespace

void speaker_render(float* out, int frames) {
    double at = cursor;  // the sample being rendered, kept out of memory while rendering
    int i = 0;
    while (i < frames) {
        // Whole samples before the next write takes effect.
        int steady = frames - i;
        if (next_event < open_first) {
            const double before = events[next_event].pos - at;
            if (before < steady) steady = before > 0 ? static_cast<int>(before) : 0;
        }
        if (steady > 0) {
            render_steady(out + 2 * i, steady);
            i += steady;
            at += steady;
            continue;
        }
        // A sample in which writes take effect.
        const double end = at + 1.0;
        double t = at;
        double on = 0;
        while (next_event < open_first && events[next_event].pos < end) {
            const Event& e = events[next_event];
            if (e.pos > t) {
                on += cone_out_ticks(play, (e.pos - t) * TICKS_PER_SAMPLE);
                t = e.pos;
            }
            apply(play, e.port, e.value);
            ++next_event;
        }
        on += cone_out_ticks(play, (end - t) * TICKS_PER_SAMPLE);
        at = end;
        const float v = static_cast<float>(on * SAMPLES_PER_TICK) * SPEAKER_AMPLITUDE;
        out[2 * i] += v;
        out[2 * i + 1] += v;
        ++i;
    }
    cursor = at;
}
