// The whole emulated 48K machine (frame loop, contention, scanline work, frame end with drawing and
// sound) running a CPU-heavy program, beside the same program on libz80ex's bare core, in
// alternating turns within one benchmark so that a busy host slows both alike. Each reports the
// emulated T-states per CPU-second of this thread, and `ratio` is the machine's over the bare
// core's. tools/bench-ratio.sh runs it several times and prints the ratio's minimum and median.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <cstring>

#include "bench/bench_support.h"
#include "core/z80.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "sound/devices.h"

#ifdef QORVAN_HAVE_Z80EX
#include "bench/bench_z80ex.h"
#endif

namespace {

// Loaded at 0x8000 (uncontended on the 48K). It sets up interrupt mode 2 and then loops over:
// loads, 8-bit arithmetic and logic, DAA and NEG, rotates and shifts, BIT, indexed loads and stores
// through IX and IY, DDCB rotates, 16-bit arithmetic, EX and EXX, the stack, CALL and RET, RLD,
// DJNZ and conditional jumps, LDIR and CPIR, IN and OUT of port 0xFE. It reads and writes the
// contended bank at 0x6000-0x71FF (off the screen) as well as uncontended memory at 0x9000.
const uint8_t program[] = {
    0xF3,                    // 8000 DI
    0x31, 0x00, 0xF0,        // 8001 LD SP,F000
    0x3E, 0xBE,              // 8004 LD A,BE
    0xED, 0x47,              // 8006 LD I,A
    0xED, 0x5E,              // 8008 IM 2
    0xFB,                    // 800A EI
    0x21, 0x00, 0x90,        // 800B main: LD HL,9000
    0x11, 0x00, 0x60,        // 800E LD DE,6000
    0xDD, 0x21, 0x00, 0xA0,  // 8011 LD IX,A000
    0xFD, 0x21, 0x00, 0x70,  // 8015 LD IY,7000
    0x06, 0x00,              // 8019 LD B,0
    0x7E,                    // 801B loop: LD A,(HL)
    0x81,                    // 801C ADD A,C
    0xAB,                    // 801D XOR E
    0x12,                    // 801E LD (DE),A
    0x23,                    // 801F INC HL
    0x13,                    // 8020 INC DE
    0x07,                    // 8021 RLCA
    0xE6, 0x7F,              // 8022 AND 7F
    0xFE, 0x40,              // 8024 CP 40
    0x30, 0x01,              // 8026 JR NC,+1
    0x0C,                    // 8028 INC C
    0xC5,                    // 8029 PUSH BC
    0xD9,                    // 802A EXX
    0x09,                    // 802B ADD HL,BC
    0xD9,                    // 802C EXX
    0xC1,                    // 802D POP BC
    0xDD, 0x7E, 0x05,        // 802E LD A,(IX+5)
    0xDD, 0x23,              // 8031 INC IX
    0xFD, 0x77, 0x03,        // 8033 LD (IY+3),A
    0xFD, 0x23,              // 8036 INC IY
    0xCB, 0x3F,              // 8038 SRL A
    0xCB, 0x5E,              // 803A BIT 3,(HL)
    0xDD, 0xCB, 0x02, 0x16,  // 803C RL (IX+2)
    0x8F,                    // 8040 ADC A,A
    0x27,                    // 8041 DAA
    0xED, 0x44,              // 8042 NEG
    0x08,                    // 8044 EX AF,AF'
    0xED, 0x52,              // 8045 SBC HL,DE
    0x19,                    // 8047 ADD HL,DE
    0xED, 0x6F,              // 8048 RLD
    0xCD, 0x6D, 0x80,        // 804A CALL 806D
    0x10, 0xCC,              // 804D DJNZ loop
    0x21, 0x00, 0x90,        // 804F LD HL,9000
    0x11, 0x00, 0x68,        // 8052 LD DE,6800
    0x01, 0x00, 0x01,        // 8055 LD BC,0100
    0xED, 0xB0,              // 8058 LDIR
    0x21, 0x00, 0x60,        // 805A LD HL,6000
    0x01, 0x00, 0x01,        // 805D LD BC,0100
    0x3E, 0x55,              // 8060 LD A,55
    0xED, 0xB1,              // 8062 CPIR
    0xDB, 0xFE,              // 8064 IN A,(FE)
    0xE6, 0x07,              // 8066 AND 7
    0xD3, 0xFE,              // 8068 OUT (FE),A
    0xC3, 0x0B, 0x80,        // 806A JP main
    0x3A, 0x00, 0x91,        // 806D LD A,(9100)
    0x3C,                    // 8070 INC A
    0x32, 0x00, 0x91,        // 8071 LD (9100),A
    0xC9,                    // 8074 RET
};

// The interrupt handler at 0xBFBF (the table at 0xBE00 holds 0xBF throughout): it counts the
// interrupts in the word at 0x9200.
const uint8_t handler[] = {
    0xF5,              // BFBF PUSH AF
    0xE5,              // BFC0 PUSH HL
    0x2A, 0x00, 0x92,  // BFC1 LD HL,(9200)
    0x23,              // BFC4 INC HL
    0x22, 0x00, 0x92,  // BFC5 LD (9200),HL
    0xE1,              // BFC8 POP HL
    0xF1,              // BFC9 POP AF
    0xFB,              // BFCA EI
    0xED, 0x4D,        // BFCB RETI
};

constexpr uint32_t PROGRAM_AT = 0x8000;
constexpr uint32_t TABLE_AT = 0xBE00;
constexpr uint32_t HANDLER_AT = 0xBFBF;
constexpr uint32_t COUNTER_AT = 0x9200;
constexpr int32_t FRAME_48K = 69888;
constexpr int FRAMES_PER_TURN = 5;

// Writes the program, the interrupt table and the handler into the 64 KB seen by the processor.
template <typename Poke>
void load_program(Poke poke) {
    for (uint32_t a = 0x4000; a < 0x10000; ++a) poke(a, 0);
    for (size_t i = 0; i < sizeof program; ++i) poke(PROGRAM_AT + static_cast<uint32_t>(i), program[i]);
    for (uint32_t a = TABLE_AT; a <= TABLE_AT + 256; ++a) poke(a, 0xBF);
    for (size_t i = 0; i < sizeof handler; ++i) poke(HANDLER_AT + static_cast<uint32_t>(i), handler[i]);
}

double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The booted 48K machine, reset and running the program from its start.
bool start_machine() {
    static const bool booted = bench::boot_48k("/tmp/qorvan-bench-machine-XXXXXX", 50);
    if (!booted) return false;
    machine_reset(spectrum, MODEL_48K);
    // The 48K's 64 KB: ROM, then banks 5, 2 and 0 one after the other in `ram`.
    load_program([](uint32_t a, uint8_t v) { spectrum.memory.ram[a] = v; });
    spectrum.cpu.regs.pc = PROGRAM_AT;
    spectrum.cpu.regs.iff1 = spectrum.cpu.regs.iff2 = 0;
    spectrum.cpu.regs.halted = 0;
    spectrum.cpu.emulator_running = 1;
    return true;
}

// Emulated T-states and CPU seconds of a measurement.
struct Tally {
    double tstates = 0;
    double seconds = 0;
    double rate() const { return seconds > 0 ? tstates / seconds : 0.0; }
};

void run_machine_turn(Tally& tally) {
    const double t0 = thread_seconds();
    for (int i = 0; i < FRAMES_PER_TURN; ++i) {
        tally.tstates += spectrum.cpu.frame_tstates;
        spectrum.cpu.emulator_running = 1;
        run_frame();
    }
    tally.seconds += thread_seconds() - t0;
}

void report(benchmark::State& state, const char* name, const Tally& tally) {
    state.counters[name] = tally.rate();
}

// The whole machine alone, for profiling.
void BM_WholeMachine48K(benchmark::State& state) {
    if (!bench::booted_or_skip(state, start_machine())) return;
    Tally machine;
    for (auto _ : state) run_machine_turn(machine);
    report(state, "machine_tstates_per_second", machine);
    state.counters["interrupts"] =
        spectrum.memory.ram[COUNTER_AT] | (spectrum.memory.ram[COUNTER_AT + 1] << 8);
}
BENCHMARK(BM_WholeMachine48K)->Unit(benchmark::kMillisecond);

#ifdef QORVAN_HAVE_Z80EX
using bench::ex_memory;

// The bare core with a flat 64 KB and the interrupt raised every 69888 T-states (held until the
// processor takes it).
struct BareCore {
    Z80EX_CONTEXT* cpu = nullptr;
    int32_t t = 0;
    BareCore() {
        std::memset(ex_memory, 0, sizeof ex_memory);
        load_program([](uint32_t a, uint8_t v) { ex_memory[a] = v; });
        cpu = bench::flat_z80ex();
        z80ex_set_reg(cpu, regPC, PROGRAM_AT);
    }
    ~BareCore() { z80ex_destroy(cpu); }
    BareCore(const BareCore&) = delete;
    BareCore& operator=(const BareCore&) = delete;

