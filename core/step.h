// One instruction as the frame loop runs it.
#pragma once
#include "core/z80_internal.h"

namespace z80 {

// The tape traps and the debugger through their hooks; only called when one of them is due. Kept
// out of line, so that the instruction loop makes no indirect call of its own.
void instruction_hooks();

// The addresses of the tape save and load traps in the ROM.
constexpr uint32_t TRAP_FIRST = 0x04D0;
constexpr uint32_t TRAP_LAST = 0x05E7;

// The traps and the debugger for the instruction's address, then R, fetch, base cost and handler.
// Returns the T-states the instruction took, contention and handler extras included. The frame
// loop runs the same in line (instruction_step_in_line, core/dispatch.h).
int32_t instruction_step();

}  // namespace z80
