// The same handlers run two ways: the frame loop chains one handler function for each opcode to
// the next (core/threaded.h), and instruction_step runs them from the dispatch tables (op_main and
// the prefixes' tables) for the interrupt's wait, the traps and the debugger. Every opcode, in every
// prefix group, must leave the machine exactly the same both ways: registers, R, the frame and
// access clocks (contention included) and memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/step.h"
#include "tests/core/core_test_util.h"

namespace {

using core_test::CODE;

struct Outcome {
    Z80Regs regs;
    int32_t tstates, access;
    int single_step;
    std::vector<uint8_t> ram;
};

Outcome outcome() {
    return {regs, tstates, beam.access, single_step, std::vector<uint8_t>(ram, ram + sizeof ram)};
}

void expect_same(const Outcome& a, const Outcome& b) {
    const uint32_t Z80Regs::*fields[] = {
        &Z80Regs::af,     &Z80Regs::bc,     &Z80Regs::de,   &Z80Regs::hl,     &Z80Regs::ix,
        &Z80Regs::iy,     &Z80Regs::pc,     &Z80Regs::sp,   &Z80Regs::af_alt, &Z80Regs::bc_alt,
        &Z80Regs::de_alt, &Z80Regs::hl_alt, &Z80Regs::iff1, &Z80Regs::iff2,   &Z80Regs::halted,
        &Z80Regs::im,     &Z80Regs::i,      &Z80Regs::r,    &Z80Regs::r_bit7};
    for (size_t k = 0; k < std::size(fields); ++k)
        EXPECT_EQ(a.regs.*fields[k], b.regs.*fields[k]) << "register field " << k;
    EXPECT_EQ(a.tstates, b.tstates) << "T-states";
    EXPECT_EQ(a.access, b.access) << "access clock";
    EXPECT_EQ(a.single_step, b.single_step) << "single step";
    EXPECT_TRUE(a.ram == b.ram) << "memory";
}

// The 48K machine with the code at 0x8000, the registers from a fixed pseudo-random sequence and
// HL, IX, IY and SP in contended memory, the clock inside the screen's contended lines.
void set_up(const std::vector<uint8_t>& code, uint32_t seed) {
    core_test::bare_machine(MODEL_48K);
    uint32_t x = seed * 2654435761u + 12345u;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return (x >> 8) & 0xFFFF;
    };
    for (uint32_t a = 0x5B00; a < 0x7000; ++a) ram[a] = static_cast<uint8_t>(next());
    for (size_t k = 0; k < code.size(); ++k) ram[CODE + k] = code[k];
    regs.af = next();
    regs.bc = next();
    regs.de = next();
    regs.af_alt = next();
    regs.bc_alt = next();
    regs.de_alt = next();
    regs.hl_alt = next();
    regs.hl = 0x6000 + (next() & 0x0FFF);
    regs.ix = 0x6000 + (next() & 0x0FFF);
    regs.iy = 0x6000 + (next() & 0x0FFF);
    regs.sp = 0x6800 + (next() & 0x03FE);
    regs.r = next() & 0x7F;
    regs.i = next() & 0xFF;
    regs.im = 1;
    regs.pc = CODE;
    tstates = 14400 + static_cast<int32_t>(next() & 7);
    single_step = 0;
}

// The instructions the frame loop would run from the start with its limit at the clock: the first,
// and the ones after it while the clock has not moved (an undefined ED opcode costs nothing), each
// way: one by one with instruction_step, and the chain.
void step_by_step() {
    const int32_t limit = tstates;
    run_limit = limit;
    do {
        z80::instruction_step();
    } while (tstates <= limit);
    run_limit = INT32_MIN;
}

void chain_step() {
    const int32_t limit = tstates;
    run_limit = limit;
    do {
        z80::run_threaded();  // back after an opcode that costs nothing, as in the frame loop
    } while (tstates <= limit);
    run_limit = INT32_MIN;
}

// Runs the code both ways from the same start (after `adjust`) and compares.
void check_both_ways(
    const std::vector<uint8_t>& code, void (*adjust)() = [] {}) {
    for (uint32_t seed = 0; seed < 3; ++seed) {
        set_up(code, seed);
        adjust();
        step_by_step();
        const Outcome table_way = outcome();
        set_up(code, seed);
        adjust();
        chain_step();
        expect_same(table_way, outcome());
    }
    single_step = 0;
}

TEST(Dispatch, EveryUnprefixedOpcodeMatchesItsTableHandler) {
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(op);
        check_both_ways({static_cast<uint8_t>(op), 0x34, 0x12, 0x56});
    }
}

TEST(Dispatch, EveryCbOpcodeMatchesItsTableHandler) {
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(op);
        check_both_ways({0xCB, static_cast<uint8_t>(op), 0x00});
    }
}

TEST(Dispatch, EveryEdOpcodeMatchesItsTableHandler) {
    // BC as the start makes it, then 3 (a short count, an odd port) and 0x20FE (a long count, the
    // ULA's port) for the block and I/O instructions.
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(op);
        check_both_ways({0xED, static_cast<uint8_t>(op), 0x34, 0x12});
        check_both_ways({0xED, static_cast<uint8_t>(op), 0x34, 0x12}, [] { regs.bc = 0x0003; });
        check_both_ways({0xED, static_cast<uint8_t>(op), 0x34, 0x12}, [] { regs.bc = 0x20FE; });
    }
}

TEST(Dispatch, EveryIndexOpcodeMatchesItsTableHandler) {
    for (uint8_t prefix : {0xDD, 0xFD})
        for (int op = 0; op < 256; ++op) {
            SCOPED_TRACE(testing::Message() << "prefix " << int{prefix} << " opcode " << op);
            check_both_ways({prefix, static_cast<uint8_t>(op), 0x05, 0x9A, 0x12});
            // DD CB d op and FD CB d op
            check_both_ways({prefix, 0xCB, 0xFB, static_cast<uint8_t>(op)});
        }
}

}  // namespace
