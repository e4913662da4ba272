// Watched opcode fetches: the page table the frame loop consults at each fetch, the exact address
// checked out of line, and the bus's call made before the watched opcode is fetched, both from the
// chain and from a lone step.
#include "core/fetch_watch.h"

#include <gtest/gtest.h>

#include <vector>

#include "core_test_util.h"
#include "tape/tape.h"

namespace {

using namespace core_test;

std::vector<uint32_t> seen;

// The disk interface's pattern: the call may page other code in under the address; here it puts
// an INC B where the watched address held a NOP.
struct RecordAndPatch : BusOverride {
    void fetch_watched(Z80Regs& r) override {
        seen.push_back(r.pc);
        if (r.pc == 0x9002) spectrum.memory.ram[0x9002] = 0x04;  // INC B
    }
};

class FetchWatchTest : public ::testing::Test {
   protected:
    RecordAndPatch bus;
    z80::FetchWatch saved_watch = z80::fetch_watch;
    void SetUp() override {
        z80::fetch_watch_clear();
        seen.clear();
        bare_machine();
        // NOPs at 0x8000-0x90FF, then HALT at 0x9100.
        spectrum.memory.ram[0x9100] = 0x76;
        spectrum.cpu.regs.pc = CODE;
        spectrum.cpu.regs.bc = 0;
    }
    void TearDown() override { z80::fetch_watch = saved_watch; }
    // The chain from PC up to the HALT.
    static void run_to_halt() {
        spectrum.cpu.run_limit = 100000;
        z80::run_threaded();
        spectrum.cpu.run_limit = INT32_MIN;
    }
};

TEST_F(FetchWatchTest, AnAddressWatchedIsCalledOnceBeforeItsFetchAndItsPageNeighboursAreNot) {
    z80::fetch_watch_address(0x9002, true);
    EXPECT_TRUE(z80::fetch_page_watched(0x9000));
    EXPECT_TRUE(z80::fetch_page_watched(0x90FF));
    EXPECT_FALSE(z80::fetch_page_watched(0x9100));
    EXPECT_TRUE(z80::fetch_watched(0x9002));
    EXPECT_FALSE(z80::fetch_watched(0x9003));
    run_to_halt();
    EXPECT_EQ(seen, std::vector<uint32_t>{0x9002});
    EXPECT_EQ(spectrum.cpu.regs.bc >> 8, 1u);  // what the call left at the address ran
    EXPECT_EQ(spectrum.cpu.regs.halted, 1u);
    EXPECT_EQ(spectrum.cpu.regs.pc, 0x9100u);
    // Unwatched again: the page too, once its last address goes.
    z80::fetch_watch_address(0x9002, false);
    EXPECT_FALSE(z80::fetch_page_watched(0x9002));
    EXPECT_NE(z80::fetch_direct_page(0x9002), nullptr);  // fetched in line again
}

TEST_F(FetchWatchTest, AWatchedPageCallsForEveryFetchInItAndNoneOutside) {
    // Unwatched first, for the clock and R the watch must leave as they were.
    run_to_halt();
    EXPECT_TRUE(seen.empty());
    const Z80Regs unwatched = spectrum.cpu.regs;
    const int32_t unwatched_t = spectrum.cpu.tstates;
    bare_machine();
    spectrum.memory.ram[0x9100] = 0x76;
    spectrum.cpu.regs.pc = CODE;
    z80::fetch_watch_set(0x90, true);
    run_to_halt();
    ASSERT_EQ(seen.size(), 256u);
    for (uint32_t k = 0; k < 256; ++k) EXPECT_EQ(seen[k], 0x9000 + k);
    EXPECT_EQ(spectrum.cpu.regs.bc >> 8, 1u);  // INC B in place of the NOP
    EXPECT_EQ(spectrum.cpu.regs.r, unwatched.r);
    EXPECT_EQ(spectrum.cpu.regs.pc, unwatched.pc);
    EXPECT_EQ(spectrum.cpu.tstates, unwatched_t);
    EXPECT_FALSE(z80::fetch_watched(0x9100));
}

TEST_F(FetchWatchTest, ALoneStepAndTheRomAndContendedPagesTakeTheWatchToo) {
    // A lone step at a watched address in the contended page, and the chain through the ROM.
    for (uint32_t address : {0x6000u, 0x0123u}) {
        SCOPED_TRACE(address);
        seen.clear();
        z80::fetch_watch_address(address, true);
        spectrum.cpu.regs.pc = address;
        z80::instruction_step();
        EXPECT_EQ(seen, std::vector<uint32_t>{address});
        EXPECT_EQ(spectrum.cpu.regs.pc, address + 1);  // the NOP there ran
        z80::fetch_watch_address(address, false);
    }
    seen.clear();
    z80::fetch_watch_address(0x0200, true);
    EXPECT_EQ(z80::fetch_direct_page(0x02FF), nullptr);  // out of line, to the watch
    EXPECT_NE(z80::fetch_direct_page(0x0300), nullptr);
    EXPECT_NE(z80::fetch_direct_page(0x8000), nullptr);
    spectrum.cpu.regs.pc = 0x0100;  // NOPs through the cleared ROM and on into RAM
    spectrum.cpu.run_limit = 0x200 * 4;
    z80::run_threaded();
    spectrum.cpu.run_limit = INT32_MIN;
    EXPECT_EQ(seen, std::vector<uint32_t>{0x0200});
}

// The program's own watch: the tape traps' two addresses and nothing else in their pages.
TEST(FetchWatch, TheTapeTrapsAreWatched) {
    EXPECT_TRUE(z80::fetch_watched(TAPE_SAVE_TRAP));
    EXPECT_TRUE(z80::fetch_watched(TAPE_LOAD_TRAP));
    EXPECT_FALSE(z80::fetch_watched(TAPE_SAVE_TRAP + 1));
    EXPECT_FALSE(z80::fetch_watched(TAPE_LOAD_TRAP - 1));
    EXPECT_FALSE(z80::fetch_page_watched(0x8000));
}

}  // namespace
