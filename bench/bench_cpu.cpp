// Throughput of the processor core on a CPU-heavy loop in RAM (Pentagon model, so no contention),
// and the same loop on libz80ex for comparison. Both report emulated T-states per second: the same
// program with the same timings, so their ratio is also the ratio of instructions run.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/step.h"
#include "core/z80.h"
#include "machine/memory.h"
#include "machine/models.h"

#ifdef QORVAN_HAVE_Z80EX
#include "bench/bench_z80ex.h"
#endif

namespace {

// A loop of loads, arithmetic, logic, rotates, stack, indexed and bit instructions, a conditional
// jump, DJNZ and an LDIR, restarting from 0x8000.
const uint8_t workload[] = {
    0x21, 0x00, 0x90,        // 8000 LD HL,9000
    0x11, 0x00, 0xA0,        // 8003 LD DE,A000
    0xDD, 0x21, 0x00, 0xC0,  // 8006 LD IX,C000
    0x06, 0x00,              // 800A LD B,0
    0x7E,                    // 800C loop: LD A,(HL)
    0x81,                    // ADD A,C
    0xAB,                    // XOR E
    0x12,                    // LD (DE),A
    0x23,                    // INC HL
    0x13,                    // INC DE
    0x07,                    // RLCA
    0xE6, 0x7F,              // AND 7F
    0xFE, 0x40,              // CP 40
    0x30, 0x01,              // JR NC,+1
    0x0C,                    // INC C
    0xC5,                    // PUSH BC
    0xC1,                    // POP BC
    0xDD, 0x7E, 0x05,        // LD A,(IX+5)
    0xDD, 0x23,              // INC IX
    0xCB, 0x3F,              // SRL A
    0xCB, 0x5E,              // BIT 3,(HL)
    0x8F,                    // ADC A,A
    0xED, 0x52,              // SBC HL,DE
    0x19,                    // ADD HL,DE
    0x10, 0xE0,              // DJNZ loop
    0x21, 0x00, 0x90,        // LD HL,9000
    0x11, 0x00, 0xB0,        // LD DE,B000
    0x01, 0x40, 0x00,        // LD BC,0040
    0xED, 0xB0,              // LDIR
    0xC3, 0x00, 0x80,        // JP 8000
};

void load_workload(uint8_t* memory) { std::memcpy(memory + 0x8000, workload, sizeof workload); }

void BM_QorvanCore(benchmark::State& state) {
    machine_reset(spectrum, MODEL_PENTAGON);
    std::memset(spectrum.memory.ram, 0, sizeof spectrum.memory.ram);
    load_workload(spectrum.memory.ram);
    spectrum.cpu.regs.pc = 0x8000;
    spectrum.cpu.regs.sp = 0xF000;
    int64_t run = 0;
    // The heap in use before and after: the processor must not allocate while it runs.
    const size_t heap_before = mallinfo2().uordblks;
    for (auto _ : state) {
        // One frame of instructions as the frame loop runs them, a scanline's span at a time,
        // without the scanline and frame-end work.
        spectrum.cpu.tstates = 0;
        while (spectrum.cpu.tstates <= spectrum.cpu.frame_tstates) {
            spectrum.cpu.run_limit =
                std::min(spectrum.cpu.tstates + spectrum.cpu.line_tstates - 1, spectrum.cpu.frame_tstates);
            z80::run_threaded();
        }
        spectrum.cpu.run_limit = INT32_MIN;
        run += spectrum.cpu.tstates;
    }
    state.counters["heap_growth_bytes"] = static_cast<double>(mallinfo2().uordblks - heap_before);
    state.counters["tstates_per_second"] =
        benchmark::Counter(static_cast<double>(run), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QorvanCore);

// One instruction (or a short sequence) repeated from 0x8000 to 0xEFFF on the 48K's memory and
// contention, run as the frame loop runs it. Each repetition depends on the one before through the
// registers it reads and writes, so the figure is the time from one instruction to the next along
// that dependency, not a throughput: it shows which handlers wait on what. HL points at 0x9000 and
// IX at 0xF800 (uncontended; past the code, which RL (IX+d) would otherwise rewrite), DE at 0x6000
// and IY at 0x7000 (contended), SP at 0xFF00 (past the code, so that a push writes none of it).
void BM_InstructionChain(benchmark::State& state, const std::vector<uint8_t>& code, int instructions) {
    machine_reset(spectrum, MODEL_48K);
    std::memset(spectrum.memory.ram, 0, sizeof spectrum.memory.ram);
    const uint32_t copies = 0x7000 / static_cast<uint32_t>(code.size());
    for (uint32_t i = 0; i < copies; ++i)
        std::memcpy(spectrum.memory.ram + 0x8000 + i * code.size(), code.data(), code.size());
    const uint32_t end = 0x8000 + copies * static_cast<uint32_t>(code.size());
    auto restart = [] {
        spectrum.cpu.regs.pc = 0x8000;
        spectrum.cpu.regs.sp = 0xFF00;
        spectrum.cpu.regs.hl = 0x9000;
        spectrum.cpu.regs.de = 0x6000;
        spectrum.cpu.regs.ix = 0xF800;
        spectrum.cpu.regs.iy = 0x7000;
        spectrum.cpu.regs.bc = 0x1234;
    };
    restart();
    // The bytes of the sequence run, counted as PC moves on; the chain runs a scanline's span at a
    // time, as in the frame loop, and starts again at the sequence's start once PC is past its end.
    int64_t bytes = 0;
    for (auto _ : state) {
        spectrum.cpu.tstates = 0;
        while (spectrum.cpu.tstates <= spectrum.cpu.frame_tstates) {
            const uint32_t from = spectrum.cpu.regs.pc;
            spectrum.cpu.run_limit =
                std::min(spectrum.cpu.tstates + spectrum.cpu.line_tstates - 1, spectrum.cpu.frame_tstates);
            z80::run_threaded();
            bytes += spectrum.cpu.regs.pc - from;
            if (spectrum.cpu.regs.pc >= end) {
                bytes -= spectrum.cpu.regs.pc - end;
                restart();
            }
        }
        spectrum.cpu.run_limit = INT32_MIN;
    }
    const double run = static_cast<double>(bytes) / static_cast<double>(code.size()) * instructions;
    state.counters["instructions_per_second"] = benchmark::Counter(run, benchmark::Counter::kIsRate);
    state.counters["ns_per_instruction"] =
        benchmark::Counter(run, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The cases: instructions of the machine benchmark's program (bench_machine.cpp), each on its own.
struct ChainCase {
    const char* name;
    std::vector<uint8_t> code;
    int instructions;  // in the code
};
const ChainCase chain_cases[] = {
    {"nop", {0x00}, 1},
    {"ld_a_hl", {0x7E}, 1},
    {"ld_de_a", {0x12}, 1},
    {"add_a_c", {0x81}, 1},
    {"xor_e", {0xAB}, 1},
    {"adc_a_a", {0x8F}, 1},
    {"inc_a", {0x3C}, 1},
    {"inc_hl", {0x23}, 1},
    {"daa", {0x27}, 1},
    {"push_pop_bc", {0xC5, 0xC1}, 2},
    {"exx", {0xD9}, 1},
    {"ld_a_ix_d", {0xDD, 0x7E, 0x05}, 1},
    {"ld_iy_d_a", {0xFD, 0x77, 0x03}, 1},
    {"bit_3_hl", {0xCB, 0x5E}, 1},
    {"rl_ix_d", {0xDD, 0xCB, 0x02, 0x16}, 1},
    {"neg", {0xED, 0x44}, 1},
    {"sbc_hl_de", {0xED, 0x52}, 1},
};
const bool chain_cases_registered = [] {
    for (const ChainCase& c : chain_cases)
        benchmark::RegisterBenchmark((std::string("BM_InstructionChain/") + c.name).c_str(),
                                     BM_InstructionChain, c.code, c.instructions)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

#ifdef QORVAN_HAVE_Z80EX
using bench::ex_memory;

void BM_Z80ex(benchmark::State& state) {
    std::memset(ex_memory, 0, sizeof ex_memory);
    load_workload(ex_memory);
    Z80EX_CONTEXT* cpu = bench::flat_z80ex();
    z80ex_set_reg(cpu, regPC, 0x8000);
    z80ex_set_reg(cpu, regSP, 0xF000);
    int64_t run = 0;
    const int32_t frame = 71760;
    for (auto _ : state) {
        int32_t t = 0;
        while (t <= frame) t += z80ex_step(cpu);
        run += t;
    }
    state.counters["tstates_per_second"] =
        benchmark::Counter(static_cast<double>(run), benchmark::Counter::kIsRate);
    z80ex_destroy(cpu);
}
BENCHMARK(BM_Z80ex);
#endif

}  // namespace
