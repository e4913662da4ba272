// The emulated PC as one value: a record per device, all owned by the `Pc` record (pc/pc.h).
// Each device's file keeps its own names for the fields, as references into the one instance.
// What is not a plain value stays outside: the host, the OPL emulator object, the port table and
// the clock's listeners (wired once at start), scratch buffers, and pointers a device derives
// from its own registers (recomputed after a state is loaded).
#pragma once
#include <cstdint>
#include <string>

#include "pc/bios_keyboard.h"
#include "pc/dos_file.h"
#include "pc/game_port.h"
#include "pc/keyboard_controller.h"
#include "pc/pcm_stream.h"

// What the PC itself keeps besides its devices: the quit request and a file dropped on the window.
struct PcControlState {
    int quit_requested = 0;
    std::string dropped_path;
    bool dropped_pending = false;
};

struct ClockState {
    int64_t clock_ns = 0;
    int64_t host_origin_ns = 0;  // host time at which clock_ns was 0
    bool origin_set = false;
};

struct GamePortState {
    PcGamePort port;
};

struct KeyboardControllerState {
    uint8_t data_latch = 0;
    IrqHandler keyboard_vector = bios_keyboard_irq;
};

struct PcmStreamState {
    float ring[2 * PCM_STREAM_CAPACITY]{};
    int head = 0;   // next frame to play
    int count = 0;  // frames queued
    float held[2]{};
    int64_t played = 0;
    int64_t starved = 0;
};

struct MixerState {
    bool active = false;
    int64_t next_sample = 0;  // the first output sample (counted from time 0) not yet rendered
    float dc_in[2]{};
    float dc_out[2]{};
    float dc_pole = 0;
};

struct OplTimer {
    bool running = false;
    bool masked = false;
    bool flag = false;
    int64_t overflow_ns = 0;  // when the count next reaches 256
    int64_t unit_ns;
};

// The chip's registers as written and its status timers. The synthesis itself runs in the OPL
// emulator object, which is not part of the record.
struct OplState {
    uint8_t address = 0;
    uint8_t regs[256]{};
    bool sounded[0x16]{};  // per operator offset: has sounded since the chip was reset
    bool mute = true;
    int64_t status_reads = 0;
    OplTimer timer1{false, false, false, 0, 80'000};
    OplTimer timer2{false, false, false, 0, 320'000};
};
