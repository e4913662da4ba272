// Loader acceleration: an edge-waiting loop takes no machine time.
//
// A loader waits for the next edge of the tape in a loop of a few instructions that reads port
// 0xFE and counts. When a read comes from the same instruction as the read before it, in the same
// frame, with interrupts disabled, and in between no edge of the tape and no port write that left
// a mark in time (a border change, a sound event), the loop has gone once round without hearing
// anything. What it computed in that round (its counter, R, whatever else) stands as it is; only
// the machine time it took is taken back, and the tape is pulled forward by as much, so the next
// round reads the tape where it would have been. Every read of the program hears the level it
// would hear in real time, so the program computes the same bytes and registers, in fewer frames.
// The time taken back is bounded per round (LOOP_MAX), the clock never goes back before the
// previous read, and the rounds that hear an edge take their real time.
//
// Only the timing that depends on where the beam is changes: the memory and I/O contention of the
// 48K and 128K (the Pentagon has none), the border and the sound of the rounds taken back. A loop
// in contended memory may so count a little differently from real time, as it does when started
// at another point of a frame.
#include "core/z80.h"
#include "machine/beam.h"
#include "tape/tape.h"
#include "tape/tape_deck.h"

namespace {
constexpr int64_t LOOP_MAX = 1000;  // T-states of one round at most
}  // namespace

void tape_edge_loop_read(TapeDeck& d, int32_t tstate) {
    const int64_t now = d.frame_start + tstate;
    // The border changes and sound events of this frame so far: a write that left one in time.
    const uint32_t marks = static_cast<uint32_t>(beam.border.count + exact_sound.event_count);
    if (tape_load_mode == TAPE_MODE_SIGNAL || regs.iff1) {
        d.loop_pc = UINT32_MAX;
        return;
    }
    const int64_t round = now - d.loop_at;
    if (regs.pc == d.loop_pc && d.edges == d.loop_edges && marks == d.loop_marks && round > 0 &&
        round <= LOOP_MAX && d.loop_at >= d.frame_start) {
        // The round heard nothing: its time is taken back, and the tape moves on by as much.
        const int32_t back = static_cast<int32_t>(round);
        tstates -= back;
        beam.access -= back;
        beam.io_moment -= back;
        tape_deck_pull(d, round);
        d.warped += round;
        return;
    }
    d.loop_pc = regs.pc;
    d.loop_at = now;
    d.loop_edges = d.edges;
    d.loop_marks = marks;
}
