// The rewind ring of machine states.
#include "machine/rewind.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

RewindRing rewind_ring;

void RewindStorageFree::operator()(void* storage) const { std::free(storage); }

namespace {

// A large zeroed allocation comes as fresh pages from the system, which zeroes each one when it is
// first touched; a machine state is a plain copy of the record, so a copy into the storage makes it.
void allocate_states(RewindRing& r) {
    constexpr size_t ALIGN = alignof(MachineState);
    r.storage.reset(std::calloc(1, sizeof(MachineState) * REWIND_STATES + ALIGN));
    if (!r.storage) throw std::bad_alloc();
    void* at = r.storage.get();
    size_t space = sizeof(MachineState) * REWIND_STATES + ALIGN;
    r.states = static_cast<MachineState*>(std::align(ALIGN, sizeof(MachineState) * REWIND_STATES, at, space));
}

long newest_age() { return rewind_ring.frame - rewind_ring.taken_at[rewind_ring.newest]; }

void drop_newest() {
    rewind_ring.newest = (rewind_ring.newest + REWIND_STATES - 1) % REWIND_STATES;
    rewind_ring.count -= 1;
}

}  // namespace

void rewind_frame_end(const Spectrum& m) {
    RewindRing& r = rewind_ring;
    r.frame += 1;
    if (r.count > 0 && newest_age() < REWIND_INTERVAL_FRAMES) return;
    if (!r.states) allocate_states(r);
    r.newest = (r.newest + 1) % REWIND_STATES;
    save_state(m, r.states[r.newest]);
    r.taken_at[r.newest] = r.frame;
    if (r.count < REWIND_STATES) r.count += 1;
}

int rewind_step(Spectrum& m) {
    RewindRing& r = rewind_ring;
    // A state taken less than half a second ago is too near to count as a step back: the one
    // before it is nearer to a second.
    while (r.count > 0 && newest_age() < REWIND_INTERVAL_FRAMES / 2) drop_newest();
    if (r.count == 0) return 0;
    load_state(m, r.states[r.newest]);
    r.frame = r.taken_at[r.newest];
    // The state now running leaves the ring; the next frame end takes a new one if a second has
    // passed since the one before it.
    drop_newest();
    return 1;
}

int rewind_key(Spectrum& m, bool down) {
    RewindRing& r = rewind_ring;
    if (!down) {
        r.held = 0;
        return 0;
    }
    const bool step = r.held % REWIND_REPEAT_FRAMES == 0;
    r.held += 1;
    return step ? rewind_step(m) : 0;
}

void rewind_clear() { rewind_ring.count = 0; }
