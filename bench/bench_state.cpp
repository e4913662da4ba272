// What machine states cost: one save_state, and the rewind ring's work at a frame end (a state
// every fiftieth frame), measured once the ring has gone round and holds sixty states.
#include <benchmark/benchmark.h>

#include <memory>

#include "machine/rewind.h"
#include "machine/spectrum.h"

namespace {

void BM_SaveState(benchmark::State& state) {
    auto saved = std::make_unique<MachineState>();
    for (auto _ : state) {
        save_state(*saved);
        benchmark::DoNotOptimize(saved->memory.ram[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(sizeof(MachineState)));
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMicrosecond);

void BM_RewindFrameEnd(benchmark::State& state) {
    for (int i = 0; i < REWIND_STATES * REWIND_INTERVAL_FRAMES; ++i) rewind_frame_end();
    for (auto _ : state) rewind_frame_end();
    rewind_clear();
}
BENCHMARK(BM_RewindFrameEnd)->Unit(benchmark::kNanosecond);

}  // namespace
