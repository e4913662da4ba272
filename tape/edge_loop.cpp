// Loader acceleration: while a loader waits for the tape, its time between two reads of port
// 0xFE is taken back.
//
// Between two reads of port 0xFE the program computes from what it holds and from what the first
// read heard. Nothing else it reads depends on the clock: memory and the other ports answer the
// same at any moment (the floating bus aside), and with interrupts disabled nothing interrupts it.
// So when a read comes in the same frame as the read before it, both with interrupts disabled, the
// machine time since the earlier read can be taken back and the tape pulled forward by as much:
// the read just made heard the tape as it stood in real time, and the next read will hear it as
// it stands that much later in real time. Every instruction runs, every read hears the level it
// would hear in real time, so the program computes the same bytes and registers in fewer frames.
// This holds whether or not the tape had an edge in that stretch and whatever instructions ran;
// a ROM-style loader's delay loops and its bookkeeping between edges are taken back as well as
// its sampling loop.
//
// What the stretch left in time limits how far the clock goes back: never before the latest
// border change or sound event of the frame (the border trace and the sound's events stay in
// order, the border stripes and the beeper are thinned), never into the frame's interrupt, and
// only stretches of at most STRETCH_MAX T-states count (a program that has not read the tape for
// longer is not waiting for it).
//
// Only the timing that depends on where the beam is changes: the memory and I/O contention of the
// 48K and 128K (the Pentagon has none). A loop in contended memory, or reading the contended port,
// may so count a little differently from real time, as it does when started at another point of
// a frame.
#include <algorithm>

#include "core/z80.h"
#include "machine/beam.h"
#include "tape/tape.h"
#include "tape/tape_deck.h"

namespace {
constexpr int64_t STRETCH_MAX = 4000;  // T-states between two reads at most
constexpr int64_t NO_READ = INT64_MIN;

// The frame's T-state before which the clock may not go back: the latest border change or sound
// event, and the end of the frame interrupt.
int32_t latest_mark(const Spectrum& m) {
    int32_t t = m.beam.interrupt_length;
    const BorderTrace& b = m.beam.border;
    if (b.count > 0) t = std::max(t, b.changes[b.count - 1].t);
    const ExactSound& s = m.exact_sound;
    if (s.event_count > 0) t = std::max(t, s.events[s.event_count - 1].tstate);
    return t;
}
}  // namespace

void tape_edge_loop_read(Spectrum& m, int32_t tstate) {
    TapeDeck& d = m.tape_deck;
    const int64_t now = d.frame_start + tstate;
    if (frontend.settings.tape_load_mode == TAPE_MODE_SIGNAL || m.cpu.regs.iff1) {
        d.loop_at = NO_READ;
        return;
    }
    const int64_t last = d.loop_at;
    d.loop_at = now;
    if (last < d.frame_start || now - last > STRETCH_MAX) return;
    const int64_t floor = std::max(last, d.frame_start + latest_mark(m));
    if (floor >= now) return;
    // The stretch heard only the tape: its time is taken back, and the tape moves on by as much.
    const int64_t round = now - floor;
    const int32_t back = static_cast<int32_t>(round);
    m.cpu.tstates -= back;
    m.beam.access -= back;
    m.beam.io_moment -= back;
    tape_deck_pull(d, round);
    d.warped += round;
    d.loop_at = floor;
}
