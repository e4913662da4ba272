// The processor's bus cycles on the machine's memory: the reads, writes and idle T-states with the
// ULA's contention, the byte at an address without a cycle, and the memory the frame loop's opcode
// fetches read in line for the paging as it is (core/fetch_watch.h). The accessors work on the
// processor's side they are given (core/processor_side.h), the frame loop's handlers on the one
// machine's (`processor`, which the Release build's link-time optimisation makes a constant
// address), and on the model's tables (`memory_tables`).
#pragma once
#include <cstdint>

#include "core/bus.h"
#include "core/fetch_watch.h"
#include "core/memory_tables.h"
#include "core/z80.h"

// The RAM (MemoryState::ram) holds eight 16 KB banks in the order 1, 5, 2, 0, 3, 4, 6, 7: the
// first 64 KB is indexed by Z80 address. The byte offset of bank n (0-7) within it:
inline constexpr uint32_t bank_offset[8] = {3 * 16384, 0 * 16384, 2 * 16384, 4 * 16384,
                                            5 * 16384, 1 * 16384, 6 * 16384, 7 * 16384};
// The contention delay of a bus cycle that begins at T-state t: the frame clock and the access clock
// both move on by it. The accessors take the two clocks they move: the machine record's (`tstates`,
// `beam.access`) or the copies the frame loop runs on (z80::Core).
[[gnu::always_inline]] inline void contend_at_on(int32_t& access, int32_t& clock, int32_t t) {
    if (static_cast<uint32_t>(t) < static_cast<uint32_t>(CONTENTION_TABLE_SIZE)) {
        const int32_t d = memory_tables.contention_table[t];
        clock += d;
        access += d;
    }
}

// Whether the ULA contends an access to the address: 0x4000-0x7FFF (bank 5) in every model, and
// 0xC000-0xFFFF while an odd bank (1, 3, 5, 7) is paged there. The 48K's page is 0; the Pentagon's
// table holds no delays.
inline bool contended_address(const MemoryState& mem, uint32_t address) {
    return (address & 0xC000) == 0x4000 || ((address & 0xC000) == 0xC000 && (mem.paging_ram_page & 1));
}

// A read cycle of CYCLE T-states at the access clock: 4 for an opcode fetch, 3 for any other read.
template <int CYCLE>
[[gnu::always_inline]] inline int bus_read_on(const MemoryState& mem, int32_t& access, int32_t& clock,
                                              uint32_t address) {
    const int32_t t = access;
    access = t + CYCLE;
    if (address < 0x4000)
        return mem.paging_rom ? memory_tables.rom_slot1[address] : memory_tables.rom_slot0[address];
    if (address < 0x8000) {
        contend_at_on(access, clock, t);
        return mem.ram[address];
    }
    if (address < 0xC000) return mem.ram[address];
    const int page = mem.paging_ram_page;
    if (page & 1) contend_at_on(access, clock, t);
    return mem.ram[bank_offset[page] + (address - 0xC000)];
}

// The memory that the frame loop's opcode fetches read in line (core/fetch_watch.h) for the paging
// as it is: the ROM slot paged in, 0x8000-0xBFFF and the bank at 0xC000 where the ULA does not
// contend it. A contended page's fetches go out of line, where their delays are taken. The map's
// tag is the paging it shows: the chain checks it as it starts (the paging may have been set with
// the whole record), the paging latch as it is written.
inline uint32_t fetch_map_tag() {
    return 1 + (processor.memory.paging_rom ? 8u : 0u) +
           (static_cast<uint32_t>(processor.memory.paging_ram_page) & 7);
}
inline void map_fetches() {
    const MemoryState& mem = processor.memory;
    const int bank = mem.paging_ram_page & 7;
    const uint32_t tag = fetch_map_tag();
    z80::fetch_map_memory(0x00, 0x40, mem.paging_rom ? memory_tables.rom_slot1 : memory_tables.rom_slot0,
                          tag);
    z80::fetch_map_memory(0x40, 0x40, nullptr, tag);
    z80::fetch_map_memory(0x80, 0x40, mem.ram + 0x8000, tag);
    z80::fetch_map_memory(0xC0, 0x40, (bank & 1) ? nullptr : mem.ram + bank_offset[bank], tag);
}
inline bool fetch_map_stale() { return z80::fetch_watch.memory_tag != fetch_map_tag(); }
inline void note_fetch_map() {
    if (fetch_map_stale()) map_fetches();
}

// A read cycle on the side's own clocks, as code outside the frame loop's chain makes it (the traps,
// the debugger).
[[gnu::always_inline]] inline int mem_read(ProcessorSide& p, uint32_t address) {
    return bus_read_on<3>(p.memory, p.beam.access, p.cpu.tstates, address);
}

// The delays that n idle T-states from T-state t on add up to, each contended where it falls (a
// delay moves the later ones on).
inline int32_t idle_contention(int32_t t, int32_t n) {
    int32_t added = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (static_cast<uint32_t>(t) < static_cast<uint32_t>(CONTENTION_TABLE_SIZE)) {
            const int32_t d = memory_tables.contention_table[t];
            added += d;
            t += d;
        }
        t += 1;
    }
    return added;
}

