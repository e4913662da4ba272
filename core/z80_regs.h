// The processor register block.
#pragma once
#include <cstdint>

struct Z80Regs {
    uint32_t af, bc, de, hl, ix, iy, pc, sp;
    uint32_t af_alt, bc_alt, de_alt, hl_alt;
    uint32_t iff1, iff2, halted, im, i, r, r_bit7;
};
