// One instruction as the frame loop runs it.
#pragma once
#include "core/ops_hl.h"

namespace z80 {

// The tape traps and the debugger through their hooks; only called when one of them is due. Kept
// out of line, so that the instruction loop makes no indirect call of its own.
void instruction_hooks();

// The addresses of the tape save and load traps in the ROM.
constexpr uint32_t TRAP_FIRST = 0x04D0;
constexpr uint32_t TRAP_LAST = 0x05E7;

// An unprefixed opcode's handler, in line: the prefixes go on to their own tables.
template <int OP>
[[gnu::always_inline]] inline void main_op() {
    if constexpr (OP == 0xCB)
        prefix_cb();
    else if constexpr (OP == 0xDD)
        prefix_dd();
    else if constexpr (OP == 0xED)
        prefix_ed();
    else if constexpr (OP == 0xFD)
        prefix_fd();
    else
        HlOp<0, OP>::run();
}

// The handler of op_main[op] as one switch over the opcode, so that the frame loop jumps straight
// into the handler's code instead of calling through the table.
[[gnu::always_inline]] inline void execute_main(int op) {
#define QORVAN_OP1(n)   \
    case (n):           \
        main_op<(n)>(); \
        return;
#define QORVAN_OP4(n) QORVAN_OP1(n) QORVAN_OP1((n) + 1) QORVAN_OP1((n) + 2) QORVAN_OP1((n) + 3)
#define QORVAN_OP16(n) QORVAN_OP4(n) QORVAN_OP4((n) + 4) QORVAN_OP4((n) + 8) QORVAN_OP4((n) + 12)
#define QORVAN_OP64(n) QORVAN_OP16(n) QORVAN_OP16((n) + 16) QORVAN_OP16((n) + 32) QORVAN_OP16((n) + 48)
    switch (op & 0xFF) {
        QORVAN_OP64(0)
        QORVAN_OP64(64)
        QORVAN_OP64(128)
        QORVAN_OP64(192)
    }
#undef QORVAN_OP64
#undef QORVAN_OP16
#undef QORVAN_OP4
#undef QORVAN_OP1
}

// The traps and the debugger for the instruction's address, then R, fetch, base cost and handler.
// Returns the T-states the instruction took, contention and handler extras included.
[[gnu::always_inline]] inline int32_t instruction_step() {
    // One test for the three: the span from the save trap to the load trap (ROM code that runs only
    // while saving or loading) or the single step; instruction_hooks sorts out which is due.
    if ((regs.pc - TRAP_FIRST <= TRAP_LAST - TRAP_FIRST) | (single_step != 0)) instruction_hooks();
    regs.r += 1;
    const int32_t t0 = tstates;
    beam.access = t0;
    const int op = mem_fetch(regs.pc);
    regs.pc = (regs.pc + 1) & 0xFFFF;
    tstates += cycles_main[op];
    execute_main(op);
    return tstates - t0;
}

}  // namespace z80
