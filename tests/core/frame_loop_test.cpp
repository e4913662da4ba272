// The frame loop: instruction counts per frame, the dropped overrun, the scanline ticks and when they
// come, HALT, and interrupt acceptance in the three modes.
#include <cstring>

#include "core/cpu_settings.h"
#include "core_test_util.h"
#include "machine/frame.h"
#include "machine/ports.h"
#include "pc/pc.h"
#include "tape/tape.h"
#include "tests/support/test_host.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"

namespace {

using namespace core_test;

// run_frame ends in the frame-end work, which needs the emulated PC behind it.
// On the shared fresh machine, whose host never delivers input and keeps no time of its own.
class FrameLoop : public FreshMachineTest {
   protected:
    // Fresh machine of the model with code at 0x8000 (the rest of RAM is NOPs) and interrupts off.
    static void start(int model, std::initializer_list<uint8_t> code) {
        bare_machine(model);
        poke(CODE, code);
        spectrum.cpu.regs.pc = CODE;
        spectrum.cpu.regs.sp = 0xF000;
        std::memset(spectrum.ula.border_colours, 0, sizeof spectrum.ula.border_colours);
    }

    static uint32_t stacked_word() {
        return spectrum.memory.ram[spectrum.cpu.regs.sp] |
               (spectrum.memory.ram[(spectrum.cpu.regs.sp + 1) & 0xFFFF] << 8);
    }
};

// An instruction that would start at the frame's length or later belongs to the next frame, and the
// T-states the last one ran past the end are carried into it. (Until this rule the loop ran an
// instruction starting at the frame's length too and dropped the overrun.)
TEST_F(FrameLoop, NopFrameOn48kStartsNoInstructionAtTheFrameLengthAndCarriesTheOverrun) {
    struct {
        int32_t start;
        uint32_t nops;
        int32_t carried;
    } cases[] = {{0, 17472, 0}, {1, 17472, 1}, {3, 17472, 3}, {4, 17471, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        start(MODEL_48K, {});
        spectrum.ula.border_colour = 0x04040404;
        spectrum.cpu.tstates = c.start;
        EXPECT_EQ(run_frame(), 1);
        EXPECT_EQ(spectrum.cpu.regs.r, c.nops);  // the last NOP starts at 69884 at the latest
        EXPECT_EQ(spectrum.cpu.regs.pc, CODE + c.nops);
        EXPECT_EQ(spectrum.cpu.tstates, c.carried);  // no interrupt with IFF1 clear
        // Ticks 1.. with no gap: every border line from the first sampled.
        EXPECT_EQ(spectrum.ula.border_colours[0], 0u);
        for (int i = 1; i <= 310; ++i) ASSERT_EQ(spectrum.ula.border_colours[i], 0x04040404u) << i;
    }

    // The same frame with interrupts on: the acceptance follows the carried T-states, and its
    // acknowledge counts in R. (The request that the first frame's end held for IFF1 clear belongs
    // to the registers replaced here.)
    start(MODEL_48K, {});
    spectrum.cpu.tstates = 2;
    spectrum.cpu.regs.iff1 = spectrum.cpu.regs.iff2 = 1;
    spectrum.cpu.regs.im = 1;
    run_frame();
    EXPECT_EQ(spectrum.cpu.tstates, 2 + 13);
    EXPECT_EQ(spectrum.cpu.regs.r, 17472u + 1);
    EXPECT_EQ(spectrum.cpu.regs.pc, 0x0038u);
    EXPECT_EQ(stacked_word(), CODE + 17472);
    EXPECT_EQ(spectrum.cpu.regs.iff1, 0u);
}

TEST_F(FrameLoop, AnInstructionEndingOnALineBoundaryDelaysItsTick) {
    // Pentagon: the first line has 40 T-states behind it; 46 NOPs end exactly on the boundary, so the
    // tick waits for the OUT that follows and already sees its colour. 47 NOPs cross the boundary.
    struct {
        int nops;
        uint32_t first_tick, second_tick;
    } cases[] = {{46, 0x02020202, 0x02020202}, {47, 0x01010101, 0x02020202}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nops);
        start(MODEL_PENTAGON, {});
        poke(CODE + c.nops, {0xD3, 0xFE});  // OUT (FE),A
        spectrum.cpu.regs.af = 0x0200;
        spectrum.ula.border_colour = 0x01010101;
        run_frame();
        EXPECT_EQ(spectrum.ula.border_colours[1 + spectrum.ula.border_line_offset], c.first_tick);
        EXPECT_EQ(spectrum.ula.border_colours[2 + spectrum.ula.border_line_offset], c.second_tick);
    }
}

TEST_F(FrameLoop, TheTicksComeAtFixedTStatesOfTheFrame) {
    // 48K: LD B,0; INC BC; NOPs; OUT (FE),A with A = 0x10, which flips the beeper bit; a tick after
    // it clears the bit. The lines are counted from the frame's start (the T-states carried in
    // count), so the 312th tick is due at 69880: an OUT that ends past it is followed by the tick,
    // an OUT that starts past it is not. (The lines were once counted from each frame's first
    // instruction, whatever had been carried in.)
    struct {
        int32_t start;
        int nops;
        int beeper_after;
        uint32_t nops_after;  // the NOPs that follow the OUT before the frame's end
    } cases[] = {{12, 17464, 1, 0}, {8, 17463, 0, 1}, {0, 17465, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        start(MODEL_48K, {0x06, 0x00, 0x03});
        poke(CODE + 3 + c.nops, {0xD3, 0xFE});
        spectrum.cpu.regs.af = 0x1000;
        spectrum.ula.beeper_toggled = 0;
        spectrum.cpu.tstates = c.start;
        run_frame();
        EXPECT_EQ(spectrum.cpu.regs.pc, CODE + 3 + c.nops + 2 + c.nops_after);
        EXPECT_EQ(spectrum.ula.beeper_toggled, c.beeper_after);
    }
}

TEST_F(FrameLoop, TheSaveTrapRunsBeforeTheFetchAndTheLoopGoesOnAtItsPc) {
    // 48K, so the BASIC ROM is paged in. A block too long for a tape file makes the save trap return
    // at once through the stack (to 0x8000) without a dialog; the instruction that runs next is the
    // NOP there, not the ROM byte at the trap.
    start(MODEL_48K, {0x00});
    memory_tables.rom_slot1[TAPE_SAVE_TRAP] = 0x3E;  // LD A,n: would change A if it ran
    spectrum.cpu.regs.pc = TAPE_SAVE_TRAP;
    spectrum.cpu.regs.af = 0x1200;
    spectrum.cpu.regs.de = 0xFFFF;
    spectrum.cpu.regs.sp = 0x9000;
    poke(0x9000, {0x00, 0x80});
    z80::instruction_step();
    EXPECT_EQ(spectrum.cpu.regs.pc, CODE + 1);
    EXPECT_EQ(spectrum.cpu.regs.sp, 0x9002u);
    EXPECT_EQ(spectrum.cpu.regs.af >> 8, 0x12u);
    EXPECT_EQ(spectrum.cpu.tstates, 4);
    frontend.ui.message_frames = 0;  // the trap's status message is not left for the tests that follow
}

// The frame loop's own instructions take the save trap the moment PC reaches it, from a jump in RAM.
TEST_F(FrameLoop, TheSaveTrapIsTakenWhenAJumpReachesIt) {
    start(MODEL_48K, {0xC3, 0xD0, 0x04, 0x76});      // JP 04D0; HALT (where the trap returns)
    memory_tables.rom_slot1[TAPE_SAVE_TRAP] = 0x3E;  // LD A,n: would change A if it ran
    spectrum.cpu.regs.iff1 = spectrum.cpu.regs.iff2 = 1;
    spectrum.cpu.regs.af = 0x1200;
    spectrum.cpu.regs.de = 0xFFFF;  // too long a block: the trap returns at once through the stack
    spectrum.cpu.regs.sp = 0x9000;
    poke(0x9000, {0x03, 0x80});
    run_frame();
    // The trap's return took the word at 0x9000, and the frame's interrupt stacked HALT's return.
    EXPECT_EQ(spectrum.cpu.regs.pc, 0x0038u);
    EXPECT_EQ(spectrum.cpu.regs.sp, 0x9000u);
    EXPECT_EQ(stacked_word(), CODE + 4);
    EXPECT_EQ(spectrum.cpu.regs.af >> 8, 0x12u);
    frontend.ui.message_frames = 0;
}

Z80Regs debugger_saw;
int debugger_entries = 0;

// DD 64 and DD 65 stop in the debugger at the next instruction, within the scanline they run in,
// when the breakpoints are switched on; off (the default) the program runs on through them.
TEST_F(FrameLoop, TheDebuggersStopComesAtTheNextInstructionWithTheSwitchOn) {
    for (int on : {1, 0})
        for (uint8_t op : {0x64, 0x65}) {
            SCOPED_TRACE(std::to_string(op) + (on ? " with breakpoints" : " without"));
            start(MODEL_PENTAGON, {0x00, 0xDD, op, 0x00, 0x76});
            spectrum.cpu.regs.iff1 = spectrum.cpu.regs.iff2 = 1;
            cpu_settings.dd_breakpoints = on != 0;
            struct Debugger : BusOverride {
                void debugger_enter(Z80Regs& r) override {
                    debugger_saw = r;
                    ++debugger_entries;
                    spectrum.cpu.single_step = 0;  // and go on
                }
            };
            debugger_entries = 0;
            {
                Debugger debugger;
                run_frame();
            }
            cpu_settings.dd_breakpoints = false;
            EXPECT_EQ(debugger_entries, on);
            if (on) {
                EXPECT_EQ(debugger_saw.pc, CODE + 3);
            }
            EXPECT_EQ(stacked_word(), CODE + 5);  // then on to the HALT
        }
}

// Memory full of an undefined ED pair, of DD prefixes or of FD before NOP ends its frame like NOPs:
// the undefined pair is two NOPs (8 T-states, R + 2), a prefix before an opcode without an index
// meaning an instruction of one fetch (4 T-states, R + 1). (These once cost nothing: ED 00 memory
// never ended its frame, and a prefix added no T-states and 2 to R.)
TEST_F(FrameLoop, MemoryFullOfUndefinedOpcodesEndsItsFrame) {
    struct {
        const char* name;
        std::vector<uint8_t> pattern;
    } cases[] = {{"ED 00", {0xED, 0x00}}, {"ED FF", {0xED, 0xFF}}, {"DD", {0xDD}}, {"FD 00", {0xFD, 0x00}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(MODEL_PENTAGON, {});
        for (uint32_t a = CODE; a < 0x10000; ++a)
            spectrum.memory.ram[a] = c.pattern[(a - CODE) % c.pattern.size()];
        EXPECT_EQ(run_frame(), 1);
        // 71680 T-states of 4 per opcode fetch.
        EXPECT_EQ(spectrum.cpu.regs.pc, CODE + 17920);
        EXPECT_EQ(spectrum.cpu.regs.r, 17920u);
        EXPECT_EQ(spectrum.cpu.tstates, 0);
    }
}

// HALT makes NOPs at its own address until the interrupt: each 4 T-states and one count in R. The
// last starts before the frame's end, so the interrupt comes 0 to 3 T-states after it, by where
// the HALT began within 4 T-states. (HALT once skipped to the frame's end and set IFF1.)
TEST_F(FrameLoop, HaltMakesNopsUntilTheInterruptAndItReturnsPastIt) {
    for (int32_t phase : {0, 1, 2, 3}) {
        SCOPED_TRACE(phase);
        start(MODEL_PENTAGON, {0x00, 0x76});
        spectrum.cpu.regs.im = 1;
        spectrum.cpu.regs.iff1 = spectrum.cpu.regs.iff2 = 1;
        spectrum.cpu.tstates = phase;
        spectrum.ula.border_colour = 0x05050505;
        run_frame();
        // NOP at phase, HALT at phase + 4, its NOPs from phase + 8 while they start before 71680.
        const uint32_t halt_nops = static_cast<uint32_t>((71680 - (phase + 8) + 3) / 4);
        const int32_t overrun = phase + 8 + 4 * static_cast<int32_t>(halt_nops) - 71680;
        EXPECT_EQ(overrun, phase);
        EXPECT_EQ(spectrum.cpu.regs.r, 2 + halt_nops + 1);  // and the interrupt's acknowledge
        EXPECT_EQ(spectrum.cpu.regs.halted, 0u);
        EXPECT_EQ(spectrum.cpu.regs.iff1, 0u);
        EXPECT_EQ(spectrum.cpu.regs.pc, 0x0038u);
        EXPECT_EQ(stacked_word(), CODE + 2);
        EXPECT_EQ(spectrum.cpu.tstates, overrun + 13);
        for (int i = 1; i <= 310; ++i)
            ASSERT_EQ(spectrum.ula.border_colours[i], 0x05050505u) << i;  // the lines passed
    }
}

// The NOPs a halted processor makes are fetched from HALT's address, contended there as the ULA
// contends it: a HALT in contended memory over a frame makes as many NOPs as the frame loop makes
// one dispatch at a time, in the same T-states.
TEST_F(FrameLoop, HaltNopsInContendedMemoryAsOneDispatchEach) {
    for (uint32_t at : {0x6000u, 0x8000u}) {
        SCOPED_TRACE(at);
        int32_t end_t[2];
        uint32_t end_r[2];
        for (int way = 0; way < 2; ++way) {
            start(MODEL_48K, {});
            spectrum.memory.ram[at] = 0x76;
            spectrum.cpu.regs.pc = at;
            spectrum.cpu.tstates = 14000;
            if (way == 0) {
                spectrum.cpu.run_limit = 60000;
                z80::instruction_step();
                spectrum.cpu.run_limit = INT32_MIN;
            } else {
                do {
                    z80::instruction_step();
                } while (spectrum.cpu.tstates <= 60000);
            }
            end_t[way] = spectrum.cpu.tstates;
            end_r[way] = spectrum.cpu.regs.r;
            EXPECT_EQ(spectrum.cpu.regs.pc, at);
            EXPECT_EQ(spectrum.cpu.regs.halted, 1u);
        }
        EXPECT_EQ(end_t[0], end_t[1]);
        EXPECT_EQ(end_r[0], end_r[1]);
        if (at == 0x8000) {
            EXPECT_EQ(end_r[0], (60000u - 14000u) / 4 + 1);
        } else {
            EXPECT_LT(end_r[0], (60000u - 14000u) / 4);  // the screen lines' delays
        }
    }
}

// With IFF1 clear HALT waits for ever, as the processor does: the frame's interrupt is not taken.
TEST_F(FrameLoop, HaltWithoutAnAcceptedInterruptStaysHalted) {
    start(MODEL_PENTAGON, {0x76});
    spectrum.cpu.regs.im = 1;
    z80::instruction_step();
    EXPECT_EQ(spectrum.cpu.regs.halted, 1u);
    EXPECT_EQ(spectrum.cpu.regs.pc, CODE);
    EXPECT_EQ(spectrum.cpu.regs.iff1, 0u);
    EXPECT_EQ(spectrum.cpu.tstates, 4);
    z80::instruction_step();  // a NOP at the HALT
    EXPECT_EQ(spectrum.cpu.tstates, 8);
    EXPECT_EQ(spectrum.cpu.regs.r, 2u);
    z80_interrupt(INT_NONE);
    z80_interrupt(255);
    EXPECT_EQ(spectrum.cpu.regs.halted, 1u);
    EXPECT_EQ(spectrum.cpu.regs.pc, CODE);
    run_frame();
    EXPECT_EQ(spectrum.cpu.regs.halted, 1u);
    EXPECT_EQ(spectrum.cpu.regs.pc, CODE);
    EXPECT_EQ(spectrum.cpu.regs.sp, 0xF000u);
}

// The processor takes no interrupt straight after an EI: an EI that ends the frame lets one more
// instruction run in the next before the interrupt, which is still held then. (Until this rule
// the interrupt came in straight after such an EI.)
TEST_F(FrameLoop, EiAsTheLastInstructionLetsOneMoreInstructionRunFirst) {
    start(MODEL_48K, {});
    spectrum.memory.ram[CODE + 17471] = 0xFB;  // starts at T-state 69884 and ends the frame
    spectrum.cpu.regs.im = 1;
    memory_tables.rom_slot1[0x0038] = 0x76;  // the interrupt routine: HALT, for ever with IFF1 clear
    run_frame();
    EXPECT_EQ(spectrum.cpu.regs.iff1, 1u);
    EXPECT_EQ(spectrum.cpu.tstates, 0);
    run_frame();  // the NOP after the EI, then the interrupt
    EXPECT_EQ(stacked_word(), CODE + 17473);
    EXPECT_EQ(spectrum.cpu.regs.iff1, 0u);
}

// A program synchronised by HALT and IM 2 on the 48K, all in uncontended memory. Frame 0 sets up
// (IM 2; LD A,90; LD I,A; EI), spends 0, 5, 6 or 7 T-states more, and halts: the HALT's NOPs end
// the frame 0 to 3 T-states past its end, where the interrupt comes. The handler at 0xA000 stores
// R (LD A,R), the interrupted PC (POP HL) and the loop count DE, then counts DE up in a loop of
// INC DE (6 T) and JR (12 T) from 101 T-states after the interrupt until the next one, which
// comes after the instruction running at the next frame's end. Expected values from the rules:
//   frame 0: 28 + p T-states before the HALT, its NOPs from 32 + p while they start before
//            69888; R counts 7 fetches, the prefix's, the NOPs' and the acknowledge's.
//   frame 1: the loop from 101 + overrun: with overrun 0 the INC DE starting at 69887 ends the
//            frame (5 T-states past it, PC then on the JR, 3878 counted); with overrun 1 the JR
//            ending at 69888 exactly (on the INC, 3877 counted), with 2 and 3 a JR ending 1 and 2
//            past it.
TEST_F(FrameLoop, HaltAndIm2SynchronisedProgramSeesTheFramesEdges) {
    struct Case {
        std::vector<uint8_t> before_halt;
        int32_t halt_overrun;
        uint8_t r;
        uint32_t interrupted_pc;
        uint32_t count;
    } cases[] = {
        {{}, 0, 0x17, 0xA012, 3878},
        {{0xD8}, 1, 0x16, 0xA011, 3877},        // RET C not taken: 5 T-states
        {{0x23}, 2, 0x16, 0xA011, 3877},        // INC HL: 6
        {{0x3E, 0x00}, 3, 0x16, 0xA011, 3877},  // LD A,0: 7
    };
    constexpr uint32_t RESULT = 0xB000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.halt_overrun);
        start(MODEL_48K, {0xED, 0x5E, 0x3E, 0x90, 0xED, 0x47, 0xFB});
        const uint32_t halt_at = CODE + 7 + static_cast<uint32_t>(c.before_halt.size());
        for (size_t k = 0; k < c.before_halt.size(); ++k)
            spectrum.memory.ram[CODE + 7 + k] = c.before_halt[k];
        spectrum.memory.ram[halt_at] = 0x76;
        poke(0x90FF, {0x00, 0xA0});
        poke(0xA000, {0xED, 0x5F,              // LD A,R
                      0x32, 0x00, 0xB0,        // LD (B000),A
                      0xE1,                    // POP HL
                      0x22, 0x02, 0xB0,        // LD (B002),HL
                      0xED, 0x53, 0x04, 0xB0,  // LD (B004),DE
                      0x11, 0x00, 0x00,        // LD DE,0
                      0xFB,                    // EI
                      0x13,                    // INC DE
                      0x18, 0xFD});            // JR to the INC
        run_frame();
        EXPECT_EQ(spectrum.cpu.tstates, c.halt_overrun + 19);  // the interrupt taken after the last NOP
        run_frame();
        EXPECT_EQ(spectrum.memory.ram[RESULT],
                  0x42);  // (17471 fetches of frame 0 + 1 + 2) & 0x7F, whatever the phase
        EXPECT_EQ(spectrum.memory.ram[RESULT + 2] | (spectrum.memory.ram[RESULT + 3] << 8), halt_at + 1);
        run_frame();
        EXPECT_EQ(spectrum.memory.ram[RESULT], c.r);
        EXPECT_EQ(spectrum.memory.ram[RESULT + 2] | (spectrum.memory.ram[RESULT + 3] << 8), c.interrupted_pc);
        EXPECT_EQ(spectrum.memory.ram[RESULT + 4] | (spectrum.memory.ram[RESULT + 5] << 8), c.count);
    }
}

// The same program on the 128K and the Pentagon, whose interrupt is held 36 T-states, started as the
// interrupt begins (as a snapshot taken at T-state 0 starts): the first HALT ends at T-state 32,
// still within the interrupt, so the handler first runs in frame 0 (at 51), or before the HALT when
// the instruction before it ends at 33, 34 or 35. In each later frame the loop of 18 T-states counts
// the frame (70,908 T-states on the 128K, 71,680 on the Pentagon: 320 lines of 224), and R, the
// interrupted PC and the count follow the phase at which the loop met the interrupt. The values are
// those Fuse 1.6 gives for the same program (handler entries 1-4).
TEST_F(FrameLoop, HaltAndIm2SynchronisedProgramFromTheInterruptOn128kAndPentagon) {
    struct Seen {
        uint8_t r;
        uint32_t interrupted_pc, count;
    };
    struct Case {
        int model;
        std::vector<uint8_t> before_halt;
        uint32_t first_pc;  // interrupted in frame 0
        Seen frames[3];     // the handler's records in frames 1, 2 and 3
    } cases[] = {
        {MODEL_PENTAGON, {}, 0x8008, {{0x22, 0xA011, 3975}, {0x3E, 0xA011, 3977}, {0x59, 0xA012, 3977}}},
        {MODEL_PENTAGON, {0xD8}, 0x8008, {{0x22, 0xA011, 3975}, {0x3E, 0xA011, 3977}, {0x58, 0xA011, 3976}}},
        {MODEL_PENTAGON, {0x23}, 0x8008, {{0x22, 0xA011, 3975}, {0x3D, 0xA012, 3977}, {0x59, 0xA011, 3977}}},
        {MODEL_PENTAGON,
         {0x3E, 0x00},
         0x8009,
         {{0x22, 0xA011, 3975}, {0x3D, 0xA012, 3977}, {0x59, 0xA011, 3977}}},
        {MODEL_128K, {}, 0x8008, {{0x4C, 0xA011, 3932}, {0x12, 0xA011, 3934}, {0x58, 0xA011, 3934}}},
        {MODEL_128K, {0xD8}, 0x8008, {{0x4C, 0xA011, 3932}, {0x12, 0xA011, 3934}, {0x57, 0xA012, 3934}}},
        {MODEL_128K, {0x23}, 0x8008, {{0x4C, 0xA011, 3932}, {0x12, 0xA011, 3934}, {0x57, 0xA012, 3934}}},
        {MODEL_128K,
         {0x3E, 0x00},
         0x8009,
         {{0x4C, 0xA011, 3932}, {0x12, 0xA011, 3934}, {0x57, 0xA012, 3934}}},
    };
    constexpr uint32_t RESULT = 0xB000;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << c.model << ", " << c.before_halt.size() << " bytes");
        start(c.model, {0xED, 0x5E, 0x3E, 0x90, 0xED, 0x47, 0xFB});  // before the HALT: RET C, INC HL, LD A,0
        for (size_t k = 0; k < c.before_halt.size(); ++k)
            spectrum.memory.ram[CODE + 7 + k] = c.before_halt[k];
        spectrum.memory.ram[CODE + 7 + c.before_halt.size()] = 0x76;
        poke(0x90FF, {0x00, 0xA0});
        poke(0xA000, {0xED, 0x5F, 0x32, 0x00, 0xB0, 0xE1, 0x22, 0x02, 0xB0, 0xED,
                      0x53, 0x04, 0xB0, 0x11, 0x00, 0x00, 0xFB, 0x13, 0x18, 0xFD});  // the handler above
        z80_interrupt(255);  // held: IFF1 is clear until the EI
        run_frame();
        EXPECT_EQ(spectrum.memory.ram[RESULT], 0x0A);
        EXPECT_EQ(spectrum.memory.ram[RESULT + 2] | (spectrum.memory.ram[RESULT + 3] << 8), c.first_pc);
        for (int f = 0; f < 3; ++f) {
            SCOPED_TRACE(f + 1);
            run_frame();
            EXPECT_EQ(spectrum.memory.ram[RESULT], c.frames[f].r);
            EXPECT_EQ(spectrum.memory.ram[RESULT + 2] | (spectrum.memory.ram[RESULT + 3] << 8),
                      c.frames[f].interrupted_pc);
            EXPECT_EQ(spectrum.memory.ram[RESULT + 4] | (spectrum.memory.ram[RESULT + 5] << 8),
                      c.frames[f].count);
        }
    }
}

