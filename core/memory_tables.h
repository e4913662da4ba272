// What follows from the model for the processor's bus cycles: the ROM images read at start-up, the
// two ROM slots and the contention tables. A reset of the machine fills them for its model; a
// machine state does not carry them.
#pragma once
#include <cstdint>

constexpr int CONTENTION_TABLE_SIZE = 80000;
struct MemoryTables {
    uint8_t rom48_image[16384];
    uint8_t rom0_image[16384];
    uint8_t rom1_image[16384];
    uint8_t rom_slot0[16384];
    uint8_t rom_slot1[16384];
    uint8_t trdos_image[16384];  // the disk interface's ROM (disk/disk_service.h)
    uint8_t contention_table[CONTENTION_TABLE_SIZE];
    // The delays that 2 and 5 idle contended T-states from each T-state on add up to: idle_contention's
    // sum over the table above for its two common lengths, built with it.
    uint8_t idle2_contention[CONTENTION_TABLE_SIZE];
    uint8_t idle5_contention[CONTENTION_TABLE_SIZE];
};
// The one set, at a fixed address (core/frame_loop.cpp).
extern MemoryTables memory_tables;
