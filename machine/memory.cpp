// Memory map of the emulated machine and the contention table.
#include "machine/memory.h"

#include <cstring>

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

void build_contention_table(int mask, int delay, int phase) {
    if (frame_tstates <= 0 || line_tstates <= 0) return;
    const int32_t count = frame_tstates < CONTENTION_TABLE_SIZE ? frame_tstates : CONTENTION_TABLE_SIZE;
    for (int32_t t = 0; t < count; ++t) {
        const int line = t / line_tstates;
        const int x = t % line_tstates;
        const int screen_line = line - first_screen_line;
        const bool contended = x >= phase && x < phase + 128 && screen_line >= 0 && screen_line <= 191 &&
                               ((0x80 >> (x % 8)) & mask) != 0;
        contention_table[t] = contended ? delay : 0;
    }
}

namespace {

// The tables built so far, one for each set of the builder's parameters (in practice one per
// model), so that a reset copies its table instead of building it again.
struct ContentionCache {
    struct Entry {
        int mask, delay, phase;
        int32_t frame_tstates, line_tstates;
        int first_screen_line;
        int32_t table[CONTENTION_TABLE_SIZE];
    };
    static constexpr int ENTRIES = 4;
    Entry entries[ENTRIES];
    int used = 0;
    int next = 0;  // the entry replaced when all are used
};
ContentionCache contention_cache;

}  // namespace

void set_contention_table(int mask, int delay, int phase) {
    ContentionCache& c = contention_cache;
    for (int i = 0; i < c.used; ++i) {
        const ContentionCache::Entry& e = c.entries[i];
        if (e.mask == mask && e.delay == delay && e.phase == phase && e.frame_tstates == frame_tstates &&
            e.line_tstates == line_tstates && e.first_screen_line == first_screen_line) {
            std::memcpy(contention_table, e.table, sizeof contention_table);
            return;
        }
    }
    // Built from a clear table, so that what an earlier model left beyond this frame's end does not
    // become part of the copy.
    std::memset(contention_table, 0, sizeof contention_table);
    build_contention_table(mask, delay, phase);
    const int slot = c.used < ContentionCache::ENTRIES ? c.used++ : (c.next++ % ContentionCache::ENTRIES);
    ContentionCache::Entry& e = c.entries[slot];
    e.mask = mask;
    e.delay = delay;
    e.phase = phase;
    e.frame_tstates = frame_tstates;
    e.line_tstates = line_tstates;
    e.first_screen_line = first_screen_line;
    std::memcpy(e.table, contention_table, sizeof contention_table);
}
