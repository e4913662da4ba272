// What machine states cost: one save_state, and the rewind ring's work at a frame end (a state
// every fiftieth frame), measured once the ring has gone round and holds sixty states.
#include <benchmark/benchmark.h>

#include <memory>

#include "machine/machine_state.h"
#include "machine/rewind.h"
#include "pc/pc.h"

namespace {

void BM_SaveState(benchmark::State& state) {
    auto saved = std::make_unique<MachineState>();
    for (auto _ : state) {
        save_state(spectrum, *saved);
        benchmark::DoNotOptimize(saved->memory.ram[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(sizeof(MachineState)));
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMicrosecond);

// A state of the emulated PC: a copy of the Pc record (the card's sample memory and the video
// planes are most of it), and putting it back.
void BM_PcStateCopyAndLoad(benchmark::State& state) {
    auto saved = std::make_unique<Pc>();
    for (auto _ : state) {
        *saved = pc_state;
        pc_load_state(*saved);
        benchmark::DoNotOptimize(pc_state.vga.vram[0][0]);
    }
    state.SetBytesProcessed(2 * static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sizeof(Pc)));
}
BENCHMARK(BM_PcStateCopyAndLoad)->Unit(benchmark::kMicrosecond);

void BM_RewindFrameEnd(benchmark::State& state) {
    for (int i = 0; i < REWIND_STATES * REWIND_INTERVAL_FRAMES; ++i) rewind_frame_end(spectrum);
    for (auto _ : state) rewind_frame_end(spectrum);
    rewind_clear();
}
BENCHMARK(BM_RewindFrameEnd)->Unit(benchmark::kNanosecond);

}  // namespace
