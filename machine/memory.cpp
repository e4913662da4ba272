// Memory map of the emulated machine and the contention table.
#include "machine/memory.h"

#include <algorithm>
#include <iterator>

#include "machine/models.h"

uint8_t rom48_image[16384];
uint8_t rom0_image[16384];
uint8_t rom1_image[16384];
uint8_t rom_slot0[16384];
uint8_t rom_slot1[16384];
uint8_t ram[131072];

// Banks lie in ram in the order 1, 5, 2, 0, 3, 4, 6, 7.
const uint32_t bank_offset[8] = {3 * 16384, 0 * 16384, 2 * 16384, 4 * 16384,
                                 5 * 16384, 1 * 16384, 6 * 16384, 7 * 16384};

int paging_ram_page;
int paging_screen;
int paging_rom;
int paging_lock;

int32_t contention_table[CONTENTION_TABLE_SIZE];

void contend_idle(int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        contend_at(beam.access);
        beam.access += 1;
    }
}

void build_contention_table(int32_t first_contended) {
    static constexpr int32_t pattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    std::fill(std::begin(contention_table), std::end(contention_table), 0);
    if (first_contended < 0 || line_tstates <= 0) return;
    const int32_t count = frame_tstates < CONTENTION_TABLE_SIZE ? frame_tstates : CONTENTION_TABLE_SIZE;
    for (int line = 0; line < 192; ++line)
        for (int x = 0; x < 128; ++x) {
            const int32_t t = first_contended + line * line_tstates + x;
            if (t >= 0 && t < count) contention_table[t] = pattern[x % 8];
        }
}
