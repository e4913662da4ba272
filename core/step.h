// One instruction as the frame loop runs it.
#pragma once
#include "core/z80_internal.h"

namespace z80 {

// The tape traps and the debugger through their hooks; only called when one of them is due. Kept
// out of line, so that the instruction loop makes no indirect call of its own.
void instruction_hooks();

// The traps and the debugger for the instruction's address, then R, fetch, base cost and handler.
// Returns the T-states the instruction took, contention and handler extras included.
inline int32_t instruction_step() {
    if (regs.pc == 0x04D0 || regs.pc == 0x05E7 || single_step) instruction_hooks();
    regs.r += 1;
    const int32_t t0 = tstates;
    beam.access = t0;
    const int op = mem_fetch(regs.pc);
    regs.pc = (regs.pc + 1) & 0xFFFF;
    tstates += cycles_main[op];
    op_main[op]();
    return tstates - t0;
}

}  // namespace z80
