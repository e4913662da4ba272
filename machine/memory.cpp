// Memory map of the emulated machine and the contention table.
#include "machine/memory.h"

#include "machine/models.h"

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
