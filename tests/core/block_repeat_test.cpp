// The repeating block instructions run their next rounds inside one dispatch while the frame loop
// would have started them again with nothing in between. Each round must be exactly the dispatch
// it stands for: the frames they run in must end as when every round is dispatched on its own.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "core_test_util.h"
#include "machine/frame.h"
#include "pc/pc.h"
#include "tape/tape.h"
#include "tests/support/test_host.h"
#include "ui/keyboard.h"

namespace {

using namespace core_test;

// On the shared fresh machine, whose host never delivers input and keeps no time of its own.
class BlockRepeat : public FreshMachineTest {
   protected:
};

// --- Rounds within one dispatch -------------------------------------------------------------------

int traps_called = 0;
struct CountingTraps : BusOverride {
    void fetch_watched(Z80Regs&) override { ++traps_called; }
};

struct DispatchCase {
    const char* name;
    uint32_t at;       // address of the instruction
    uint32_t de;       // LDIR's destination
    int32_t limit;     // run_limit for the dispatch
    uint32_t bc_left;  // BC after one dispatch
    uint32_t pc_after;
    int32_t t_after;
};

TEST_F(BlockRepeat, OneDispatchRunsTheRoundsTheFrameLoopWouldStartAtOnce) {
    // Pentagon (no contention): LDIR of 10 bytes from 0x9000, 21 T-states a round, 16 the last.
    const DispatchCase cases[] = {
        {"within the limit: to the end", CODE, 0xA000, 1000, 0, CODE + 2, 9 * 21 + 16},
        {"a round ending on the limit still repeats", CODE, 0xA000, 63, 6, CODE, 84},
        {"outside the frame loop: one round", CODE, 0xA000, INT32_MIN, 9, CODE, 21},
        {"at the tape save trap: one round", TAPE_SAVE_TRAP, 0xA000, 1000, 9, TAPE_SAVE_TRAP, 21},
        {"at the tape load trap: one round", TAPE_LOAD_TRAP, 0xA000, 1000, 9, TAPE_LOAD_TRAP, 21},
        // The third round writes over the prefix: the frame loop then fetches a NOP there.
        {"the copy overwrites the prefix", CODE, CODE - 2, 1000, 7, CODE, 63},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bare_machine();
        CountingTraps counting;
        traps_called = 0;
        uint8_t* rom = spectrum.memory.paging_rom ? memory_tables.rom_slot1 : memory_tables.rom_slot0;
        if (c.at < 0x4000) {
            rom[c.at] = 0xED;
            rom[c.at + 1] = 0xB0;
        } else {
            poke(c.at, {0xED, 0xB0});
        }
        spectrum.cpu.regs.pc = c.at;
        spectrum.cpu.regs.hl = 0x9000;
        spectrum.cpu.regs.de = c.de;
        spectrum.cpu.regs.bc = 10;
        const uint32_t r0 = spectrum.cpu.regs.r;
        spectrum.cpu.run_limit = c.limit;
        z80::instruction_step();
        spectrum.cpu.run_limit = INT32_MIN;
        const uint32_t rounds = 10 - c.bc_left;
        EXPECT_EQ(spectrum.cpu.regs.bc, c.bc_left);
        EXPECT_EQ(spectrum.cpu.regs.pc, c.pc_after);
        EXPECT_EQ(spectrum.cpu.tstates, c.t_after);
        EXPECT_EQ(spectrum.cpu.regs.r - r0, 2 * rounds);
        EXPECT_EQ(spectrum.cpu.regs.hl, 0x9000 + rounds);
        EXPECT_EQ(traps_called, c.at < 0x4000 ? 1 : 0);
    }
}

// CPIR and CPDR repeat within their handler up to the frame loop's limit; outside the frame loop
// each dispatch makes one round, the rounds' reference. From uncontended and from contended code
// (whose opcode fetches each round meets again) over contended memory, starting before, within and
// after the screen's fetches.
TEST_F(BlockRepeat, CpirRoundsInTheHandlerAsOneRoundADispatch) {
    struct CpCase {
        const char* name;
        int model;
        uint32_t latch, op, hl, code;
    };
    const CpCase cases[] = {
        {"CPIR over the 48K screen", MODEL_48K, 0, 0xB1, 0x4000, CODE},
        {"CPDR over the 48K screen", MODEL_48K, 0, 0xB9, 0x5AFF, CODE},
        {"CPIR over bank 7 at 0xC000", MODEL_128K, 0x07, 0xB1, 0xC000, CODE},
        {"CPIR over uncontended memory", MODEL_48K, 0, 0xB1, 0x9000, CODE},
        {"CPIR from contended code", MODEL_48K, 0, 0xB1, 0x4000, 0x7000},
        {"CPDR from contended code over uncontended memory", MODEL_48K, 0, 0xB9, 0x9000, 0x6001},
        {"CPIR from bank 7", MODEL_128K, 0x07, 0xB1, 0x9000, 0xE000},
    };
    for (const auto& c : cases) {
        for (int32_t start : {0, 14000, 14330, 14400, 20000, 57000, 69000}) {
            SCOPED_TRACE(::testing::Message() << c.name << " from " << start);
            Z80Regs after[2];
            int32_t clocks[2][2];
            for (int way = 0; way < 2; ++way) {
                bare_machine(c.model);
                if (c.model == MODEL_128K) port_out(spectrum, 0x7FFD, c.latch);
                for (uint32_t a = 0x4000; a < 0x10000; ++a)
                    spectrum.memory.ram[a] = static_cast<uint8_t>(a % 251);
                for (int k = 0; k < 16384; ++k)
                    ram_bank(spectrum.memory, 7)[k] = static_cast<uint8_t>(k % 251);
                if (c.code >= 0xC000) {
                    ram_bank(spectrum.memory, 7)[c.code - 0xC000] = 0xED;
                    ram_bank(spectrum.memory, 7)[c.code - 0xC000 + 1] = static_cast<uint8_t>(c.op);
                } else {
                    poke(c.code, {0xED, static_cast<uint8_t>(c.op)});
                }
                spectrum.cpu.regs.pc = c.code;
                spectrum.cpu.regs.hl = c.hl;
                spectrum.cpu.regs.bc = 4000;
                spectrum.cpu.regs.af = 0xFF00;  // A = 0xFF: no byte matches
                spectrum.cpu.tstates = start;
                const int32_t frame = spectrum.cpu.frame_tstates;
                if (way == 0) {
                    spectrum.cpu.run_limit = frame - 1;
                    z80::instruction_step();
                    spectrum.cpu.run_limit = INT32_MIN;
                } else {
                    do {
                        z80::instruction_step();
                    } while (spectrum.cpu.regs.pc == c.code && spectrum.cpu.tstates < frame);
                }
                after[way] = spectrum.cpu.regs;
                clocks[way][0] = spectrum.cpu.tstates;
                clocks[way][1] = spectrum.beam.access;
            }
            EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof after[0]), 0);
            EXPECT_EQ(after[0].bc, after[1].bc);
            EXPECT_EQ(after[0].r, after[1].r);
            EXPECT_EQ(clocks[0][0], clocks[1][0]);
            EXPECT_EQ(clocks[0][1], clocks[1][1]);
        }
    }
}

