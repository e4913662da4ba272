// Memory map of the emulated machine: ROM slots, RAM banks, paging latch, contention.
#pragma once
#include <cstdint>

#include "core/z80.h"

inline uint8_t (&rom48_image)[16384] = memory_tables.rom48_image;
inline uint8_t (&rom0_image)[16384] = memory_tables.rom0_image;
inline uint8_t (&rom1_image)[16384] = memory_tables.rom1_image;
inline uint8_t (&rom_slot0)[16384] = memory_tables.rom_slot0;
inline uint8_t (&rom_slot1)[16384] = memory_tables.rom_slot1;

// Eight 16 KB banks in the order 1, 5, 2, 0, 3, 4, 6, 7: the first 64 KB is indexed by Z80 address.
inline uint8_t (&ram)[131072] = spectrum.memory.ram;

// Byte offset of bank n (0-7) within ram.
inline constexpr uint32_t bank_offset[8] = {3 * 16384, 0 * 16384, 2 * 16384, 4 * 16384,
                                            5 * 16384, 1 * 16384, 6 * 16384, 7 * 16384};
inline uint8_t* ram_bank(int bank) { return ram + bank_offset[bank & 7]; }

inline int& paging_ram_page = spectrum.memory.paging_ram_page;
inline int& paging_screen = spectrum.memory.paging_screen;
inline int& paging_rom = spectrum.memory.paging_rom;
inline int& paging_lock = spectrum.memory.paging_lock;

inline int32_t (&contention_table)[CONTENTION_TABLE_SIZE] = memory_tables.contention_table;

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
