// The block copies of the whole 48K machine: a program that clears the screen as CLS does (LDIR
// over contended memory, racing the beam), copies 8 KB of uncontended memory and moves the screen
// down by a byte with LDDR, again and again with interrupts off. Reports the emulated T-states per
// second of this benchmark's time; a figure to compare builds by, never a verdict.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_support.h"
#include "core/z80.h"
#include "machine/memory.h"
#include "machine/models.h"

namespace {

constexpr uint32_t PROGRAM_AT = 0x8000;

const uint8_t program[] = {
    0xF3,              // 8000 DI
    0x21, 0x00, 0x40,  // 8001 loop: LD HL,4000
    0x11, 0x01, 0x40,  // 8004 LD DE,4001
    0x01, 0xFF, 0x1A,  // 8007 LD BC,1AFF
    0x75,              // 800A LD (HL),L
    0xED, 0xB0,        // 800B LDIR
    0x21, 0x00, 0x90,  // 800D LD HL,9000
    0x11, 0x00, 0xA0,  // 8010 LD DE,A000
    0x01, 0x00, 0x20,  // 8013 LD BC,2000
    0xED, 0xB0,        // 8016 LDIR
    0x21, 0xFE, 0x5A,  // 8018 LD HL,5AFE
    0x11, 0xFF, 0x5A,  // 801B LD DE,5AFF
    0x01, 0xFF, 0x1A,  // 801E LD BC,1AFF
    0xED, 0xB8,        // 8021 LDDR
    0x18, 0xDC,        // 8023 JR loop
};

constexpr int FRAMES_PER_ITERATION = 10;

void BM_BlockCopies48K(benchmark::State& state) {
    static const bool booted = bench::boot_48k("/tmp/qorvan-bench-block-XXXXXX", 50);
    if (!bench::booted_or_skip(state, booted)) return;
    machine_reset(spectrum, MODEL_48K);
    for (size_t i = 0; i < sizeof program; ++i) spectrum.memory.ram[PROGRAM_AT + i] = program[i];
    spectrum.cpu.regs.pc = PROGRAM_AT;
    spectrum.cpu.regs.iff1 = spectrum.cpu.regs.iff2 = 0;
    double emulated = 0;
    for (auto _ : state) {
        for (int i = 0; i < FRAMES_PER_ITERATION; ++i) {
            emulated += spectrum.cpu.frame_tstates;
            spectrum.cpu.emulator_running = 1;
            run_frame();
        }
    }
    state.counters["tstates_per_second"] = benchmark::Counter(emulated, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlockCopies48K)->Unit(benchmark::kMillisecond);

}  // namespace
