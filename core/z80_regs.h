// The processor register block.
#pragma once
#include <cstdint>

struct Z80Regs {
    uint32_t af, bc, de, hl, ix, iy, pc, sp;
    uint32_t af_alt, bc_alt, de_alt, hl_alt;
    uint32_t iff1, iff2, halted, im, i, r, r_bit7;
    // The processor's internal address latch (WZ, "MEMPTR"): set by the jumps, calls, returns,
    // indexed addresses, 16-bit arithmetic and the memory and port accesses through a direct
    // address or a pair; seen only through bits 5 and 3 of BIT n,(HL).
    uint32_t memptr;
    // The count of `r` at the end of the last instruction that computed the flags. SCF and CCF take
    // bits 5 and 3 from A alone when the instruction just before them computed flags (the count is
    // theirs less one), and from A OR F otherwise. Loading F whole (POP AF, EX AF,AF') computes nothing.
    uint32_t flags_r;
};