// --- Whole frames, in place against one by one ----------------------------------------------------

// The frame loop with every instruction a dispatch of its own: run_frame's steps with run_limit
// left at INT32_MIN, so no block instruction runs a second round in place.
void run_frame_round_by_round() {
    int32_t line = spectrum.cpu.first_line_phase + spectrum.cpu.tstates;
    int n = 0;
    spectrum.cpu.emulator_running = 1;
    z80::bus->frame_begin();
    while (spectrum.beam.held_request != INT_NONE && spectrum.cpu.tstates < spectrum.beam.interrupt_length) {
        line += z80::instruction_step();
        if (spectrum.cpu.regs.iff1 && spectrum.cpu.ei_end != spectrum.cpu.tstates &&
            spectrum.cpu.tstates < spectrum.beam.interrupt_length)
            z80_interrupt(spectrum.beam.held_request);
    }
    spectrum.beam.held_request = INT_NONE;
    while (spectrum.cpu.tstates < spectrum.cpu.frame_tstates) {
        const int32_t limit =
            std::min(spectrum.cpu.tstates - line + spectrum.cpu.line_tstates, spectrum.cpu.frame_tstates - 1);
        const int32_t from = spectrum.cpu.tstates;
        do {
            z80::instruction_step();
        } while (spectrum.cpu.tstates <= limit);
        line += spectrum.cpu.tstates - from;
        while (line >= spectrum.cpu.line_tstates) {
            line -= spectrum.cpu.line_tstates;
            z80::bus->scanline_tick(++n);
        }
    }
    z80::bus->tape_frame_end(spectrum.cpu.frame_tstates);
    const bool after_ei = spectrum.cpu.ei_end == spectrum.cpu.tstates;
    spectrum.cpu.tstates -= spectrum.cpu.frame_tstates;
    spectrum.beam.access = spectrum.cpu.tstates;
    spectrum.cpu.ei_end = after_ei ? spectrum.cpu.tstates : INT32_MIN;
    z80_interrupt(z80::bus->frame_end());
}