    void turn(Tally& tally) {
        const double t0 = thread_seconds();
        for (int i = 0; i < FRAMES_PER_TURN; ++i) {
            while (t < FRAME_48K) t += z80ex_step(cpu);
            t -= FRAME_48K;
            for (int taken = 0; !taken && t < FRAME_48K;) {
                taken = z80ex_int(cpu);
                t += taken ? taken : z80ex_step(cpu);
            }
        }
        tally.tstates += FRAME_48K * FRAMES_PER_TURN;
        tally.seconds += thread_seconds() - t0;
    }
};

void machine_vs_z80ex(benchmark::State& state) {
    if (!bench::booted_or_skip(state, start_machine())) return;
    BareCore bare;
    Tally machine, core;
    bool machine_first = true;
    for (auto _ : state) {
        if (machine_first) run_machine_turn(machine);
        bare.turn(core);
        if (!machine_first) run_machine_turn(machine);
        machine_first = !machine_first;
    }
    report(state, "machine_tstates_per_second", machine);
    report(state, "z80ex_tstates_per_second", core);
    state.counters["ratio"] = core.rate() > 0 ? machine.rate() / core.rate() : 0.0;
    state.counters["interrupts"] =
        spectrum.memory.ram[COUNTER_AT] | (spectrum.memory.ram[COUNTER_AT + 1] << 8);
    state.counters["z80ex_interrupts"] = ex_memory[COUNTER_AT] | (ex_memory[COUNTER_AT + 1] << 8);
}

// The machine and the bare core in alternating turns of five frames each, the machine with the sound
// device found at start-up (the exact AY and beeper, where the PC has digital audio).
void BM_WholeMachineVsZ80ex(benchmark::State& state) { machine_vs_z80ex(state); }
BENCHMARK(BM_WholeMachineVsZ80ex)->Unit(benchmark::kMillisecond);

// The same with the beeper on the PC speaker: the machine's own work without the exact device's
// resampling.
void BM_WholeMachineSpeakerVsZ80ex(benchmark::State& state) {
    const int device = frontend.settings.sound_device;
    sound_silence(spectrum);
    frontend.settings.sound_device = SOUND_SPEAKER_BEEPER;
    machine_vs_z80ex(state);
    sound_silence(spectrum);
    frontend.settings.sound_device = device;
}
BENCHMARK(BM_WholeMachineSpeakerVsZ80ex)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
