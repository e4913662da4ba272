// Rewind: one machine state a second, taken at a frame end, kept for the last minute; each step
// back takes the machine to the newest of them that is at least half a second old, so about a
// second back.
#pragma once
#include <memory>

#include "machine/machine_state.h"

constexpr int REWIND_STATES = 60;
constexpr int REWIND_INTERVAL_FRAMES = 50;  // one second of frames
constexpr int REWIND_REPEAT_FRAMES = 10;    // a held key steps back again after this many frames

// Frees the ring's storage.
struct RewindStorageFree {
    void operator()(void* storage) const;
};

struct RewindRing {
    // Allocated once, at the first state taken: kept out of the program's static data, where its
    // twenty megabytes (60 states of about 340 KB) would lie between the tables the processor reads
    // all the time. Zeroed by the system page by page as the states are first taken, not all at the
    // first; `states` points into it, aligned as a state must be.
    std::unique_ptr<void, RewindStorageFree> storage;
    MachineState* states = nullptr;
    long taken_at[REWIND_STATES];  // the frame number of each state
    long frame = 0;                // frames run, counted back with each step back
    int count = 0;                 // states kept, the newest at newest
    int newest = 0;
    int held = 0;  // frames the rewind key has been held, 0 when up
};
extern RewindRing rewind_ring;

// Frame-end work: counts the frame and takes a state once a second.
void rewind_frame_end(const Spectrum& m);
// One step back: restores the newest state at least half a second old, dropping it and any newer
// from the ring. Returns 1 if one was restored.
int rewind_step(Spectrum& m);
// The rewind key as seen at a frame end: steps back when it goes down and again every
// REWIND_REPEAT_FRAMES while it stays down. Returns 1 if the machine was stepped back.
int rewind_key(Spectrum& m, bool down);
// Forgets every state kept (after a reset or a snapshot, whose past is not this machine's).
void rewind_clear();