// What the frames leave behind: registers, clocks, all RAM, paging, the captured screen, the
// border's changes and the ULA's per-line border colours.
struct Outcome {
    Z80Regs regs;
    int32_t tstates, access, io_moment;
    std::vector<uint8_t> ram;
    int paging[3];
    CaptureBuffers capture;
    std::vector<BorderChange> border;
    uint32_t border_colours[312];
};

Outcome outcome() {
    Outcome o{};
    o.regs = spectrum.cpu.regs;
    o.tstates = spectrum.cpu.tstates;
    o.access = spectrum.beam.access;
    o.io_moment = spectrum.beam.io_moment;
    o.ram.assign(spectrum.memory.ram, spectrum.memory.ram + sizeof spectrum.memory.ram);
    o.paging[0] = spectrum.memory.paging_ram_page;
    o.paging[1] = spectrum.memory.paging_screen;
    o.paging[2] = spectrum.memory.paging_rom;
    o.capture = spectrum.ula.capture;
    o.border.assign(spectrum.beam.shown.changes, spectrum.beam.shown.changes + spectrum.beam.shown.count);
    std::memcpy(o.border_colours, spectrum.ula.border_colours, sizeof o.border_colours);
    return o;
}

void expect_same(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(std::memcmp(&a.regs, &b.regs, sizeof a.regs), 0) << "registers";
    EXPECT_EQ(a.regs.pc, b.regs.pc);
    EXPECT_EQ(a.regs.bc, b.regs.bc);
    EXPECT_EQ(a.regs.r, b.regs.r);
    EXPECT_EQ(a.tstates, b.tstates);
    EXPECT_EQ(a.access, b.access);
    EXPECT_EQ(a.io_moment, b.io_moment);
    EXPECT_TRUE(a.ram == b.ram) << "RAM";
    EXPECT_EQ(std::memcmp(a.paging, b.paging, sizeof a.paging), 0) << "paging";
    EXPECT_EQ(std::memcmp(&a.capture, &b.capture, sizeof a.capture), 0) << "captured screen";
    ASSERT_EQ(a.border.size(), b.border.size());
    for (size_t k = 0; k < a.border.size(); ++k) {
        EXPECT_EQ(a.border[k].t, b.border[k].t) << k;
        EXPECT_EQ(a.border[k].colour, b.border[k].colour) << k;
    }
    EXPECT_EQ(std::memcmp(a.border_colours, b.border_colours, sizeof a.border_colours), 0) << "border lines";
}

