// Memory map of the emulated machine and the contention table.
#include "machine/memory.h"

#include <algorithm>
#include <iterator>

#include "machine/models.h"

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
