// Memory map of the emulated machine and the contention table.
#include "machine/memory.h"

#include "machine/models.h"

// Banks lie in ram in the order 1, 5, 2, 0, 3, 4, 6, 7.
const uint32_t bank_offset[8] = {3 * 16384, 0 * 16384, 2 * 16384, 4 * 16384,
                                 5 * 16384, 1 * 16384, 6 * 16384, 7 * 16384};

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
