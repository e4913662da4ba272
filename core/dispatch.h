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
[[gnu::always_inline]] inline void execute_cb(Core& c) {
    const int op = c.fetch_prefixed(cycles_cb);
#define QORVAN_CB_CASE(n)  \
    case (n):              \
        CbOp<(n)>::run(c); \
        return;
    switch (op & 0xFF) { QORVAN_CASES256(QORVAN_CB_CASE) }
#undef QORVAN_CB_CASE
}

// The handler of op_ed[op] as a switch over the opcode.
[[gnu::always_inline]] inline void execute_ed(Core& c) {
    const int op = c.fetch_prefixed(cycles_ed);
#define QORVAN_ED_CASE(n)  \
    case (n):              \
        EdOp<(n)>::run(c); \
        return;
    switch (op & 0xFF) { QORVAN_CASES256(QORVAN_ED_CASE) }
#undef QORVAN_ED_CASE
}

// The handler of op_dd[op] or op_fd[op] as a switch over the opcode.
template <int X>
[[gnu::always_inline]] inline void execute_index(Core& c) {
    const int op = c.fetch_prefixed(cycles_index);
#define QORVAN_INDEX_CASE(n)     \
    case (n):                    \
        IndexOp<X, (n)>::run(c); \
        return;
    switch (op & 0xFF) { QORVAN_CASES256(QORVAN_INDEX_CASE) }
#undef QORVAN_INDEX_CASE
}

// What op_main[op] does: the prefixes go on in line.
template <int OP>
[[gnu::always_inline]] inline void main_op(Core& c) {
    if constexpr (OP == 0xCB)
        execute_cb(c);
    else if constexpr (OP == 0xDD)
        execute_index<1>(c);
    else if constexpr (OP == 0xED)
        execute_ed(c);
    else if constexpr (OP == 0xFD)
        execute_index<2>(c);
    else
        HlOp<0, OP>::run(c);
}

// The handler of op_main[op] as one switch over the opcode, so that the frame loop jumps straight
// into the handler's code instead of calling through the table.
[[gnu::always_inline]] inline void execute_main(Core& c, int op) {
#define QORVAN_MAIN_CASE(n) \
    case (n):               \
        main_op<(n)>(c);    \
        return;
    switch (op & 0xFF) { QORVAN_CASES256(QORVAN_MAIN_CASE) }
#undef QORVAN_MAIN_CASE
}

#undef QORVAN_CASES256
#undef QORVAN_CASES64
#undef QORVAN_CASES16
#undef QORVAN_CASES4

// One instruction with no test for the traps or the single step: R, fetch, base cost, handler.
[[gnu::always_inline]] inline int32_t run_instruction(Core& c) {
    c.r += 1;
    const int32_t t0 = c.tstates;
    c.access = t0;
    const int op = c.mem_fetch(c.pc);
    c.pc = (c.pc + 1) & 0xFFFF;
    c.tstates += cycles_main[op];
    execute_main(c, op);
    return c.tstates - t0;
}

// instruction_step as the frame loop runs it, on its copy of the state, with every handler in line.
[[gnu::always_inline]] inline int32_t instruction_step_in_line(Core& c) {
    // One test for the three on the fast path: the span from the save trap to the load trap (ROM
    // code that runs only while saving or loading) or the single step. That case runs the whole
    // instruction out of line on the machine record, with the exact test, instead of calling the
    // hooks and joining the in-line path after them.
    if ((c.pc - TRAP_FIRST <= TRAP_LAST - TRAP_FIRST) | (single_step != 0)) [[unlikely]] {
        c.store();
        const int32_t spent = instruction_step();
        c.load();
        return spent;
    }
    return run_instruction(c);
}

}  // namespace z80