TEST(InterruptAcceptance, ByModeAndFlipFlop) {
    struct Case {
        const char* name;
        uint32_t iff1, im, halted;
        int request;
        uint32_t pc_after, sp_after;
        int32_t t;
        uint32_t halted_after;
    } cases[] = {
        {"IFF1 clear", 0, 1, 1, 255, 0x8000, 0x9000, 0, 1},
        {"no request", 1, 1, 0, INT_NONE, 0x8000, 0x9000, 0, 0},
        {"IM 1", 1, 1, 0, 255, 0x0038, 0x8FFE, 13, 0},
        {"IM 1 halted", 1, 1, 1, 255, 0x0038, 0x8FFE, 13, 0},
        {"IM 2", 1, 2, 0, 255, 0x1234, 0x8FFE, 19, 0},
        {"IM 0 idle bus", 1, 0, 0, 255, 0x0038, 0x8FFE, 13, 0},
        {"IM 0 RST 0", 1, 0, 0, 0xC7, 0x0000, 0x8FFE, 13, 0},
        {"IM 0 NOP on the bus", 1, 0, 0, 0x00, 0x8000, 0x9000, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bare_machine();
        spectrum.cpu.regs.pc = 0x8000;
        spectrum.cpu.regs.sp = 0x9000;
        spectrum.cpu.regs.iff1 = spectrum.cpu.regs.iff2 = c.iff1;
        spectrum.cpu.regs.im = c.im;
        spectrum.cpu.regs.halted = c.halted;
        spectrum.cpu.regs.i = 0x90;
        spectrum.memory.ram[0x90FF] = 0x34;  // the vector at I * 256 + 255
        spectrum.memory.ram[0x9100] = 0x12;
        const uint32_t r0 = spectrum.cpu.regs.r;
        spectrum.cpu.tstates = 0;
        z80_interrupt(c.request);
        const bool accepted = c.iff1 && c.request != INT_NONE;
        EXPECT_EQ(spectrum.cpu.regs.pc, c.pc_after);
        EXPECT_EQ(spectrum.cpu.regs.sp, c.sp_after);
        EXPECT_EQ(spectrum.cpu.tstates, c.t);
        EXPECT_EQ(spectrum.cpu.regs.halted, c.halted_after);
        EXPECT_EQ(spectrum.cpu.regs.r, r0 + (accepted ? 1 : 0));  // the acknowledge counts as an opcode fetch
        EXPECT_EQ(spectrum.cpu.regs.iff1, accepted ? 0u : c.iff1);
        EXPECT_EQ(spectrum.cpu.regs.iff2, accepted ? 0u : c.iff1);
        if (c.sp_after == 0x8FFE) {
            // The return address: past the HALT when halted, otherwise the next instruction.
            EXPECT_EQ(spectrum.memory.ram[0x8FFE] | (spectrum.memory.ram[0x8FFF] << 8),
                      c.halted ? 0x8001u : 0x8000u);
        }
    }
}

// The non-maskable interrupt is taken whatever IFF1 says: PC (past a HALT) onto the stack and on to
// 0x0066, IFF1 cleared and IFF2 kept, one count in R, 11 T-states: an acknowledge fetch at PC (4,
// contended as a fetch there), one T-state with IR on the bus (contended when I points at contended
// memory), then the two stack writes. On the 48K the first contended T-state is 14335 (delays 6, 5,
// 4, 3, 2, 1, 0, 0 in each 8).
TEST(NonMaskableInterrupt, Effects) {
    struct Case {
        const char* name;
        int model;
        uint32_t pc, sp, i, iff1, iff2, halted;
        int32_t start, t;
        uint32_t stacked;
    } cases[] = {
        {"interrupts on", MODEL_PENTAGON, 0x8000, 0x9000, 0x00, 1, 1, 0, 100, 11, 0x8000},
        {"halted", MODEL_PENTAGON, 0x8000, 0x9000, 0x00, 1, 1, 1, 100, 11, 0x8001},
        {"interrupts off", MODEL_PENTAGON, 0x8000, 0x9000, 0x00, 0, 0, 0, 100, 11, 0x8000},
        {"in an NMI's handler", MODEL_PENTAGON, 0x1234, 0x9000, 0x00, 0, 1, 0, 100, 11, 0x1234},
        {"48K, uncontended", MODEL_48K, 0x8000, 0x9000, 0x00, 1, 1, 0, 14335, 11, 0x8000},
        {"48K, fetch at contended PC", MODEL_48K, 0x4000, 0x9000, 0x00, 1, 1, 0, 14335, 11 + 6, 0x4000},
        {"48K, IR contended", MODEL_48K, 0x8000, 0x9000, 0x40, 1, 1, 0, 14331, 11 + 6, 0x8000},
        {"48K, stack contended", MODEL_48K, 0x8000, 0x4100, 0x00, 1, 1, 0, 14330, 11 + 6 + 5, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bare_machine(c.model);
        spectrum.cpu.regs.pc = c.pc;
        spectrum.cpu.regs.sp = c.sp;
        spectrum.cpu.regs.i = c.i;
        spectrum.cpu.regs.iff1 = c.iff1;
        spectrum.cpu.regs.iff2 = c.iff2;
        spectrum.cpu.regs.halted = c.halted;
        spectrum.cpu.regs.r = 0x7F;
        spectrum.cpu.tstates = c.start;
        z80_nmi();
        EXPECT_EQ(spectrum.cpu.regs.pc, 0x0066u);
        EXPECT_EQ(spectrum.cpu.regs.memptr, 0x0066u);
        EXPECT_EQ(spectrum.cpu.regs.sp, (c.sp - 2) & 0xFFFF);
        EXPECT_EQ(spectrum.memory.ram[(c.sp - 2) & 0xFFFF] | (spectrum.memory.ram[(c.sp - 1) & 0xFFFF] << 8),
                  c.stacked);
        EXPECT_EQ(spectrum.cpu.tstates - c.start, c.t);
        EXPECT_EQ(spectrum.cpu.regs.iff1, 0u);
        EXPECT_EQ(spectrum.cpu.regs.iff2, c.iff2);
        EXPECT_EQ(spectrum.cpu.regs.halted, 0u);
        EXPECT_EQ(spectrum.cpu.regs.r & 0x7F, 0x00u);  // the count wraps within R's low seven bits
    }
}

// RETN at the end of the handler gives the interrupted program back its IFF1, which IFF2 kept.
TEST(NonMaskableInterrupt, RetnRestoresTheFlipFlop) {
    for (uint32_t iff : {0u, 1u}) {
        SCOPED_TRACE(iff);
        bare_machine();
        spectrum.cpu.regs.pc = 0x8000;
        spectrum.cpu.regs.sp = 0x9000;
        spectrum.cpu.regs.iff1 = spectrum.cpu.regs.iff2 = iff;
        z80_nmi();
        EXPECT_EQ(spectrum.cpu.regs.iff1, 0u);
        poke(0xA000, {0xED, 0x45});  // RETN, run from RAM in place of the ROM's handler
        spectrum.cpu.regs.pc = 0xA000;
        z80::instruction_step();
        EXPECT_EQ(spectrum.cpu.regs.pc, 0x8000u);
        EXPECT_EQ(spectrum.cpu.regs.sp, 0x9000u);
        EXPECT_EQ(spectrum.cpu.regs.iff1, iff);
    }
}

TEST(Contention, HandlerAccessesAreContendedAtTheirBusCycles) {
    // 48K: the first contended T-state is 14335, with delays 6, 5, 4, 3, 2, 1, 0, 0. LD A,(nn) fetches
    // its opcode at its start T-state and its operands 4 and 7 T-states later, and reads at 10; a NOP
    // fetched from 0x4000 is contended at its start T-state. All of 0x4000-0x7FFF is contended.
    struct {
        uint32_t code_at;
        std::vector<uint8_t> code;
        int32_t start;
        int32_t end;
    } cases[] = {
        {0x8000, {0x3A, 0x00, 0x40}, 14325, 14344},  // read at 14335: +6
        {0x8000, {0x3A, 0x00, 0x40}, 14328, 14344},  // read at 14338: +3
        {0x8000, {0x3A, 0x00, 0x40}, 14331, 14344},  // read at 14341: uncontended position
        {0x8000, {0x3A, 0x00, 0x40}, 14324, 14337},  // read at 14334: before the first
        {0x8000, {0x3A, 0x00, 0x7F}, 14325, 14344},  // 0x7F00 is contended as well
        {0x8000, {0x3A, 0x00, 0x80}, 14325, 14338},  // 0x8000 is never contended
        {0x4000, {0x00}, 14335, 14345},
        {0x4000, {0x00}, 14334, 14338},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        bare_machine(MODEL_48K);
        for (size_t k = 0; k < c.code.size(); ++k) spectrum.memory.ram[c.code_at + k] = c.code[k];
        spectrum.cpu.regs.pc = c.code_at;
        spectrum.cpu.tstates = c.start;
        z80::instruction_step();
        EXPECT_EQ(spectrum.cpu.tstates, c.end);
    }
}

}  // namespace
