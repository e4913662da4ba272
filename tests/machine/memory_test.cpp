// Memory map, paging latch and contention of the three models.
#include "machine/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/step.h"
#include "machine/machine_state.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "tests/support/fresh_machine.h"

namespace {

// A fresh machine each test; the test sets its model up.
class ContentionTable : public FreshMachineTest {};
class Memory : public FreshMachineTest {};
class Models : public FreshMachineTest {};

struct ContentionExtent {
    int model;
    int first;
    int last;
    int count;
};

TEST_F(ContentionTable, ExtentOfTheTablePerModel) {
    // Six contended T-states in every 8 of the 128 of each of the 192 screen lines.
    const ContentionExtent cases[] = {
        {MODEL_48K, 14335, 14335 + 191 * 224 + 125, 18432},
        {MODEL_128K, 14361, 14361 + 191 * 228 + 125, 18432},
        {MODEL_PENTAGON, -1, -1, 0},
    };
    for (const auto& c : cases) {
        machine_reset(spectrum, c.model);
        int first = -1, last = -1, count = 0;
        for (int t = 0; t < CONTENTION_TABLE_SIZE; ++t) {
            if (memory_tables.contention_table[t] == 0) continue;
            if (first < 0) first = t;
            // The delay counts down to the end of the ULA's fetches in its group of 8.
            const int in_line = (t - first) % spectrum.cpu.line_tstates;
            EXPECT_LT(in_line, 128) << t;
            EXPECT_EQ(memory_tables.contention_table[t], 6 - in_line % 8) << t;
            last = t;
            ++count;
        }
        EXPECT_EQ(first, c.first) << "model " << c.model;
        EXPECT_EQ(last, c.last) << "model " << c.model;
        EXPECT_EQ(count, c.count) << "model " << c.model;
    }
}

// The tables of the common idle runs hold, at every T-state, the sum the T-state by T-state loop
// makes over the contention table, whichever model came before (a reset copies the tables of its
// model built earlier).
TEST_F(ContentionTable, IdleRunTablesHoldTheSumsOverTheTable) {
    const int order[] = {MODEL_48K, MODEL_128K, MODEL_PENTAGON, MODEL_128K, MODEL_48K};
    for (int model : order) {
        SCOPED_TRACE(model);
        machine_reset(spectrum, model);
        int most2 = 0, most5 = 0;
        for (int32_t t = 0; t < CONTENTION_TABLE_SIZE; ++t) {
            ASSERT_EQ(memory_tables.idle2_contention[t], idle_contention(t, 2)) << t;
            ASSERT_EQ(memory_tables.idle5_contention[t], idle_contention(t, 5)) << t;
            // A run of 4 as two runs of 2.
            const int32_t then = t + 2 + memory_tables.idle2_contention[t];
            ASSERT_EQ(memory_tables.idle2_contention[t] +
                          (then < CONTENTION_TABLE_SIZE ? memory_tables.idle2_contention[then] : 0),
                      idle_contention(t, 4))
                << t;
            most2 = std::max(most2, static_cast<int>(memory_tables.idle2_contention[t]));
            most5 = std::max(most5, static_cast<int>(memory_tables.idle5_contention[t]));
        }
        // A delay of 6 from a group's first T-state ends on the group's two free T-states, so of
        // 5 idle T-states the 1st, 3rd and 5th each meet a group's first: 3 times 6.
        EXPECT_EQ(most2, model == MODEL_PENTAGON ? 0 : 6);
        EXPECT_EQ(most5, model == MODEL_PENTAGON ? 0 : 18);
    }
}

// The stretches said to be free of contention hold no delay in the table, and every T-state has
// one at or after it.
TEST_F(ContentionTable, FreeStretchesHoldNoDelay) {
    for (int model : {MODEL_48K, MODEL_128K, MODEL_PENTAGON}) {
        SCOPED_TRACE(model);
        machine_reset(spectrum, model);
        // next_delay[t]: the first T-state at or after t with a delay.
        std::vector<int32_t> next_delay(CONTENTION_TABLE_SIZE + 1, INT32_MAX);
        for (int32_t t = CONTENTION_TABLE_SIZE - 1; t >= 0; --t)
            next_delay[t] = memory_tables.contention_table[t] ? t : next_delay[t + 1];
        int free_at_once = 0;
        for (int32_t t = 0; t < CONTENTION_TABLE_SIZE; ++t) {
            const ContentionFree f = contention_free_span(t);
            ASSERT_GE(f.from, t) << t;
            ASSERT_GT(f.until, f.from) << t;
            if (f.from < CONTENTION_TABLE_SIZE) {
                ASSERT_GE(next_delay[f.from], f.until) << t;
            }
            free_at_once += f.from == t;
        }
        // Only the T-states within the lines' fetches wait for a stretch.
        EXPECT_EQ(free_at_once, CONTENTION_TABLE_SIZE - (model == MODEL_PENTAGON ? 0 : 192 * 128));
    }
}

TEST_F(ContentionTable, TableBeyondTheFrameStaysZeroAfterALongerModel) {
    machine_reset(spectrum, MODEL_PENTAGON);
    machine_reset(spectrum, MODEL_128K);
    machine_reset(spectrum, MODEL_48K);
    for (int t = spectrum.cpu.frame_tstates; t < CONTENTION_TABLE_SIZE; ++t)
        ASSERT_EQ(memory_tables.contention_table[t], 0) << t;
}

struct AccessCase {
    int model;
    uint32_t latch;  // written to 0x7FFD after the reset
    bool write;
    uint32_t address;
    int32_t at;
    int32_t delay;
};

TEST_F(ContentionTable, DelayOfOneAccess) {
    const AccessCase cases[] = {
        {MODEL_48K, 0, false, 0x4000, 14335, 6},
        {MODEL_48K, 0, false, 0x4000, 14334, 0},
        {MODEL_48K, 0, false, 0x4000, 14338, 3},
        {MODEL_48K, 0, false, 0x4000, 14341, 0},
        {MODEL_48K, 0, false, 0x4000, 14343, 6},        // the next group
        {MODEL_48K, 0, false, 0x4000, 14335 + 128, 0},  // the line's right border
        {MODEL_48K, 0, false, 0x5AFF, 14336, 5},
        {MODEL_48K, 0, false, 0x7FFF, 14335 + 224, 6},  // the whole of bank 5, the next line
        {MODEL_48K, 0, false, 0x8000, 14335, 0},
        {MODEL_48K, 0, false, 0xC000, 14335, 0},
        {MODEL_48K, 0, true, 0x0000, 14335, 0},      // ROM write: no contention
        {MODEL_128K, 0x05, true, 0xC000, 14361, 6},  // bank 5 paged in and displayed
        {MODEL_128K, 0x05, false, 0x4000, 14361, 6},
        {MODEL_128K, 0x08, false, 0x4000, 14362, 5},  // bank 5 is contended while bank 7 is displayed
        {MODEL_128K, 0x0F, false, 0xC000, 14361, 6},  // bank 7 displayed and paged in
        {MODEL_128K, 0x07, false, 0xC000, 14361, 6},  // bank 7 paged in, bank 5 displayed
        {MODEL_128K, 0x0D, false, 0xC000, 14361, 6},  // bank 5 paged in, bank 7 displayed
        {MODEL_128K, 0x01, false, 0xC000, 14361, 6},  // the odd banks 1 and 3 as well
        {MODEL_128K, 0x03, true, 0xFFFF, 14361, 6},
        {MODEL_128K, 0x02, false, 0xC000, 14361, 0},  // the even banks are free
        {MODEL_128K, 0x04, false, 0xC000, 14361, 0},
        {MODEL_128K, 0x05, false, 0xDB00, 14361, 6},
        {MODEL_128K, 0x00, false, 0x8000, 14361, 0},
        {MODEL_128K, 0x00, false, 0x4000, 14361 + 228, 6},
        {MODEL_PENTAGON, 0x05, false, 0x4000, 20000, 0},
        {MODEL_PENTAGON, 0x07, false, 0xC000, 20000, 0},
    };
    for (const auto& c : cases) {
        machine_reset(spectrum, c.model);
        port_out(spectrum, 0x7FFD, c.latch);
        spectrum.cpu.tstates = c.at;
        spectrum.beam.access = c.at;  // the bus cycle begins now
        if (c.write)
            mem_write(spectrum, c.address, 0x55);
        else
            (void)mem_read(spectrum, c.address);
        EXPECT_EQ(spectrum.cpu.tstates - c.at, c.delay)
            << "model " << c.model << " address " << std::hex << c.address;
    }
}

TEST_F(Memory, RomIsWriteProtectedAndPagedByTheLatch) {
    for (int i = 0; i < 16384; ++i) {
        memory_tables.rom0_image[i] = 0x11;
        memory_tables.rom1_image[i] = 0x22;
        memory_tables.rom48_image[i] = 0x33;
    }
    machine_reset(spectrum, MODEL_128K);
    mem_write(spectrum, 0x0000, 0x99);
    EXPECT_EQ(mem_read(spectrum, 0x0000), 0x11);
    port_out(spectrum, 0x7FFD, 0x10);
    EXPECT_EQ(mem_read(spectrum, 0x3FFF), 0x22);

    machine_reset(spectrum, MODEL_48K);
    EXPECT_EQ(mem_read(spectrum, 0x0000), 0x33);
    EXPECT_EQ(memory_tables.rom_slot0[0], 0x11);  // still there, but the locked latch hides it
    port_out(spectrum, 0x7FFD, 0x07);
    EXPECT_EQ(spectrum.memory.paging_ram_page, 0);
    EXPECT_EQ(spectrum.memory.paging_rom, 1);
    std::memset(memory_tables.rom0_image, 0, sizeof memory_tables.rom0_image);
    std::memset(memory_tables.rom1_image, 0, sizeof memory_tables.rom1_image);
    std::memset(memory_tables.rom48_image, 0, sizeof memory_tables.rom48_image);
}

TEST_F(Memory, BanksAreSharedBetweenWindows) {
    machine_reset(spectrum, MODEL_128K);
    port_out(spectrum, 0x7FFD, 0x05);
    mem_write(spectrum, 0xC000, 0x55);
    EXPECT_EQ(mem_read(spectrum, 0x4000), 0x55);
    port_out(spectrum, 0x7FFD, 0x02);
    mem_write(spectrum, 0xC123, 0x66);
    EXPECT_EQ(mem_read(spectrum, 0x8123), 0x66);
    port_out(spectrum, 0x7FFD, 0x03);
    mem_write(spectrum, 0xFFFF, 0x77);
    EXPECT_EQ(ram_bank(spectrum.memory, 3)[0x3FFF], 0x77);
    port_out(spectrum, 0x7FFD, 0x00);
    mem_write(spectrum, 0xC000, 0x88);
    EXPECT_EQ(spectrum.memory.ram[0xC000], 0x88);  // page 0 is the flat view's 0xC000
}

// The frame loop fetches opcodes in line from the memory the paging shows: at once from the bank
// the program pages in itself, and from the bank of a machine state taken back.
TEST_F(Memory, TheFrameLoopFetchesFromTheBankPagedIn) {
    machine_reset(spectrum, MODEL_128K);
    const uint8_t pager[] = {0x3E, 0x04, 0xED, 0x79, 0xC3, 0x00, 0xC0};  // LD A,4; OUT (C),A; JP C000
    std::memcpy(ram_bank(spectrum.memory, 2), pager, sizeof pager);
    const std::pair<int, uint8_t> incs[] = {{0, 0x14}, {4, 0x1C}, {6, 0x2C}};  // INC D, INC E, INC L
    for (const auto& [bank, inc] : incs) {
        const uint8_t code[] = {0x00, inc, 0x76};  // NOP, INC, HALT
        std::memcpy(ram_bank(spectrum.memory, bank), code, sizeof code);
    }
    const auto run_to_halt = [](uint32_t pc) {
        spectrum.cpu.regs.pc = pc;
        spectrum.cpu.regs.halted = 0;
        spectrum.cpu.regs.de = 0;
        spectrum.cpu.regs.hl = 0;
        spectrum.cpu.run_limit = spectrum.cpu.tstates + 1000;
        z80::run_threaded();
        spectrum.cpu.run_limit = INT32_MIN;
        EXPECT_EQ(spectrum.cpu.regs.halted, 1u);
    };
    spectrum.cpu.regs.bc = 0x7FFD;
    run_to_halt(0x8000);
    EXPECT_EQ(spectrum.cpu.regs.de, 0x0001u);  // bank 4's

    const auto saved = std::make_unique<MachineState>();
    save_state(spectrum, *saved);
    port_out(spectrum, 0x7FFD, 6);
    load_state(spectrum, *saved);
    run_to_halt(0xC000);
    EXPECT_EQ(spectrum.cpu.regs.de, 0x0001u);  // bank 4's again
    EXPECT_EQ(spectrum.cpu.regs.hl, 0x0000u);
}

TEST_F(Memory, LockedLatchIgnoresWritesUntilReset) {
    machine_reset(spectrum, MODEL_128K);
    port_out(spectrum, 0x7FFD, 0x20);
    port_out(spectrum, 0x7FFD, 0x01);
    EXPECT_EQ(spectrum.memory.paging_ram_page, 0);
    EXPECT_EQ(spectrum.memory.paging_lock, 1);
    machine_reset(spectrum, MODEL_128K);
    port_out(spectrum, 0x7FFD, 0x01);
    EXPECT_EQ(spectrum.memory.paging_ram_page, 1);
}

TEST_F(Memory, ResetKeepsRamAcrossModels) {
    machine_reset(spectrum, MODEL_128K);
    for (int b = 0; b < 8; ++b) ram_bank(spectrum.memory, b)[100] = static_cast<uint8_t>(0xA0 + b);
    machine_reset(spectrum, MODEL_48K);
    machine_reset(spectrum, MODEL_128K);
    for (int b = 0; b < 8; ++b) EXPECT_EQ(ram_bank(spectrum.memory, b)[100], 0xA0 + b);
}

struct ModelCase {
    int model;
    int frame, line, first_screen, phase, border_offset, latch_lock;
};

TEST_F(Models, ResetSetsTheModelsNumbers) {
    const ModelCase cases[] = {
        {MODEL_128K, 70908, 228, 62, 0, 1, 0},
        {MODEL_48K, 69888, 224, 63, 8, 0, 1},
        {MODEL_PENTAGON, 71680, 224, 80, 40, 0, 0},  // 320 whole lines (once 71760)
    };
    for (const auto& c : cases) {
        spectrum.cpu.regs.pc = 0x1234;
        spectrum.cpu.tstates = 500;
        machine_reset(spectrum, c.model);
        EXPECT_EQ(spectrum.model, c.model);
        EXPECT_EQ(spectrum.cpu.frame_tstates, c.frame);
        EXPECT_EQ(spectrum.cpu.line_tstates, c.line);
        EXPECT_EQ(spectrum.ula.first_screen_line, c.first_screen);
        EXPECT_EQ(spectrum.cpu.first_line_phase, c.phase);
        EXPECT_EQ(spectrum.ula.border_line_offset, c.border_offset);
        EXPECT_EQ(spectrum.memory.paging_lock, c.latch_lock);
        EXPECT_EQ(spectrum.cpu.regs.pc, 0u);
        EXPECT_EQ(spectrum.cpu.regs.sp, 0xF000u);
        EXPECT_EQ(spectrum.cpu.tstates, 0);
    }
    machine_reset(spectrum, MODEL_48K);
    port_out(spectrum, 0x7FFD, 0x17);
    EXPECT_EQ(spectrum.memory.paging_ram_page, 0);
    EXPECT_EQ(spectrum.memory.paging_screen, 0);
    EXPECT_EQ(spectrum.memory.paging_rom, 1);
}

}  // namespace

namespace {

// A reset copies the table built for its model the first time; every later reset into the model
// must give the same table, whatever model came before and whatever was changed in it since.
TEST_F(ContentionTable, EveryResetIntoAModelGivesItsTable) {
    std::map<int, std::vector<int32_t>> first;
    const int order[] = {MODEL_48K,      MODEL_128K, MODEL_PENTAGON, MODEL_48K,
                         MODEL_PENTAGON, MODEL_128K, MODEL_128K,     MODEL_48K};
    for (int model : order) {
        SCOPED_TRACE(model);
        machine_reset(spectrum, model);
        const std::vector<int32_t> table(memory_tables.contention_table,
                                         memory_tables.contention_table + CONTENTION_TABLE_SIZE);
        if (!first.count(model))
            first[model] = table;
        else
            EXPECT_EQ(table, first[model]);
        memory_tables.contention_table[20000] = 99;
        memory_tables.contention_table[CONTENTION_TABLE_SIZE - 1] = 99;
    }
}

}  // namespace