// The round that a dispatch of LDIR or LDDR makes is LDI or LDD and then, while BC is not 0, the
// step back onto the prefix: 5 idle T-states with DE as it was on the bus, each contended where it
// falls, with bits 5 and 3 of F and the latch from the prefix's address plus one. On the 48K from every
// T-state around the first screen line's fetches and from the middle of the frame, with the code, the source
// and the destination each in contended memory or not (the destination in the screen, so that its write is
// brought in at its moment), the last round too.
TEST_F(BlockRepeat, ADispatchedRoundIsTheSingleStepAndTheStepBack) {
    struct Place {
        uint32_t code, hl, de;
    };
    const Place places[] = {
        {CODE, 0x9000, 0xA000}, {CODE, 0x4800, 0xA000},   {CODE, 0x9000, 0x4100},
        {CODE, 0x4800, 0x5900}, {0x6000, 0x9000, 0xA000}, {0x6000, 0x4800, 0x4100},
    };
    bare_machine(MODEL_48K);
    const int32_t first = spectrum.beam.first_contended;
    std::vector<int32_t> starts;
    for (int32_t t = first - 40; t < first + 150; ++t) starts.push_back(t);
    for (int32_t t = first + 100 * spectrum.cpu.line_tstates - 30;
         t < first + 100 * spectrum.cpu.line_tstates + 30; ++t)
        starts.push_back(t);
    for (const Place& p : places) {
        for (const uint8_t op : {uint8_t{0xB0}, uint8_t{0xB8}}) {
            for (const uint32_t bc : {5u, 1u}) {
                for (const int32_t t0 : starts) {
                    SCOPED_TRACE(testing::Message()
                                 << std::hex << "op " << int{op} << " code " << p.code << " hl " << p.hl
                                 << " de " << p.de << std::dec << " bc " << bc << " at T " << t0);
                    Outcome results[2];
                    for (int way = 0; way < 2; ++way) {
                        bare_machine(MODEL_48K);
                        for (int k = 0; k < 6912; ++k)
                            ram_bank(spectrum.memory, 5)[k] = static_cast<uint8_t>(k * 13);
                        // way 0: the repeating form; way 1: the single step, then the step back.
                        poke(p.code, {0xED, static_cast<uint8_t>(way == 0 ? op : op - 0x10)});
                        spectrum.cpu.regs.pc = p.code;
                        spectrum.cpu.regs.hl = p.hl;
                        spectrum.cpu.regs.de = p.de;
                        spectrum.cpu.regs.bc = bc;
                        spectrum.cpu.tstates = t0;
                        spectrum.cpu.run_limit = INT32_MIN;
                        z80::instruction_step();
                        if (way == 1 && spectrum.cpu.regs.bc != 0) {
                            const uint32_t de = (spectrum.cpu.regs.de - (op == 0xB0 ? 1 : -1)) & 0xFFFF;
                            const int32_t added = contended_address(spectrum.memory, de)
                                                      ? idle_contention(spectrum.beam.access, 5)
                                                      : 0;
                            spectrum.cpu.tstates += 5 + added;
                            spectrum.beam.access += 5 + added;
                            spectrum.cpu.regs.pc = p.code;
                            // Going round again, the flags' bits 5 and 3 and the latch come from PC + 1.
                            spectrum.cpu.regs.af =
                                (spectrum.cpu.regs.af & ~0x28u) | (((p.code + 1) >> 8) & 0x28);
                            spectrum.cpu.regs.memptr = p.code + 1;
                        }
                        spectrum.memory.ram[p.code + 1] = op;  // the same code in both
                        results[way] = outcome();
                    }
                    expect_same(results[0], results[1]);
                    if (HasFailure()) return;
                }
            }
        }
    }
}

struct FrameCase {
    const char* name;
    int model;
    uint32_t latch;  // written to 0x7FFD after the reset (128K)
    uint32_t code;   // where the program is put
    uint8_t op;      // the block instruction's second byte
    uint32_t hl, de, bc;
    std::vector<uint8_t> data;  // put at 0x9000
};

// DI; loop: LD HL,hl; LD DE,de; LD BC,bc; ED op; JR loop. Interrupts stay off, so the frames run
// the block instruction again and again across line ends and frame ends.
void put_program(const FrameCase& c) {
    const uint32_t a = c.code;
    const std::vector<uint8_t> code = {
        0xF3,  // DI
        0x21,
        static_cast<uint8_t>(c.hl),
        static_cast<uint8_t>(c.hl >> 8),  // LD HL,hl
        0x11,
        static_cast<uint8_t>(c.de),
        static_cast<uint8_t>(c.de >> 8),  // LD DE,de
        0x01,
        static_cast<uint8_t>(c.bc),
        static_cast<uint8_t>(c.bc >> 8),  // LD BC,bc
        0xED,
        c.op,  //
        0x18,
        static_cast<uint8_t>(-13),  // JR loop
    };
    for (size_t k = 0; k < code.size(); ++k) spectrum.memory.ram[(a + k) & 0xFFFF] = code[k];
    for (size_t k = 0; k < c.data.size(); ++k) spectrum.memory.ram[0x9000 + k] = c.data[k];
}

