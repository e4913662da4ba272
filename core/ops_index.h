// What the DD and FD prefixes do with each opcode.
#pragma once
#include "core/cpu_settings.h"
#include "core/ops_hl.h"

namespace z80 {

// A prefix before an opcode without an index meaning is an instruction of its own, as on the chip: one
// opcode fetch of 4 T-states that counts once in R (PASS_THROUGH_CYCLES, core/cycles.h). Step back onto
// the opcode, so that the frame loop runs it as a fresh unprefixed instruction; its fetch, made here
// already, is made again there, so R takes back the count of this one. (The fetch made again starts
// where this one ended, after any delay, so the ULA contends it no more.)
[[gnu::always_inline]] inline void index_pass_through(Core& c) {
    c.pc = (c.pc - 1) & 0xFFFF;
    c.r -= 1;
}

// What DD (X 1) or FD (X 2) does before OP (not CB: the frame loop's handler takes the DD CB and
// FD CB groups itself): a step back onto an opcode without an index meaning, or the opcode with IX
// or IY; DD 64 and DD 65 do their load and then, with the DD 64/65 breakpoints switched on, stop in
// the debugger before the next instruction.
template <int X, int OP>
struct IndexOp {
    [[gnu::always_inline]] static void run(Core& c) {
        static_assert(OP != 0xCB);
        if constexpr (!has_index_meaning(OP)) {
            index_pass_through(c);
        } else {
            HlOp<X, OP>::run(c);
            // The debugger's breakpoint, when the user has asked for it: real programs run them too.
            if constexpr (X == 1 && (OP == 0x64 || OP == 0x65))
                if (cpu_settings.dd_breakpoints) processor.cpu.single_step = 1;
        }
    }
};

}  // namespace z80
