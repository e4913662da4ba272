// The rewind ring of machine states.
#include "machine/rewind.h"

#include <new>

RewindRing rewind_ring;

void RewindStorageFree::operator()(MachineState* states) const {
    ::operator delete (states, std::align_val_t{alignof(MachineState)});
}

namespace {

// Storage for the states, not written: a machine state is a plain copy of the record, so a copy
// into it makes the state.
MachineState* allocate_states() {
    return static_cast<MachineState*>(
        ::operator new (sizeof(MachineState) * REWIND_STATES, std::align_val_t{alignof(MachineState)}));
}

long newest_age() { return rewind_ring.frame - rewind_ring.taken_at[rewind_ring.newest]; }

void drop_newest() {
    rewind_ring.newest = (rewind_ring.newest + REWIND_STATES - 1) % REWIND_STATES;
    rewind_ring.count -= 1;
}

}  // namespace

void rewind_frame_end() {
    RewindRing& r = rewind_ring;
    r.frame += 1;
    if (r.count > 0 && newest_age() < REWIND_INTERVAL_FRAMES) return;
    if (!r.states) r.states.reset(allocate_states());
    r.newest = (r.newest + 1) % REWIND_STATES;
    save_state(r.states[r.newest]);
    r.taken_at[r.newest] = r.frame;
    if (r.count < REWIND_STATES) r.count += 1;
}

int rewind_step() {
    RewindRing& r = rewind_ring;
    // A state taken less than half a second ago is too near to count as a step back: the one
    // before it is nearer to a second.
    while (r.count > 0 && newest_age() < REWIND_INTERVAL_FRAMES / 2) drop_newest();
    if (r.count == 0) return 0;
    load_state(r.states[r.newest]);
    r.frame = r.taken_at[r.newest];
    // The state now running leaves the ring; the next frame end takes a new one if a second has
    // passed since the one before it.
    drop_newest();
    return 1;
}

int rewind_key(bool down) {
    RewindRing& r = rewind_ring;
    if (!down) {
        r.held = 0;
        return 0;
    }
    const bool step = r.held % REWIND_REPEAT_FRAMES == 0;
    r.held += 1;
    return step ? rewind_step() : 0;
}

void rewind_clear() { rewind_ring.count = 0; }
