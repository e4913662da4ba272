// Cost of a second of sound from each device (the AY's three channels playing, translated once
// per frame and rendered by the mixer at 48000 Hz) against a second of emulation (50 frames of
// run_frame of the booted 48K machine with no sound device).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_support.h"
#include "core/z80.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "pc/clock.h"
#include "pc/io.h"
#include "pc/pc.h"
#include "sound/ay.h"
#include "sound/devices.h"
#include "sound/exact_sound.h"

namespace {

bool boot() {
    static const bool booted = [] {
        unsetenv("ULTRASND");  // the PC's own card at 0x220
        return bench::boot_48k("/tmp/qorvan-bench-sound-XXXXXX", 100);
    }();
    return booted;
}

void BM_EmulationSecond(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot())) return;
    sound_silence(spectrum);
    frontend.settings.sound_device = 6;
    for (auto _ : state)
        for (int i = 0; i < 50; ++i) run_frame();
}
BENCHMARK(BM_EmulationSecond)->Unit(benchmark::kMillisecond);

// The same with the processor busy all the time: a loop of loads, arithmetic and stores in RAM
// with interrupts off, instead of BASIC waiting for a key (which spends most of its time halted).
void BM_EmulationSecondBusy(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot())) return;
    sound_silence(spectrum);
    frontend.settings.sound_device = 6;
    const uint8_t loop[] = {
        0xF3,              // 8000 DI
        0x21, 0x00, 0x90,  // 8001 LD HL,9000
        0x11, 0x00, 0xA0,  // 8004 LD DE,A000
        0x06, 0x00,        // 8007 LD B,0
        0x7E,              // 8009 LD A,(HL)
        0x81,              // ADD A,C
        0xAB,              // XOR E
        0x12,              // LD (DE),A
        0x23,              // INC HL
        0x13,              // INC DE
        0x0C,              // INC C
        0x10, 0xF7,        // DJNZ 8009
        0xC3, 0x01, 0x80,  // JP 8001
    };
    for (size_t i = 0; i < sizeof loop; ++i) mem_write(spectrum, static_cast<uint16_t>(0x8000 + i), loop[i]);
    spectrum.cpu.regs.pc = 0x8000;
    for (auto _ : state)
        for (int i = 0; i < 50; ++i) run_frame();
}
BENCHMARK(BM_EmulationSecondBusy)->Unit(benchmark::kMillisecond);

// Makes the benchmark's device the current one; false (the benchmark skipped) when it is not there.
bool choose_device(benchmark::State& state, int device) {
    if (!sound_device_available(device)) {
        state.SkipWithError("device not available");
        return false;
    }
    sound_silence(spectrum);
    frontend.settings.sound_device = device;
    return true;
}

// A tune's worth of AY settings: three tones at different pitches, noise on channel C.
void set_ay_playing() {
    ay_reset(spectrum);
    const uint8_t values[16] = {0x1C, 0x01, 0xFE, 0x00, 0x77, 0x02, 0x10, 0x18, 15, 12, 10, 0, 0, 0, 0, 0};
    for (int r = 0; r < 16; ++r) spectrum.ay.regs[r] = values[r];
}

// One second of the chosen device: 50 frames of 20 ms, each translated from the AY (device 5:
// the beeper's 312 scanline writes and the frame end's, a square wave of about 800 Hz).
void BM_SoundSecond(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot())) return;
    const int device = static_cast<int>(state.range(0));
    if (!choose_device(state, device)) return;
    set_ay_playing();
    for (auto _ : state) {
        for (int frame = 0; frame < 50; ++frame) {
            if (device == 5) {
                for (int line = 0; line < 312; ++line) pc_outb(0x61, (line % 20 == 0) ? 0xFF : 0x00);
                pc_outb(0x61, 0x00);
            }
            ay_update(spectrum.ay);
            pc_clock_advance(20'000'000);
        }
    }
    sound_silence(spectrum);
}
BENCHMARK(BM_SoundSecond)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The 128K (booted on the 48K's ROM set, which its ROM 0 pages in) for the exact device's cost.
bool boot_128k() {
    static const bool booted = [] {
        if (!boot()) return false;
        machine_reset(spectrum, MODEL_128K);
        for (int i = 0; i < 100; ++i) run_frame();
        return true;
    }();
    return booted;
}

// Three tones, noise on C and an envelope (a repeating triangle) on B: registers 0 to 13.
constexpr uint8_t AY_TUNE[14] = {0x1C, 0x01, 0xFE, 0x00, 0x77, 0x02, 0x10,
                                 0x18, 15,   0x10, 12,   0x00, 0x04, 14};

// The tune as the program writes it through the AY's ports.
void play_on_ay_ports() {
    for (int r = 0; r < 14; ++r) {
        port_out(spectrum, 0xFFFD, static_cast<uint32_t>(r));
        port_out(spectrum, 0xBFFD, AY_TUNE[r]);
    }
}

// One second of the booted 128K, without sound (device 6) or with the exact device (7) playing.
void BM_Emulation128KSecond(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot_128k())) return;
    if (!choose_device(state, static_cast<int>(state.range(0)))) return;
    play_on_ay_ports();
    for (auto _ : state)
        for (int i = 0; i < 50; ++i) run_frame();
    sound_silence(spectrum);
    frontend.settings.sound_device = 6;
}
BENCHMARK(BM_Emulation128KSecond)->Arg(6)->Arg(SOUND_EXACT)->Unit(benchmark::kMillisecond);

