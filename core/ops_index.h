// What the DD and FD prefixes do with each opcode.
#pragma once
#include "core/ops_hl.h"

namespace z80 {

// The opcodes that have an index meaning, with their whole cost (prefix included).
struct IndexEntry {
    uint8_t op;
    uint8_t cycles;
};
inline constexpr IndexEntry index_entries[] = {
    {0x09, 15}, {0x19, 15}, {0x29, 15}, {0x39, 15}, {0x21, 14}, {0x22, 20}, {0x2A, 20}, {0x23, 10},
    {0x2B, 10}, {0x24, 9},  {0x25, 9},  {0x2C, 9},  {0x2D, 9},  {0x26, 9},  {0x2E, 9},  {0x34, 23},
    {0x35, 23}, {0x36, 19}, {0x44, 9},  {0x4C, 9},  {0x54, 9},  {0x5C, 9},  {0x7C, 9},  {0x45, 9},
    {0x4D, 9},  {0x55, 9},  {0x5D, 9},  {0x7D, 9},  {0x60, 9},  {0x61, 9},  {0x62, 9},  {0x63, 9},
    {0x64, 9},  {0x65, 9},  {0x67, 9},  {0x68, 9},  {0x69, 9},  {0x6A, 9},  {0x6B, 9},  {0x6C, 9},
    {0x6D, 9},  {0x6F, 9},  {0x46, 19}, {0x4E, 19}, {0x56, 19}, {0x5E, 19}, {0x66, 19}, {0x6E, 19},
    {0x7E, 19}, {0x70, 19}, {0x71, 19}, {0x72, 19}, {0x73, 19}, {0x74, 19}, {0x75, 19}, {0x77, 19},
    {0x84, 9},  {0x85, 9},  {0x8C, 9},  {0x8D, 9},  {0x94, 9},  {0x95, 9},  {0x9C, 9},  {0x9D, 9},
    {0xA4, 9},  {0xA5, 9},  {0xAC, 9},  {0xAD, 9},  {0xB4, 9},  {0xB5, 9},  {0xBC, 9},  {0xBD, 9},
    {0x86, 19}, {0x8E, 19}, {0x96, 19}, {0x9E, 19}, {0xA6, 19}, {0xAE, 19}, {0xB6, 19}, {0xBE, 19},
    {0xE1, 14}, {0xE3, 23}, {0xE5, 15}, {0xE9, 8},  {0xF9, 10},
};

// A prefix before an opcode without an index meaning: step back onto that opcode so that the frame
// loop runs it as a fresh unprefixed instruction.
[[gnu::always_inline]] inline void index_pass_through(Core& c) { c.pc = (c.pc - 1) & 0xFFFF; }

// Whether an opcode has an index meaning after DD or FD.
constexpr bool has_index_meaning(int op) {
    for (const IndexEntry& e : index_entries)
        if (e.op == op) return true;
    return false;
}

// What DD (X 1) or FD (X 2) does before OP: the DD CB / FD CB group, a step back onto an opcode
// without an index meaning, or the opcode with IX or IY; DD 64 and DD 65 do their load and then,
// with the DD 64/65 breakpoints switched on, stop in the debugger before the next instruction. The tables and
// the frame loop's handlers both run it.
template <int X, int OP>
struct IndexOp {
    [[gnu::always_inline]] static void run(Core& c) {
        if constexpr (OP == 0xCB) {
            // Through the DD CB and FD CB tables, on the machine record.
            c.store();
            if constexpr (X == 1)
                prefix_ddcb();
            else
                prefix_fdcb();
            c.load();
        } else if constexpr (!has_index_meaning(OP)) {
            index_pass_through(c);
        } else {
            HlOp<X, OP>::run(c);
            // The debugger's breakpoint, when the user has asked for it: real programs run them too.
            if constexpr (X == 1 && (OP == 0x64 || OP == 0x65))
                if (spectrum.settings.dd_breakpoints) single_step = 1;
        }
    }
};

}  // namespace z80
