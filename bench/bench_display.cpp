// Cost of drawing a frame (render_frame into the VGA memory, then vga_picture turning the VGA
// memory into the monitor's picture) against the emulation of a frame of the booted 48K machine.
// The allocs_per_frame counters count every operator new in the measured loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/bench_support.h"
#include "core/z80.h"
#include "display/renderer.h"
#include "display/vga_modes.h"
#include "machine/beam.h"
#include "machine/frame.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "pc/vga.h"

namespace {
std::atomic<long> allocation_count{0};
}

// Out of line, so that the compiler does not see the malloc() behind the new expressions.
[[gnu::noinline]] void* operator new(std::size_t size) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Out of line, so that the compiler does not pair an inlined free() with the new expressions it sees.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

bool boot_machine() {
    static const bool booted = bench::boot_48k("/tmp/qorvan-bench-XXXXXX", 200);
    return booted;
}

void report_allocations(benchmark::State& state, long before) {
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocation_count.load() - before) / static_cast<double>(state.iterations());
}

// Runs the work and then the picture conversion once an iteration, with the allocations counted.
template <typename Work>
void with_picture(benchmark::State& state, Work work) {
    PcPicture picture;
    vga_picture(picture);
    const long before = allocation_count.load();
    for (auto _ : state) {
        work();
        vga_picture(picture);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
    report_allocations(state, before);
}

// A whole frame as the runner does it: emulation, scanline work and frame end with its drawing.
void BM_RunFrame48K(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot_machine())) return;
    with_picture(state, [] {
        spectrum.cpu.emulator_running = 1;
        run_frame();
    });
}
BENCHMARK(BM_RunFrame48K)->Unit(benchmark::kMicrosecond);

// The drawing of that frame alone: render_frame and the picture conversion.
void BM_DrawFrame(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot_machine())) return;
    const int mode = static_cast<int>(state.range(0));
    set_video_mode(mode);
    set_palette();
    with_picture(state, [] { render_frame(spectrum); });
    set_video_mode(5);
    set_palette();
}
BENCHMARK(BM_DrawFrame)->Arg(5)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// The worst case for the picture: every screen byte changes from one frame to the next.
void BM_DrawFrameWholeScreenChanging(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot_machine())) return;
    with_picture(state, [] {
        for (auto& row : spectrum.ula.capture.pixels)
            for (uint8_t& b : row) b = static_cast<uint8_t>(~b);
        render_frame(spectrum);
    });
}
BENCHMARK(BM_DrawFrameWholeScreenChanging)->Unit(benchmark::kMicrosecond);

// A frame of a busy program: a loop with interrupts off that keeps rewriting the screen memory
// (LD A,(HL); INC A; LD (HL),A; INC HL; DEC BC; LD A,B; OR C; JR NZ over 6144 bytes). It runs last,
// as it leaves the machine in that loop.
void start_busy_loop() {
    static const uint8_t program[] = {0x21, 0x00, 0x40, 0x01, 0x00, 0x18, 0x7E, 0x3C, 0x77,
                                      0x23, 0x0B, 0x78, 0xB1, 0x20, 0xF7, 0x18, 0xEF};
    for (size_t i = 0; i < sizeof program; ++i) spectrum.memory.ram[0x8000 + i] = program[i];
    spectrum.cpu.regs.pc = 0x8000;
    spectrum.cpu.regs.iff1 = spectrum.cpu.regs.iff2 = 0;
    spectrum.cpu.regs.halted = 0;
}

void BM_RunFrameBusyLoop(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot_machine())) return;
    start_busy_loop();
    with_picture(state, [] {
        spectrum.cpu.emulator_running = 1;
        run_frame();
    });
}

// The same busy frame without the monitor's picture: the emulation with its frame end alone.
void BM_RunFrameBusyLoopNoPicture(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot_machine())) return;
    start_busy_loop();
    for (auto _ : state) {
        spectrum.cpu.emulator_running = 1;
        run_frame();
    }
}

void BM_RenderFrameOnly(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot_machine())) return;
    for (auto _ : state) render_frame(spectrum);
}
BENCHMARK(BM_RenderFrameOnly)->Unit(benchmark::kMicrosecond);

// A border whose colour changes at moments that move from frame to frame (a BASIC loop of BORDER
// statements, a loading signal's stripes), over an unchanged screen: range(0) changes a frame.
void BM_RenderFrameBorderMoving(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot_machine())) return;
    const int changes = static_cast<int>(state.range(0));
    const int32_t frame = 312 * 224;
    int32_t shift = 0;
    for (auto _ : state) {
        BorderTrace& t = spectrum.beam.shown;
        t.timed = true;
        t.start_colour = 0x01010101u;
        t.picture_origin = 14336;
        t.line_tstates = 224;
        t.count = changes;
        for (int i = 0; i < changes; ++i)
            t.changes[i] = {frame / changes * i + shift % (frame / changes),
                            (i & 1 ? 0x02020202u : 0x05050505u)};
        shift += 997;
        render_frame(spectrum);
    }
    spectrum.beam.shown.timed = false;
}
BENCHMARK(BM_RenderFrameBorderMoving)->Arg(2)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_PictureOnly(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot_machine())) return;
    PcPicture picture;
    for (auto _ : state) {
        vga_picture(picture);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}
BENCHMARK(BM_PictureOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunFrameBusyLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunFrameBusyLoopNoPicture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