// 0x40 zeros with JR $ (0x18 0xFE) at offset k.
std::vector<uint8_t> jr_self_at(size_t k) {
    std::vector<uint8_t> v(0x40, 0);
    v[k] = 0x18;
    v[k + 1] = 0xFE;
    return v;
}

std::vector<uint8_t> counting(int n, int step = 1, int from = 0) {
    std::vector<uint8_t> v;
    for (int k = 0; k < n; ++k) v.push_back(static_cast<uint8_t>(from + k * step));
    return v;
}

TEST_F(BlockRepeat, FramesEndAsWithEveryRoundDispatchedOnItsOwn) {
    const FrameCase cases[] = {
        {"LDIR over the 48K screen (CLS)", MODEL_48K, 0, CODE, 0xB0, 0x4000, 0x4001, 0x1AFF, {}},
        {"LDIR from contended code into the attributes", MODEL_48K, 0, 0x6000, 0xB0, 0x9000, 0x5800, 0x300,
         counting(256)},
        {"LDDR uncontended", MODEL_48K, 0, CODE, 0xB8, 0x9FFF, 0xBFFF, 0x2000, counting(256, 7)},
        {"LDIR onto the 128K's screen in bank 7 at 0xC000", MODEL_128K, 0x0F, CODE, 0xB0, 0x9000, 0xC000,
         0x1B00, counting(256, 3)},
        {"LDDR in bank 5 at 0xC000 and 0x4000", MODEL_128K, 0x05, CODE, 0xB8, 0xDAFF, 0x5AFE, 0x1B00, {}},
        // The copy reaches the code and leaves JR $ where the JR was.
        {"LDIR overwriting its own prefix", MODEL_48K, 0, CODE, 0xB0, 0x9000, 0x7FF0, 0x40, jr_self_at(0x1C)},
        {"INIR of the floating bus into the screen", MODEL_48K, 0, CODE, 0xB2, 0x4000, 0, 0x00FF, {}},
        {"OTIR of border colours", MODEL_48K, 0, CODE, 0xB3, 0x9000, 0, 0x00FE, counting(256)},
        {"OTDR of border colours from contended memory", MODEL_48K, 0, 0x7000, 0xBB, 0x5AFF, 0, 0x00FE, {}},
        // The latch writes page the code away at 0xC000 after two rounds; bank 3 holds JR $ there.
        {"OTIR paging the code away",
         MODEL_128K,
         0,
         0xC000,
         0xB3,
         0x9000,
         0,
         0x10FD,
         {0x00, 0x10, 0x03, 0x01, 0x07}},
        {"INDR on the Pentagon", MODEL_PENTAGON, 0, CODE, 0xBA, 0xBFFF, 0, 0x00FE, {}},
    };
    constexpr int FRAMES = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome results[2];
        for (int way = 0; way < 2; ++way) {
            bare_machine(c.model);
            if (c.model == MODEL_128K) port_out(spectrum, 0x7FFD, c.latch);
            for (int k = 0; k < 6912; ++k)
                ram_bank(spectrum.memory, 5)[k] = ram_bank(spectrum.memory, 7)[k] =
                    static_cast<uint8_t>(k * 13);
            put_program(c);
            ram_bank(spectrum.memory, 3)[0x0A] = 0x18;  // JR $
            ram_bank(spectrum.memory, 3)[0x0B] = 0xFE;
            spectrum.cpu.regs.pc = c.code;
            spectrum.cpu.regs.sp = 0x9F00;
            for (int f = 0; f < FRAMES; ++f) {
                if (way == 0)
                    run_frame();
                else
                    run_frame_round_by_round();
            }
            EXPECT_EQ(spectrum.cpu.run_limit, INT32_MIN);
            results[way] = outcome();
        }
        expect_same(results[0], results[1]);
    }
}

}  // namespace