// The delays of the common lengths of such a run, 2 and 5, from their tables.
template <int N>
[[gnu::always_inline]] inline void contend_idle_run_on(int32_t& access, int32_t& clock) {
    static_assert(N == 2 || N == 5);
    const uint8_t(&table)[CONTENTION_TABLE_SIZE] =
        N == 2 ? memory_tables.idle2_contention : memory_tables.idle5_contention;
    const int32_t t = access;
    int32_t d = 0;
    if (static_cast<uint32_t>(t) < static_cast<uint32_t>(CONTENTION_TABLE_SIZE)) d = table[t];
    clock += d;
    access = t + N + d;
}

// A stretch of T-states [from, until) in which the table holds no delay: the one T-state t lies
// in (from = t) or, within a screen line's fetches, the one that follows them. The delays lie only
// within the first 128 T-states of the 192 screen lines from beam.first_contended on, the T-state
// the table was built from.
struct ContentionFree {
    int32_t from, until;
};
inline ContentionFree contention_free_span(int32_t t) {
    const int32_t first = processor.beam.first_contended;
    if (first < 0) return {t, INT32_MAX};
    const int32_t rel = t - first;
    if (rel < 0) return {t, first};
    const int32_t line = rel / processor.beam.line_tstates;
    if (line >= 192) return {t, INT32_MAX};
    const int32_t next = line < 191 ? first + (line + 1) * processor.beam.line_tstates : INT32_MAX;
    return {rel % processor.beam.line_tstates < 128 ? first + line * processor.beam.line_tstates + 128 : t,
            next};
}

// T-state of the pixel fetch of cell c of screen line y (the ULA's attribute fetch follows one later,
// the Pentagon's comes with it; the capture takes both at this moment).
inline int32_t beam_cell_offset(int c) {
    return processor.beam.paired_cells ? (c >> 1) * 8 + (c & 1) * 2 : c * 4;
}
inline int32_t beam_fetch_moment(int y, int c) {
    return processor.beam.fetch_origin + y * processor.beam.line_tstates + beam_cell_offset(c);
}

// Whether the beam's screen_write (machine/beam.h) has anything to bring in for the byte: one of the cells
// that show it is not copied yet and its fetch moment has come.
inline bool beam_write_needs_catch_up(uint32_t offset, int32_t t) {
    int first_line, last_line;
    const int c = static_cast<int>(offset & 31);
    if (offset < 6144) {
        first_line = last_line =
            static_cast<int>(((offset >> 5) & 0xC0) | ((offset >> 2) & 0x38) | ((offset >> 8) & 7));
    } else {
        first_line = static_cast<int>((offset - 6144) >> 5) * 8;
        last_line = first_line + 7;
    }
    if (last_line * 32 + c < processor.beam.fetch_line * 32 + processor.beam.fetch_cell)
        return false;                              // copied already
    return beam_fetch_moment(first_line, c) <= t;  // or still to come
}

// Before the processor writes byte `offset` (0-6911) of the displayed screen at T-state t: once
// the beam's next cell fetch is due, the bus lets the beam bring in the cells whose moment has
// passed (machine/beam.h), so the write shows from the next fetch of its cell on.
[[gnu::always_inline]] inline void beam_before_screen_write(const BeamTiming& beam, uint32_t offset,
                                                            int32_t t) {
    if (t >= beam.next_fetch) z80::bus->screen_write(offset, t);  // beam_screen_write
}

// A write cycle. A write to the displayed screen first lets the ULA fetch every cell whose moment
// came before it, so the write shows from the next fetch of its cell on.
[[gnu::always_inline]] inline void mem_write_on(ProcessorSide& p, int32_t& access, int32_t& clock,
                                                uint32_t address, uint32_t value) {
    const int32_t t = access;
    access = t + 3;
    if (address < 0x4000) return;
    if (address < 0xC000) {
        if (address < 0x8000) {
            contend_at_on(access, clock, t);
            if (address <= 0x5AFF && !p.memory.paging_screen)
                beam_before_screen_write(p.beam, address - 0x4000, access - 3);
        }
        p.memory.ram[address] = static_cast<uint8_t>(value);
        return;
    }
    const int page = p.memory.paging_ram_page;
    if (page & 1) {
        contend_at_on(access, clock, t);
        if (address <= 0xDAFF && page == (p.memory.paging_screen ? 7 : 5))
            beam_before_screen_write(p.beam, address - 0xC000, access - 3);
    }
    p.memory.ram[bank_offset[page] + (address - 0xC000)] = static_cast<uint8_t>(value);
}
[[gnu::always_inline]] inline void mem_write(ProcessorSide& p, uint32_t address, uint32_t value) {
    mem_write_on(p, p.beam.access, p.cpu.tstates, address, value);
}

// The byte at an address as the processor would read it, with no bus cycle and no contention.
inline int mem_peek(const ProcessorSide& p, uint32_t address) {
    const MemoryState& mem = p.memory;
    if (address < 0x4000)
        return mem.paging_rom ? memory_tables.rom_slot1[address] : memory_tables.rom_slot0[address];
    if (address < 0xC000) return mem.ram[address];
    return mem.ram[bank_offset[mem.paging_ram_page] + (address - 0xC000)];
}
