// The instruction dispatch of the frame loop: the handlers of the unprefixed, CB, ED, DD and FD groups
// in line, through one switch over the opcode for each group, instead of a call through the tables.
// Only the frame loop includes it (and the benchmark of the bare core): each user compiles every
// handler again.
#pragma once
#include "core/ops_cb.h"
#include "core/ops_ed.h"
#include "core/ops_hl.h"
#include "core/ops_index.h"
#include "core/step.h"

namespace z80 {

// The case labels of a switch over a byte, each made by CASE(n).
#define QORVAN_CASES4(CASE, n) CASE(n) CASE((n) + 1) CASE((n) + 2) CASE((n) + 3)
#define QORVAN_CASES16(CASE, n) \
    QORVAN_CASES4(CASE, n)      \
    QORVAN_CASES4(CASE, (n) + 4) QORVAN_CASES4(CASE, (n) + 8) QORVAN_CASES4(CASE, (n) + 12)
#define QORVAN_CASES64(CASE, n) \
    QORVAN_CASES16(CASE, n)     \
    QORVAN_CASES16(CASE, (n) + 16) QORVAN_CASES16(CASE, (n) + 32) QORVAN_CASES16(CASE, (n) + 48)
#define QORVAN_CASES256(CASE) \
    QORVAN_CASES64(CASE, 0) QORVAN_CASES64(CASE, 64) QORVAN_CASES64(CASE, 128) QORVAN_CASES64(CASE, 192)

// The handler of op_cb[op] as a switch over the opcode.
[[gnu::always_inline]] inline void execute_cb() {
    const int op = fetch_prefixed(cycles_cb);
#define QORVAN_CB_CASE(n) \
    case (n):             \
        CbOp<(n)>::run(); \
        return;
    switch (op & 0xFF) { QORVAN_CASES256(QORVAN_CB_CASE) }
#undef QORVAN_CB_CASE
}

// The handler of op_ed[op] as a switch over the opcode.
[[gnu::always_inline]] inline void execute_ed() {
    const int op = fetch_prefixed(cycles_ed);
#define QORVAN_ED_CASE(n) \
    case (n):             \
        EdOp<(n)>::run(); \
        return;
    switch (op & 0xFF) { QORVAN_CASES256(QORVAN_ED_CASE) }
#undef QORVAN_ED_CASE
}

// The handler of op_dd[op] or op_fd[op] as a switch over the opcode.
template <int X>
[[gnu::always_inline]] inline void execute_index() {
    const int op = fetch_prefixed(cycles_index);
#define QORVAN_INDEX_CASE(n)    \
    case (n):                   \
        IndexOp<X, (n)>::run(); \
        return;
    switch (op & 0xFF) { QORVAN_CASES256(QORVAN_INDEX_CASE) }
#undef QORVAN_INDEX_CASE
}

// What op_main[op] does: the prefixes go on in line.
template <int OP>
[[gnu::always_inline]] inline void main_op() {
    if constexpr (OP == 0xCB)
        execute_cb();
    else if constexpr (OP == 0xDD)
        execute_index<1>();
    else if constexpr (OP == 0xED)
        execute_ed();
    else if constexpr (OP == 0xFD)
        execute_index<2>();
    else
        HlOp<0, OP>::run();
}

// The handler of op_main[op] as one switch over the opcode, so that the frame loop jumps straight
// into the handler's code instead of calling through the table.
[[gnu::always_inline]] inline void execute_main(int op) {
#define QORVAN_MAIN_CASE(n) \
    case (n):               \
        main_op<(n)>();     \
        return;
    switch (op & 0xFF) { QORVAN_CASES256(QORVAN_MAIN_CASE) }
#undef QORVAN_MAIN_CASE
}

#undef QORVAN_CASES256
#undef QORVAN_CASES64
#undef QORVAN_CASES16
#undef QORVAN_CASES4

// One instruction with no test for the traps or the single step: R, fetch, base cost, handler.
[[gnu::always_inline]] inline int32_t run_instruction() {
    regs.r += 1;
    const int32_t t0 = tstates;
    beam.access = t0;
    const int op = mem_fetch(regs.pc);
    regs.pc = (regs.pc + 1) & 0xFFFF;
    tstates += cycles_main[op];
    execute_main(op);
    return tstates - t0;
}

// instruction_step as the frame loop runs it, with every handler in line.
[[gnu::always_inline]] inline int32_t instruction_step_in_line() {
    // One test for the three on the fast path: the span from the save trap to the load trap (ROM
    // code that runs only while saving or loading) or the single step. That case runs the whole
    // instruction out of line, with the exact test, instead of calling the hooks and joining the
    // in-line path after them: the join made every in-line instruction load PC and the clock
    // afresh, since the hooks may have changed them, where now they come on in registers from the
    // instruction before.
    if ((regs.pc - TRAP_FIRST <= TRAP_LAST - TRAP_FIRST) | (single_step != 0)) [[unlikely]]
        return instruction_step();
    return run_instruction();
}

}  // namespace z80
