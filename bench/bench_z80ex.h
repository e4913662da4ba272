// libz80ex's bare core on a flat 64 KB with ROM below 0x4000, ports that read 0xFF and an
// interrupt bus that reads 0xFF: the reference the benchmarks set QORVAN's processor beside.
#pragma once
#include <z80ex/z80ex.h>

#include <cstdint>

namespace bench {

inline uint8_t ex_memory[65536];

inline Z80EX_BYTE ex_read(Z80EX_CONTEXT*, Z80EX_WORD addr, int, void*) { return ex_memory[addr]; }
inline void ex_write(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void*) {
    if (addr >= 0x4000) ex_memory[addr] = value;
}
inline Z80EX_BYTE ex_port_read(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
inline void ex_port_write(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
inline Z80EX_BYTE ex_int_read(Z80EX_CONTEXT*, void*) { return 0xFF; }

// A core on ex_memory; z80ex_destroy it after use.
inline Z80EX_CONTEXT* flat_z80ex() {
    return z80ex_create(ex_read, nullptr, ex_write, nullptr, ex_port_read, nullptr, ex_port_write, nullptr,
                        ex_int_read, nullptr);
}

}  // namespace bench
