// Loading snapshots: a 100 MB file of zeros (a version 2 header of a 48K machine followed by empty
// blocks without end) takes no longer than a small file, and a saved 128K snapshot loads from
// memory as the fuzzers load it; and the file selector's sort of a large directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/models.h"
#include "snapshot/snapshot.h"
#include "ui/file_selector.h"

namespace {

void BM_LoadZeroFile100MB(benchmark::State& state) {
    char path[] = "/tmp/qorvan-bench-zero-XXXXXX.Z80";
    const int fd = mkstemps(path, 4);
    if (fd < 0 || ftruncate(fd, 100 << 20) != 0) {
        state.SkipWithError("cannot make the file");
        if (fd >= 0) close(fd);
        return;
    }
    close(fd);
    machine_reset(spectrum, MODEL_48K);
    for (auto _ : state) benchmark::DoNotOptimize(snapshot_load(spectrum, path));
    unlink(path);
}
BENCHMARK(BM_LoadZeroFile100MB)->Unit(benchmark::kMillisecond);

void BM_SaveAndLoad128KFromMemory(benchmark::State& state) {
    machine_reset(spectrum, MODEL_128K);
    std::vector<uint8_t> saved(300000);
    for (auto _ : state) {
        std::FILE* stream = fmemopen(saved.data(), saved.size(), "wb");
        z80_save_stream(spectrum, stream);
        const long length = std::ftell(stream);
        std::fclose(stream);
        benchmark::DoNotOptimize(
            z80_load(spectrum, std::span<const uint8_t>(saved.data(), static_cast<size_t>(length))));
    }
}
BENCHMARK(BM_SaveAndLoad128KFromMemory)->Unit(benchmark::kMicrosecond);

// The file selector's sort of a directory of 16,000 names, in the order a directory gives them.
void BM_SortSixteenThousandNames(benchmark::State& state) {
    std::vector<std::string> names;
    for (int i = 0; i < 16000; ++i) {
        const unsigned k = static_cast<unsigned>(i) * 2654435761u;
        names.push_back(std::string(1, ENTRY_FILE) + ((k >> 7) & 1 ? "GAME" : "game") +
                        std::to_string(k % 100000) + ".TAP");
    }
    std::vector<char*> list;
    for (auto _ : state) {
        state.PauseTiming();
        list.clear();
        for (std::string& n : names) list.push_back(n.data());
        state.ResumeTiming();
        sort_entries(list.data(), 0, static_cast<int>(list.size()) - 1);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_SortSixteenThousandNames)->Unit(benchmark::kMillisecond);

}  // namespace
