// The processor's side of the machine: the records the processor reaches on every bus cycle (its
// own state, the memory and paging latch, the beam's timing), which begin the machine record
// (machine/machine_state.h). The core works on the one machine's through `processor`, which the
// machine layer binds to its record.
#pragma once

#include "core/beam_timing.h"
#include "core/cpu_state.h"
#include "core/memory_state.h"

struct ProcessorSide {
    CpuState cpu;
    MemoryState memory;
    BeamTiming beam;
};

// The processor's side of the one machine, bound by the machine layer (machine/machine_state.cpp)
// to its record. A reference, so that a handler loads its address once, whatever it calls.
extern ProcessorSide& processor;