// Music as 128K tunes play it: once a frame, as from the frame interrupt, a player writes all 14
// registers through the AY's ports: three tones whose periods move every frame (arpeggios and
// slides, up and down, often far below the counters' positions), noise whose period and mixing
// change, levels that fall, and an envelope whose period is changed every frame and whose shape
// is restarted every eighth. Counted in frames: the argument is the frames run per iteration.
void BM_Emulation128KMusic(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot_128k())) return;
    if (!choose_device(state, static_cast<int>(state.range(0)))) return;
    static const uint16_t notes[8] = {0x1AC, 0x17D, 0x153, 0x140, 0x11D, 0xFE, 0xE2, 0xD6};
    uint32_t frame = 0;
    auto write = [](int reg, uint32_t value) {
        port_out(spectrum, 0xFFFD, static_cast<uint32_t>(reg));
        port_out(spectrum, 0xBFFD, value & 0xFF);
    };
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i, ++frame) {
            const uint32_t a = notes[frame % 8], b = notes[(frame / 3) % 8] * 2 - (frame % 16),
                           c = frame % 4 == 0 ? notes[(frame / 8) % 8] / 2 : notes[(frame / 8) % 8] / 4;
            write(0, a);
            write(1, a >> 8);
            write(2, b);
            write(3, b >> 8);
            write(4, c);
            write(5, c >> 8);
            write(6, frame & 1 ? 31 : 2 + frame % 3);
            write(7, frame % 16 < 4 ? 0x18 : 0x1C);
            write(8, 15 - (frame % 8));
            write(9, 0x10);
            write(10, frame % 16 < 4 ? 13 : 10);
            write(11, frame & 1 ? 0x80 : 0x10 + frame % 8);
            write(12, frame & 1 ? 1 : 0);
            if (frame % 8 == 0) write(13, frame % 16 ? 0x0E : 0x0A);
            run_frame();
        }
    }
    state.counters["frames_per_cpu_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 50, benchmark::Counter::kIsRate);
    sound_silence(spectrum);
    frontend.settings.sound_device = 6;
}
BENCHMARK(BM_Emulation128KMusic)
    ->Arg(6)
    ->Arg(SOUND_EXACT)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// The same with the exact device and the AY silent as programs often leave it: every register 0,
// so tones and noise are on in the mixer at their fastest, at volume 0.
void BM_Emulation128KSecondSilentAy(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot_128k())) return;
    if (!choose_device(state, SOUND_EXACT)) return;
    for (int r = 0; r < 14; ++r) {
        port_out(spectrum, 0xFFFD, static_cast<uint32_t>(r));
        port_out(spectrum, 0xBFFD, 0);
    }
    for (auto _ : state)
        for (int i = 0; i < 50; ++i) run_frame();
    sound_silence(spectrum);
    frontend.settings.sound_device = 6;
}
BENCHMARK(BM_Emulation128KSecondSilentAy)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One frame's sound work with the exact device on the 48K: the frame's writes rendered and queued
// (exact_sound_frame_end), then the PC's 20 ms of output mixed (the clock's advance runs the
// mixer). The argument is the beeper's edges in the frame: 0 for the idle machine, whose output is
// a held level, more for a tone.
void BM_ExactSoundFrame(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot())) return;
    if (!choose_device(state, SOUND_EXACT)) return;
    const int edges = static_cast<int>(state.range(0));
    const int32_t frame = 69888;
    int level = 0;
    for (auto _ : state) {
        for (int e = 0; e < edges; ++e) {
            level ^= 1;
            exact_sound_beeper(spectrum, static_cast<int32_t>(static_cast<int64_t>(frame) * e / edges),
                               level);
        }
        exact_sound_frame_end(spectrum, frame);
        pc_clock_advance(20'000'000);
    }
    sound_silence(spectrum);
    frontend.settings.sound_device = 6;
}
BENCHMARK(BM_ExactSoundFrame)->Arg(0)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond);

// The same for a frame of the 128K's AY playing the tune, with the beeper silent.
void BM_ExactSoundFrameAy(benchmark::State& state) {
    if (!bench::booted_or_skip(state, boot())) return;
    if (!choose_device(state, SOUND_EXACT)) return;
    exact_sound_reset(spectrum, EXACT_CPU_HZ_128K, 1);
    for (int r = 0; r < 14; ++r) exact_sound_ay_write(spectrum, 0, r, AY_TUNE[r]);
    for (auto _ : state) {
        exact_sound_frame_end(spectrum, 70908);
        pc_clock_advance(20'000'000);
    }
    sound_silence(spectrum);
    exact_sound_reset(spectrum, EXACT_CPU_HZ_48K, 0);
    frontend.settings.sound_device = 6;
}
BENCHMARK(BM_ExactSoundFrameAy)->Unit(benchmark::kMicrosecond);

}  // namespace
