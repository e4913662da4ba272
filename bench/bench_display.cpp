// Cost of drawing a frame (render_frame into the VGA memory, then vga_picture turning the VGA
// memory into the monitor's picture) against the emulation of a frame of the booted 48K machine.
// The allocs_per_frame counters count every operator new in the measured loop.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "core/z80.h"
#include "display/renderer.h"
#include "display/vga_modes.h"
#include "host/headless_host.h"
#include "machine/frame.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "pc/pc.h"
#include "pc/vga.h"

namespace {
std::atomic<long> allocation_count{0};
}

void* operator new(std::size_t size) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Out of line, so that the compiler does not pair an inlined free() with the new expressions it sees.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

HeadlessHost host;
bool machine_ready = false;

// Boots the 48K machine once, in a temporary directory holding the free ROM set.
bool boot_machine() {
    static bool tried = false;
    if (tried) return machine_ready;
    tried = true;
    const fs::path roms(QORVAN_ROM_DIR);
    if (!fs::exists(roms / "opense.rom") || !fs::exists(roms / "opense-stub.rom")) return false;
    char templ[] = "/tmp/qorvan-bench-XXXXXX";
    if (!mkdtemp(templ)) return false;
    const fs::path dir(templ);
    fs::copy_file(roms / "opense.rom", dir / "rom.48");
    fs::copy_file(roms / "opense.rom", dir / "rom1.128");
    fs::copy_file(roms / "opense-stub.rom", dir / "rom0.128");
    fs::create_directory(dir / "tape");
    fs::create_directory(dir / "snap");
    fs::current_path(dir);
    pc_init(&host);
    emulator_startup();
    machine_reset(MODEL_48K);
    emulator_running = 1;
    for (int i = 0; i < 200; ++i) run_frame();
    std::error_code ec;
    fs::remove_all(dir, ec);
    machine_ready = true;
    return true;
}

void report_allocations(benchmark::State& state, long before) {
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocation_count.load() - before) / static_cast<double>(state.iterations());
}

// A whole frame as the runner does it: emulation, scanline work and frame end with its drawing.
void BM_RunFrame48K(benchmark::State& state) {
    if (!boot_machine()) {
        state.SkipWithError("free ROM set not installed");
        return;
    }
    PcPicture picture;
    vga_picture(picture);
    const long before = allocation_count.load();
    for (auto _ : state) {
        emulator_running = 1;
        run_frame();
        vga_picture(picture);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
    report_allocations(state, before);
}
BENCHMARK(BM_RunFrame48K)->Unit(benchmark::kMicrosecond);

// The drawing of that frame alone: render_frame and the picture conversion.
void BM_DrawFrame(benchmark::State& state) {
    if (!boot_machine()) {
        state.SkipWithError("free ROM set not installed");
        return;
    }
    const int mode = static_cast<int>(state.range(0));
    set_video_mode(mode);
    set_palette();
    PcPicture picture;
    vga_picture(picture);
    const long before = allocation_count.load();
    for (auto _ : state) {
        render_frame(&capture.pixels[0][0]);
        vga_picture(picture);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
    report_allocations(state, before);
    set_video_mode(5);
    set_palette();
}
BENCHMARK(BM_DrawFrame)->Arg(5)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// The worst case for the picture: every screen byte changes from one frame to the next.
void BM_DrawFrameWholeScreenChanging(benchmark::State& state) {
    if (!boot_machine()) {
        state.SkipWithError("free ROM set not installed");
        return;
    }
    PcPicture picture;
    vga_picture(picture);
    const long before = allocation_count.load();
    for (auto _ : state) {
        for (auto& row : capture.pixels)
            for (uint8_t& b : row) b = static_cast<uint8_t>(~b);
        render_frame(&capture.pixels[0][0]);
        vga_picture(picture);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
    report_allocations(state, before);
}
BENCHMARK(BM_DrawFrameWholeScreenChanging)->Unit(benchmark::kMicrosecond);

// A frame of a busy program: a loop with interrupts off that keeps rewriting the screen memory
// (LD A,(HL); INC A; LD (HL),A; INC HL; DEC BC; LD A,B; OR C; JR NZ over 6144 bytes). It runs last,
// as it leaves the machine in that loop.
void BM_RunFrameBusyLoop(benchmark::State& state) {
    if (!boot_machine()) {
        state.SkipWithError("free ROM set not installed");
        return;
    }
    static const uint8_t program[] = {0x21, 0x00, 0x40, 0x01, 0x00, 0x18, 0x7E, 0x3C, 0x77,
                                      0x23, 0x0B, 0x78, 0xB1, 0x20, 0xF7, 0x18, 0xEF};
    for (size_t i = 0; i < sizeof program; ++i) ram[0x8000 + i] = program[i];
    regs.pc = 0x8000;
    regs.iff1 = regs.iff2 = 0;
    regs.halted = 0;
    PcPicture picture;
    vga_picture(picture);
    const long before = allocation_count.load();
    for (auto _ : state) {
        emulator_running = 1;
        run_frame();
        vga_picture(picture);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
    report_allocations(state, before);
}

void BM_RenderFrameOnly(benchmark::State& state) {
    if (!boot_machine()) {
        state.SkipWithError("free ROM set not installed");
        return;
    }
    for (auto _ : state) render_frame(&capture.pixels[0][0]);
}
BENCHMARK(BM_RenderFrameOnly)->Unit(benchmark::kMicrosecond);

void BM_PictureOnly(benchmark::State& state) {
    if (!boot_machine()) {
        state.SkipWithError("free ROM set not installed");
        return;
    }
    PcPicture picture;
    for (auto _ : state) {
        vga_picture(picture);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}
BENCHMARK(BM_PictureOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunFrameBusyLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
