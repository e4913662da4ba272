// Memory map of the emulated machine: ROM slots, RAM banks, paging latch, contention.
#pragma once
#include <cstdint>

#include "core/z80.h"

extern uint8_t rom48_image[16384];
extern uint8_t rom0_image[16384];
extern uint8_t rom1_image[16384];
extern uint8_t rom_slot0[16384];
extern uint8_t rom_slot1[16384];

// Eight 16 KB banks in the order 1, 5, 2, 0, 3, 4, 6, 7: the first 64 KB is indexed by Z80 address.
extern uint8_t ram[131072];

// Byte offset of bank n (0-7) within ram.
extern const uint32_t bank_offset[8];
inline uint8_t* ram_bank(int bank) { return ram + bank_offset[bank & 7]; }

extern int paging_ram_page;
extern int paging_screen;
extern int paging_rom;
extern int paging_lock;

constexpr int CONTENTION_TABLE_SIZE = 80000;
extern int32_t contention_table[CONTENTION_TABLE_SIZE];

// One contention step: the delay of a contended access at the current T-state.
inline void contend() {
    if (static_cast<uint32_t>(tstates) < static_cast<uint32_t>(CONTENTION_TABLE_SIZE))
        tstates += contention_table[tstates];
}

inline int mem_read(uint32_t address) {
    if (address < 0x4000) return paging_rom ? rom_slot1[address] : rom_slot0[address];
    if (address < 0xC000) {
        if (address <= 0x5AFF && !paging_screen) contend();
        return ram[address];
    }
    const int page = paging_ram_page;
    if (address <= 0xDAFF && ((page == 5 && !paging_screen) || (page == 7 && paging_screen))) contend();
    return ram[bank_offset[page] + (address - 0xC000)];
}

inline void mem_write(uint32_t address, uint32_t value) {
    if (address < 0x4000) return;
    if (address < 0xC000) {
        ram[address] = static_cast<uint8_t>(value);
        if (address <= 0x5AFF && !paging_screen) contend();
        return;
    }
    const int page = paging_ram_page;
    ram[bank_offset[page] + (address - 0xC000)] = static_cast<uint8_t>(value);
    if (address <= 0xDAFF && ((page == 5 && !paging_screen) || (page == 7 && paging_screen))) contend();
}

void build_contention_table(int mask, int delay, int phase);
// The table build_contention_table makes for these parameters and the frame clock's, built once
// for each set and copied on every later call (a model reset).
void set_contention_table(int mask, int delay, int phase);
