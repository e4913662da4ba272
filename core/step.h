// One instruction as the frame loop runs it.
#pragma once
#include "core/z80_internal.h"
#include "debugger/debugger.h"
#include "tape/tape.h"

namespace z80 {

// The traps and the debugger for the instruction's address, then R, fetch, base cost and handler.
// Returns the T-states the instruction took, contention and handler extras included.
inline int32_t instruction_step() {
    // A trap's memory accesses begin at the current T-state, as the instruction's do below.
    if (regs.pc == 0x04D0) {
        beam.access = tstates;
        tape_save_trap(regs);
    }
    if (regs.pc == 0x05E7) {
        beam.access = tstates;
        tape_load_trap(regs);
    }
    if (single_step) debugger_enter(regs);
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
