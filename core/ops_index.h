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
    {0x2B, 10}, {0x24, 8},  {0x25, 8},  {0x2C, 8},  {0x2D, 8},  {0x26, 11}, {0x2E, 11}, {0x34, 23},
    {0x35, 23}, {0x36, 19}, {0x44, 8},  {0x4C, 8},  {0x54, 8},  {0x5C, 8},  {0x7C, 8},  {0x45, 8},
    {0x4D, 8},  {0x55, 8},  {0x5D, 8},  {0x7D, 8},  {0x60, 8},  {0x61, 8},  {0x62, 8},  {0x63, 8},
    {0x64, 8},  {0x65, 8},  {0x67, 8},  {0x68, 8},  {0x69, 8},  {0x6A, 8},  {0x6B, 8},  {0x6C, 8},
    {0x6D, 8},  {0x6F, 8},  {0x46, 19}, {0x4E, 19}, {0x56, 19}, {0x5E, 19}, {0x66, 19}, {0x6E, 19},
    {0x7E, 19}, {0x70, 19}, {0x71, 19}, {0x72, 19}, {0x73, 19}, {0x74, 19}, {0x75, 19}, {0x77, 19},
    {0x84, 8},  {0x85, 8},  {0x8C, 8},  {0x8D, 8},  {0x94, 8},  {0x95, 8},  {0x9C, 8},  {0x9D, 8},
    {0xA4, 8},  {0xA5, 8},  {0xAC, 8},  {0xAD, 8},  {0xB4, 8},  {0xB5, 8},  {0xBC, 8},  {0xBD, 8},
    {0x86, 19}, {0x8E, 19}, {0x96, 19}, {0x9E, 19}, {0xA6, 19}, {0xAE, 19}, {0xB6, 19}, {0xBE, 19},
    {0xE1, 14}, {0xE3, 23}, {0xE5, 15}, {0xE9, 8},  {0xF9, 10},
};

// A prefix before an opcode without an index meaning is an instruction of its own, as on the chip: one
// opcode fetch of 4 T-states that counts once in R (PASS_THROUGH_CYCLES in the table). Step back onto
// the opcode, so that the frame loop runs it as a fresh unprefixed instruction; its fetch, made here
// already, is made again there, so R takes back the count of this one. (The fetch made again starts
// where this one ended, after any delay, so the ULA contends it no more.)
inline constexpr uint8_t PASS_THROUGH_CYCLES = 4;
[[gnu::always_inline]] inline void index_pass_through(Core& c) {
    c.pc = (c.pc - 1) & 0xFFFF;
    c.r -= 1;
}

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
