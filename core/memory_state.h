// The machine's memory as the processor's bus cycles reach it: the RAM and the paging latch, a part
// of the machine record (machine/machine_state.h).
#pragma once
#include <cstdint>

// RAM banks and the paging latch. The eight 16 KB banks lie in the order 1, 5, 2, 0, 3, 4, 6, 7,
// so that the first 64 KB is indexed by Z80 address.
struct MemoryState {
    alignas(64) uint8_t ram[131072]{};  // on a cache line: a machine state is copied in 16-byte stores
    int paging_ram_page = 0;
    int paging_screen = 0;
    int paging_rom = 0;
    int paging_lock = 0;
};
