// The one interface through which the emulated PC reaches the real machine it runs on.
#pragma once
#include <cstdint>

class PcHost {
   public:
    virtual ~PcHost() = default;
    // Deliver pending input now (pc_keyboard_input, pc_request_quit). Must not block.
    virtual void poll() = 0;
    // The program is waiting for input and has nothing else to do: block until input arrives
    // (or briefly), then deliver it.
    virtual void idle() = 0;
    // A vertical retrace has begun: the picture on the monitor is complete (vga_picture).
    virtual void refresh() = 0;
    // The video hardware went back to text mode: the picture is closed.
    virtual void text_mode() {}
    // What the program running is, for the title of a window ("QORVAN — game.tzx (48K)").
    virtual void set_title(const char* /*title*/) {}
    // Sound output: interleaved left/right samples at 48000 Hz.
    virtual void audio(const int16_t* samples, int frames) = 0;
    // Whether what audio() is given is heard (or kept) at all: a host without an audio output
    // lets the PC's digital audio card go undetected.
    virtual bool has_audio_output() { return false; }
    // Whether the emulated PC's time is tied to real time.
    virtual bool realtime() = 0;
    virtual int64_t now_ns() = 0;
    virtual void sleep_until_ns(int64_t t) = 0;
};

constexpr int PC_AUDIO_RATE = 48000;
