// The cost of the tape signal: whole frames (frame-end work included) of the booted 48K machine
// with the tape stopped and with a turbo block playing, running one of three programs:
//   reads_ear:1  a loader's edge loop that reads port 0xFE without a pause; the tape changes the
//                loop's path, as it does a loader's, so the emulated program does other work;
//   reads_ear:2  a loop that reads port 0xFE as often and folds the EAR bit into a register on the
//                same path whatever its level: the same instructions playing or not, so the
//                difference is the emulator's own cost of the signal (reads, edges, their sound);
//   reads_ear:0  the edge loop without the read (the tape's cost when nothing listens).
// Each reports the emulated instructions per frame and per second: compare frames of equal work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "bench/bench_support.h"
#include "core/z80.h"
#include "machine/memory.h"
#include "tape/tape_deck.h"

namespace {

// IN A,(0xFE); XOR C; AND 0x40; JR Z,loop; LD C,A... : an edge loop that never leaves.
const uint8_t reader[] = {0xDB, 0xFE, 0xA9, 0xE6, 0x40, 0x28, 0xF9, 0x79, 0x2F, 0x4F, 0x18, 0xF4};
// The same loop with LD A,0xFE for the port read: a program whose path the tape cannot change.
const uint8_t busy[] = {0x3E, 0xFE, 0xA9, 0xE6, 0x40, 0x28, 0xF9, 0x79, 0x2F, 0x4F, 0x18, 0xF4};
// IN A,(0xFE); AND 0x40; XOR C; LD C,A; JR loop: every read, one path.
const uint8_t one_path[] = {0xDB, 0xFE, 0xE6, 0x40, 0xA9, 0x4F, 0x18, 0xF8};

// A loop of 65535 turbo blocks of 2 KB: a tape that plays for as long as any benchmark runs.
std::string long_tape() {
    std::string t("ZXTape!\x1A\x01\x14", 10);
    t += std::string("\x24\xFF\xFF", 3);
    const uint16_t fields[] = {1800, 450, 500, 500, 1000, 400};
    t.push_back('\x11');
    for (uint16_t f : fields) t += std::string{static_cast<char>(f & 0xFF), static_cast<char>(f >> 8)};
    t += std::string("\x08\x00\x00\x00\x08\x00", 6);  // 8 bits, no pause, 2048 bytes
    for (int i = 0; i < 2048; ++i) t.push_back(static_cast<char>(i * 97 + 13));
    t.push_back('\x25');
    return t;
}

void BM_FrameWithTape(benchmark::State& state) {
    static const bool booted = bench::boot_48k("/tmp/qorvan-bench-tape-XXXXXX", 100);
    if (!bench::booted_or_skip(state, booted)) return;
    const bool playing = state.range(0) != 0;
    const std::string tape = long_tape();
    tape_deck_load(spectrum.tape_deck, std::span(reinterpret_cast<const uint8_t*>(tape.data()), tape.size()));
    frontend.settings.accelerate_loading = false;  // every frame drawn in both cases
    const int64_t program = state.range(1);
    if (program == 2) {
        std::memcpy(spectrum.memory.ram + 0x8000, one_path, sizeof one_path);
    } else {
        std::memcpy(spectrum.memory.ram + 0x8000, program ? reader : busy, sizeof reader);
    }
    spectrum.cpu.regs.pc = 0x8000;
    spectrum.cpu.regs.iff1 = spectrum.cpu.regs.iff2 = 0;
    if (playing) {
        tape_deck_play(spectrum.tape_deck, spectrum.tape_deck.frame_start, spectrum.model);
    } else {
        spectrum.tape_deck.auto_armed = false;  // the loop would start it
    }
    const uint32_t r0 = spectrum.cpu.regs.r;
    for (auto _ : state) run_frame();
    const double instructions = static_cast<double>(spectrum.cpu.regs.r - r0);
    state.counters["instructions_per_frame"] = instructions / static_cast<double>(state.iterations());
    state.counters["instructions_per_second"] = benchmark::Counter(instructions, benchmark::Counter::kIsRate);
    if (playing && !spectrum.tape_deck.playing) state.SkipWithError("the tape stopped");
    state.counters["edges_per_frame"] = benchmark::Counter(static_cast<double>(spectrum.tape_deck.edges) /
                                                           static_cast<double>(state.iterations()));
    tape_deck_clear(spectrum.tape_deck);
}
BENCHMARK(BM_FrameWithTape)->ArgsProduct({{0, 1}, {1, 2, 0}})->ArgNames({"playing", "reads_ear"});

// The pulse generator alone: a frame's worth of a turbo block at a time, in edges per second.
void BM_TapePulses(benchmark::State& state) {
    static TapeMedia media;
    static TapeDeck deck{.media = &media};
    const std::string tape = long_tape();
    tape_deck_load(deck, std::span(reinterpret_cast<const uint8_t*>(tape.data()), tape.size()));
    tape_deck_play(deck, deck.frame_start, spectrum.model);
    const uint64_t edges_before = deck.edges;
    for (auto _ : state) tape_deck_frame_end(deck, 69888, spectrum.model);
    state.counters["edges_per_second"] =
        benchmark::Counter(static_cast<double>(deck.edges - edges_before), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TapePulses);

}  // namespace
