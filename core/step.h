// One instruction out of line and the frame loop's instructions. They run through the handlers, so
// on the one machine's processor side, `processor` (core/processor_side.h).
#pragma once
#include "core/z80_internal.h"

namespace z80 {

// The watched fetch and the debugger through the bus; only called when one of them is due.
// Kept out of line, so that the instruction loop makes no indirect call of its own.
void instruction_hooks();

// The watched fetch and the debugger for the instruction's address, then R, fetch, base cost and
// handler.
// Returns the T-states the instruction took, contention and handler extras included. Through the
// frame loop's handlers (core/threaded.h), with the chain stopped after the one instruction: for
// the interrupt's wait, the traps and the debugger's steps.
int32_t instruction_step();

// An opcode given rather than fetched (the interrupt's acknowledge in IM 0 and IM 1) run alone by
// its handler on the machine record, from clock t without its base cost.
void run_opcode(int op, int32_t t);

// The frame loop's instructions: from the machine record's state, one after the other until the
// clock passes run_limit, and the state back in the record. When the clock is past run_limit
// already, none; else the first runs whatever the limit.
void run_threaded();

}  // namespace z80
