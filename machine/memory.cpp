// Memory map of the emulated machine and the contention table.
#include "machine/memory.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "machine/models.h"

void build_contention_table(const Spectrum& m, int32_t first_contended) {
    static constexpr int32_t pattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    std::fill(std::begin(memory_tables.contention_table), std::end(memory_tables.contention_table), 0);
    std::fill(std::begin(memory_tables.idle2_contention), std::end(memory_tables.idle2_contention), 0);
    std::fill(std::begin(memory_tables.idle5_contention), std::end(memory_tables.idle5_contention), 0);
    if (first_contended < 0 || m.cpu.line_tstates <= 0) return;
    const int32_t count =
        m.cpu.frame_tstates < CONTENTION_TABLE_SIZE ? m.cpu.frame_tstates : CONTENTION_TABLE_SIZE;
    for (int line = 0; line < 192; ++line)
        for (int x = 0; x < 128; ++x) {
            const int32_t t = first_contended + line * m.cpu.line_tstates + x;
            if (t >= 0 && t < count) memory_tables.contention_table[t] = static_cast<uint8_t>(pattern[x % 8]);
        }
    // A run of idle T-states meets a delay only if it starts at most 5 T-states before a line's
    // fetches or within them: elsewhere both sums are 0.
    for (int line = 0; line < 192; ++line) {
        const int32_t start = first_contended + line * m.cpu.line_tstates;
        for (int32_t t = std::max(start - 5, 0); t < std::min(start + 128, CONTENTION_TABLE_SIZE); ++t) {
            memory_tables.idle2_contention[t] = static_cast<uint8_t>(idle_contention(t, 2));
            memory_tables.idle5_contention[t] = static_cast<uint8_t>(idle_contention(t, 5));
        }
    }
}

namespace {

// The tables built so far, one for each set of the builder's parameters (in practice one per
// model), so that a reset copies its table instead of building it again.
struct ContentionCache {
    struct Entry {
        int32_t first_contended;
        int32_t frame_tstates, line_tstates;
        uint8_t table[CONTENTION_TABLE_SIZE];
        uint8_t idle2[CONTENTION_TABLE_SIZE];
        uint8_t idle5[CONTENTION_TABLE_SIZE];
    };
    static constexpr int ENTRIES = 4;
    Entry entries[ENTRIES];
    int used = 0;
    int next = 0;  // the entry replaced when all are used
};
ContentionCache contention_cache;

}  // namespace

void set_contention_table(const Spectrum& m, int32_t first_contended) {
    ContentionCache& c = contention_cache;
    for (int i = 0; i < c.used; ++i) {
        const ContentionCache::Entry& e = c.entries[i];
        if (e.first_contended == first_contended && e.frame_tstates == m.cpu.frame_tstates &&
            e.line_tstates == m.cpu.line_tstates) {
            std::memcpy(memory_tables.contention_table, e.table, sizeof memory_tables.contention_table);
            std::memcpy(memory_tables.idle2_contention, e.idle2, sizeof memory_tables.idle2_contention);
            std::memcpy(memory_tables.idle5_contention, e.idle5, sizeof memory_tables.idle5_contention);
            return;
        }
    }
    build_contention_table(m, first_contended);
    const int slot = c.used < ContentionCache::ENTRIES ? c.used++ : (c.next++ % ContentionCache::ENTRIES);
    ContentionCache::Entry& e = c.entries[slot];
    e.first_contended = first_contended;
    e.frame_tstates = m.cpu.frame_tstates;
    e.line_tstates = m.cpu.line_tstates;
    std::memcpy(e.table, memory_tables.contention_table, sizeof memory_tables.contention_table);
    std::memcpy(e.idle2, memory_tables.idle2_contention, sizeof memory_tables.idle2_contention);
    std::memcpy(e.idle5, memory_tables.idle5_contention, sizeof memory_tables.idle5_contention);
}

namespace {

// A write to the paging latch (ignored while it is locked).
void latch_write(Spectrum& m, uint16_t, uint8_t value) {
    MemoryState& mem = m.memory;
    if (mem.paging_lock) return;
    // The cells fetched so far came from the screen shown until now.
    if (((value >> 3) & 1) != mem.paging_screen) beam_catch_up(m, m.beam.io_moment);
    mem.paging_lock = (value >> 5) & 1;
    mem.paging_screen = (value >> 3) & 1;
    mem.paging_ram_page = value & 7;
    mem.paging_rom = (value >> 4) & 1;
    // The IR T-states of the instructions after it meet the contention of the bank now at I's page.
    m.cpu.ir_contended = contended_address(m.memory, m.cpu.regs.i << 8);
    note_fetch_map();
}

bool strobed_by_reads(const Spectrum& m) { return m.model == MODEL_128K; }

// The machines decode the latch at A15 and A1 low. The Spectrum 128K's latch is strobed by a read
// of its port too, and takes the byte on the bus.
constexpr PortEntry paging_entries[] = {
    {.mask = 0x8002, .value = 0x0000, .write = latch_write},
    {.mask = 0x8002, .value = 0x0000, .strobe = latch_write, .active = strobed_by_reads},
};

}  // namespace

const PortModule paging_module = {.name = "128K paging", .entries = paging_entries, .entry_count = 2};
