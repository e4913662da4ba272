// One instruction out of line, the frame loop's instructions, and the tape traps' addresses.
#pragma once
#include "core/z80_internal.h"

namespace z80 {

// The tape traps and the debugger through their hooks; only called when one of them is due. Kept
// out of line, so that the instruction loop makes no indirect call of its own.
void instruction_hooks();

// The addresses of the tape save and load traps in the ROM.
constexpr uint32_t SAVE_TRAP = 0x04D0;
constexpr uint32_t LOAD_TRAP = 0x05E7;

// The traps and the debugger for the instruction's address, then R, fetch, base cost and handler.
// Returns the T-states the instruction took, contention and handler extras included. Through the
// dispatch tables: for the interrupt's wait, the traps and the debugger's steps. The frame loop's
// handlers do the same, one instruction chained to the next (core/threaded.h).
int32_t instruction_step();

// The frame loop's instructions: from the machine record's state, one after the other until the
// clock passes run_limit, and the state back in the record. When the clock is past run_limit
// already, none; else the first runs whatever the limit.
void run_threaded();

}  // namespace z80
