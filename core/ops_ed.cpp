// The repeating block instructions of the ED group (its other handlers in ops_ed.h), which run their
// rounds in place: out of line.
#include "core/ops_ed.h"

namespace z80 {

namespace {

using namespace ed;

// The repeating forms: one step, then back onto the prefix while the counter is not exhausted.
[[gnu::always_inline]] inline void repeat_or_finish(Core& c, bool more) {
    c.tstates += 21;
    if (more)
        c.pc = (c.pc - 2) & 0xFFFF;
    else
        c.tstates -= 5;
}

// Whether the frame loop, with PC just set back onto the prefix, would start the same instruction
// again with nothing in between: the clock within its limit, no watched fetch or debugger due at PC
// (the frame loop's hook check), and both opcode bytes still there (a copy may overwrite them, an
// OUT may page other memory in).
template <int OP>
[[gnu::always_inline]] inline bool runs_again(Core& c) {
    const uint32_t pc = c.pc;
    return c.tstates <= processor.cpu.run_limit && !fetch_watched(pc) && !processor.cpu.single_step &&
           mem_peek(processor, pc) == 0xED && mem_peek(processor, (pc + 1) & 0xFFFF) == OP;
}

// The next round's start as the frame loop and the ED prefix make it: R, the two opcode fetches
// with their contention (by whether the ULA contends PC and PC + 1), the base costs. The bytes
// fetched are known to be the instruction's, so only the fetches' timing is made.
template <int OP>
[[gnu::always_inline]] inline void fetch_again(Core& c, bool prefix_contended, bool second_contended) {
    const uint32_t pc = c.pc;
    c.r += 2;
    c.access = c.tstates;
    if (prefix_contended) c.contend_at(c.access);
    c.access += 4;
    c.tstates += cycles_main[0xED];
    if (second_contended) c.contend_at(c.access);
    c.access += 4;
    c.tstates += cycles_ed[OP];
    c.pc = (pc + 2) & 0xFFFF;
}

// INIR, INDR, OTIR and OTDR run their next rounds in place for as long as the frame loop would
// have dispatched them one by one, each round exactly as that dispatch makes it. A port may do
// anything (page, switch the screen), so everything is checked again before each round.
template <int OP, typename Round>
[[gnu::always_inline]] inline void repeat_in_place(Core& c, Round round) {
    while (round() && runs_again<OP>(c))
        fetch_again<OP>(c, contended_address(processor.memory, c.pc),
                        contended_address(processor.memory, (c.pc + 1) & 0xFFFF));
}

// The byte at an address as mem_peek reads it, by where it lies.
inline const uint8_t* peek_at(uint32_t address) {
    if (address < 0x4000)
        return (processor.memory.paging_rom ? memory_tables.rom_slot1 : memory_tables.rom_slot0) + address;
    if (address < 0xC000) return processor.memory.ram + address;
    return processor.memory.ram + bank_offset[processor.memory.paging_ram_page] + (address - 0xC000);
}

template <int D>
[[gnu::always_inline]] inline bool round_ld(Core& c) {
    step_ld<D>(c);
    const bool more = c.regs().bc != 0;
    if (more) c.bus_idle_at((c.regs().de - D) & 0xFFFF, 5);  // the step back onto the prefix
    repeat_or_finish(c, more);
    if (more) c.set_flags(repeat_flags(c, c.reg_f()));
    return more;
}

// The screen write check of mem_write for the rounds in place, with the hook called only when
// it has cells to bring in (most writes during the picture find theirs copied or still to come).
inline void before_screen_write_in_place(uint32_t offset, int32_t t) {
    if (t >= processor.beam.next_fetch && beam_write_needs_catch_up(offset, t)) bus->screen_write(offset, t);
}

// The write of a round in place as mem_write makes it, at its moment (the cycle's start after its
// delay), with the clocks standing as there at the screen-write check: `clock` the frame clock.
[[gnu::always_inline]] inline void write_in_place(Core& c, uint32_t de, uint32_t v, int32_t moment,
                                                  int32_t clock) {
    if (de < 0x4000) return;
    if (de < 0xC000) {
        if (de <= 0x5AFF && !processor.memory.paging_screen) {
            c.tstates = clock;
            c.access = moment + 3;
            before_screen_write_in_place(de - 0x4000, moment);
        }
        processor.memory.ram[de] = static_cast<uint8_t>(v);
        return;
    }
    const int page = processor.memory.paging_ram_page;
    if ((page & 1) && de <= 0xDAFF && page == (processor.memory.paging_screen ? 7 : 5)) {
        c.tstates = clock;
        c.access = moment + 3;
        before_screen_write_in_place(de - 0xC000, moment);
    }
    processor.memory.ram[bank_offset[page] + (de - 0xC000)] = static_cast<uint8_t>(v);
}

// A round of LDIR or LDDR in place that lies wholly within a stretch without contention: its
// cycles have no delays, so the round takes its 21 T-states (16 the last), PC's fetches and the
// idle T-states only move the clocks, and only the write's moment (11 T-states in, after the two
// fetches and the read) matters, for the screen.
template <int D>
[[gnu::always_inline]] inline bool round_ld_uncontended(Core& c, uint32_t r_step) {
    const int32_t t = c.tstates;
    const uint32_t hl = c.hl, de = c.regs().de;
    c.r += r_step;
    const uint32_t v = static_cast<uint32_t>(mem_peek(processor, hl));
    write_in_place(c, de, v, t + 11, t);
    c.regs().de = (de + D) & 0xFFFF;
    c.hl = (hl + D) & 0xFFFF;
    c.regs().bc = (c.regs().bc - 1) & 0xFFFF;
    const bool more = c.regs().bc != 0;
    const int32_t spent = more ? 21 : 16;
    c.tstates = t + spent;
    c.access = t + spent;
    if (more)
        c.set_flags(repeat_flags(c, ld_flags(c, v)));
    else {
        c.set_flags(ld_flags(c, v));
        c.pc = (c.pc + 2) & 0xFFFF;
    }
    return more;
}

// The delays of a round of LDIR or LDDR that starts within 21 T-states before a screen line's
// fetches or within them, by the round's start relative to the line's first contended T-state
// (-21 to 127) and by which of PC, PC + 1, HL and DE the ULA contends: the delays up to and with
// the write's, and all of the round's (the round not the last). Every line's fetches meet the same
// delays, and a round that starts there ends before the next line's, so the first line's stand for
// all. Built from the contention table with the checks round_ld makes, in its order.
struct LdRoundDelays {
    static constexpr int BEFORE = 21;
    static constexpr int STARTS = BEFORE + 128;
    int32_t first_contended = -1, line_tstates = 0;  // what the delays were built for
    uint8_t to_write[16][STARTS];
    uint8_t total[16][STARTS];
};
LdRoundDelays ld_round_delays;

void build_ld_round_delays() {
    LdRoundDelays& r = ld_round_delays;
    r.first_contended = processor.beam.first_contended;
    r.line_tstates = processor.beam.line_tstates;
    for (int contended = 0; contended < 16; ++contended) {
        for (int k = 0; k < LdRoundDelays::STARTS; ++k) {
            int32_t a = processor.beam.first_contended - LdRoundDelays::BEFORE + k;
            int32_t delays = 0;
            const auto check = [&](int bit) {
                if ((contended & bit) &&
                    static_cast<uint32_t>(a) < static_cast<uint32_t>(CONTENTION_TABLE_SIZE)) {
                    delays += memory_tables.contention_table[a];
                    a += memory_tables.contention_table[a];
                }
            };
            check(1);  // the prefix's fetch at PC
            a += 4;
            check(2);  // the second byte's at PC + 1
            a += 4;
            check(4);  // the read of (HL)
            a += 3;
            check(8);  // the write to (DE)
            a += 3;
            r.to_write[contended][k] = static_cast<uint8_t>(delays);
            for (int idle = 0; idle < 2 + 5; ++idle) {  // with DE on the bus, then the step back
                check(8);
                a += 1;
            }
            r.total[contended][k] = static_cast<uint8_t>(delays);
        }
    }
}

// A round of LDIR or LDDR in place, not the last, that starts within 21 T-states before a screen
// line's fetches or within them, from its delays: `x` is its start relative to the line's first
// contended T-state and `contended` the bits of ld_round_delays (PC 1, PC + 1 2, HL 4, DE 8).
template <int D>
[[gnu::always_inline]] inline void round_ld_from_delays(Core& c, int32_t x, int contended, uint32_t r_step) {
    const int32_t t = c.tstates;
    const int k = x + LdRoundDelays::BEFORE;
    const int32_t to_write = ld_round_delays.to_write[contended][k];
    const int32_t total = ld_round_delays.total[contended][k];
    const uint32_t hl = c.hl, de = c.regs().de;
    c.r += r_step;
    const uint32_t v = static_cast<uint32_t>(mem_peek(processor, hl));
    // The write at its moment after the delays before it.
    write_in_place(c, de, v, t + 11 + to_write, t + to_write);
    c.regs().de = (de + D) & 0xFFFF;
    c.hl = (hl + D) & 0xFFFF;
    c.regs().bc = (c.regs().bc - 1) & 0xFFFF;
    c.set_flags(repeat_flags(c, ld_flags(c, v)));
    c.tstates = t + 21 + total;
    c.access = t + 21 + total;
}

// LDIR and LDDR the same way. A copy makes no I/O and pages nothing, so between its rounds PC,
// the paging and the debugger's switch stay as they are: they are checked once, and only the
// opcode bytes, which the copy itself may overwrite, again before each round. The first round is
// the one the frame loop dispatched; a round in place is made the same way, or without the
// accessors' contention checks where the table has no delay in any of its T-states, or from the
// delays that a round starting at its offset of a screen line meets.
}  // namespace

template <int D>
void ed::ldxr(Core& c) {
    constexpr int OP = D > 0 ? 0xB0 : 0xB8;
    if (ld_round_delays.first_contended != processor.beam.first_contended ||
        ld_round_delays.line_tstates != processor.beam.line_tstates)
        build_ld_round_delays();
    // The round the frame loop dispatched: its two fetches are made (their delays are in the clock,
    // which stands at the round's start, 8 T-states before the access clock) and counted in R, so
    // the rest of the round meets the delays of a round in place whose fetches are not contended.
    // A long copy, cut at the end of each scanline, starts again this way in every line, at a
    // T-state whose entries in the contention tables are seldom still in the cache.
    if (c.regs().bc == 1) {
        round_ld<D>(c);
        return;
    }
    const int32_t start = c.tstates;
    ContentionFree free = contention_free_span(start);
    c.pc = (c.pc - 2) & 0xFFFF;  // onto the prefix, where a round in place starts and ends
    if (start >= free.from && start + 21 <= free.until) {
        round_ld_uncontended<D>(c, 0);
    } else {
        const int32_t x = start < free.from ? start - (free.from - 128) : start - free.until;
        const int contended = (contended_address(processor.memory, c.hl) ? 4 : 0) |
                              (contended_address(processor.memory, c.regs().de) ? 8 : 0);
        round_ld_from_delays<D>(c, x, contended, 0);
    }
    const uint32_t pc = c.pc;
    const uint32_t second = (pc + 1) & 0xFFFF;
    if (fetch_watched(pc) || processor.cpu.single_step) return;
    const uint8_t* const prefix_byte = peek_at(pc);
    const uint8_t* const second_byte = peek_at(second);
    const bool prefix_contended = contended_address(processor.memory, pc);
    const bool second_contended = contended_address(processor.memory, second);
    const int pc_bits = (prefix_contended ? 1 : 0) | (second_contended ? 2 : 0);
    while (c.tstates <= processor.cpu.run_limit && *prefix_byte == 0xED && *second_byte == OP) {
        const int32_t t = c.tstates;
        if (t >= free.until) free = contention_free_span(t);
        if (t >= free.from && t + 21 <= free.until) {
            if (!round_ld_uncontended<D>(c, 2)) return;
        } else if (c.regs().bc != 1) {
            // Within a line's fetches (before the free stretch after them), or within 21 T-states
            // before the next line's.
            const int32_t x = t < free.from ? t - (free.from - 128) : t - free.until;
            const int contended = pc_bits | (contended_address(processor.memory, c.hl) ? 4 : 0) |
                                  (contended_address(processor.memory, c.regs().de) ? 8 : 0);
            round_ld_from_delays<D>(c, x, contended, 2);
        } else {
            fetch_again<OP>(c, prefix_contended, second_contended);
            if (!round_ld<D>(c)) return;
        }
    }
}

template <int D>
void ed::inxr(Core& c) {
    repeat_in_place<(D > 0 ? 0xB2 : 0xBA)>(c, [&c] {
        step_in<D>(c);
        const bool more = c.reg_b() != 0;
        repeat_or_finish(c, more);
        if (more) c.set_flags(io_repeat_flags(c, c.reg_f()));
        return more;
    });
}

template <int D>
void ed::otxr(Core& c) {
    repeat_in_place<(D > 0 ? 0xB3 : 0xBB)>(c, [&c] {
        step_out<D>(c);
        const bool more = c.reg_b() != 0;
        repeat_or_finish(c, more);
        if (more) c.set_flags(io_repeat_flags(c, c.reg_f()));
        return more;
    });
}

namespace {

// A round of CPIR or CPDR: its read follows its two opcode fetches, which the access clock has
// passed. Returns the difference and leaves the byte compared in t.
template <int D>
[[gnu::always_inline]] inline uint32_t round_cp(Core& c, uint32_t& t) {
    const uint32_t d = step_cp<D>(c, t);
    if (c.regs().bc != 0 && d != 0) c.bus_idle_at((c.hl - D) & 0xFFFF, 5);
    c.tstates += 21;
    return d;
}

// The same for a round whose cycles lie wholly within a stretch without contention: none of them
// has a delay.
template <int D>
[[gnu::always_inline]] inline uint32_t round_cp_uncontended(Core& c, uint32_t& t) {
    const int32_t start = c.tstates + 8;
    t = static_cast<uint32_t>(mem_peek(processor, c.hl));
    c.hl = (c.hl + D) & 0xFFFF;
    c.regs().bc = (c.regs().bc - 1) & 0xFFFF;
    const uint32_t d = (c.reg_a() - t) & 0xFF;
    c.access = start + 3 + 5 + (c.regs().bc != 0 && d != 0 ? 5 : 0);
    c.tstates += 21;
    return d;
}

}  // namespace

// CPIR and CPDR repeat inside the handler until the count runs out, a byte matches, or the clock
// passes the frame loop's limit; in the last case the instruction starts again at the next dispatch.
// Each round in place fetches its two opcode bytes again, as a dispatch would, with their contention;
// the rounds whose cycles (21 T-states from the first fetch on) meet no delay skip the contention
// checks. A round that goes on to another leaves the latch at the instruction's address plus one,
// the last round one past that (CPIR) or at it (CPDR), as CPI and CPD move it.
template <int D>
void ed::cpxr(Core& c) {
    constexpr int OP = D > 0 ? 0xB1 : 0xB9;
    uint32_t t;
    const uint32_t first_memptr = c.regs().memptr;
    uint32_t d = round_cp<D>(c, t);
    bool repeated = false;
    if (c.regs().bc != 0 && d != 0) {
        c.pc = (c.pc - 2) & 0xFFFF;  // onto the prefix, where a round in place starts and ends
        const bool prefix_contended = contended_address(processor.memory, c.pc);
        const bool second_contended = contended_address(processor.memory, (c.pc + 1) & 0xFFFF);
        ContentionFree free = contention_free_span(c.tstates);
        // A comparison writes nothing and makes no I/O: the opcode bytes, PC and the paging stay
        // as they are, so only the clock is checked between the rounds.
        const bool in_place = !fetch_watched(c.pc) && !processor.cpu.single_step;
        while (in_place && c.tstates <= processor.cpu.run_limit) {
            repeated = true;
            const int32_t start = c.tstates;
            if (start >= free.until) free = contention_free_span(start);
            if (start >= free.from && start + 21 <= free.until) {
                c.r += 2;
                d = round_cp_uncontended<D>(c, t);
            } else {
                fetch_again<OP>(c, prefix_contended, second_contended);
                c.pc = (c.pc - 2) & 0xFFFF;
                d = round_cp<D>(c, t);
            }
            if (c.regs().bc == 0 || d == 0) break;
        }
        if (c.regs().bc != 0 && d != 0) {
            // To be started again: PC stays on the prefix.
            c.set_flags(repeat_flags(c, cp_flags(c, t, d)));
            return;
        }
        c.pc = (c.pc + 2) & 0xFFFF;
    }
    c.tstates -= 5;
    c.set_flags(cp_flags(c, t, d));
    c.regs().memptr = ((repeated ? c.pc - 1 : first_memptr) + D) & 0xFFFF;
}

template void ed::ldxr<1>(Core& c);
template void ed::ldxr<-1>(Core& c);
template void ed::cpxr<1>(Core& c);
template void ed::cpxr<-1>(Core& c);
template void ed::inxr<1>(Core& c);
template void ed::inxr<-1>(Core& c);
template void ed::otxr<1>(Core& c);
template void ed::otxr<-1>(Core& c);

}  // namespace z80
