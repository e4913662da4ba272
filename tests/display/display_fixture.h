// A PC host for the display tests: no window, counts the refreshes and can take the picture at
// each one. The fixture wires the emulated PC to it for every test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "pc/host.h"
#include "pc/pc.h"
#include "pc/vga.h"

class RecordingHost : public PcHost {
   public:
    int refreshes = 0;
    int text_modes = 0;
    bool take_pictures = false;
    PcPicture picture;

    void poll() override {}
    void idle() override {}
    void refresh() override {
        ++refreshes;
        if (take_pictures) vga_picture(picture);
    }
    void text_mode() override { ++text_modes; }
    void audio(const int16_t*, int) override {}
    bool realtime() override { return false; }
    int64_t now_ns() override { return 0; }
    void sleep_until_ns(int64_t) override {}
};

class DisplayTest : public ::testing::Test {
   protected:
    void SetUp() override { pc_init(&host); }
    void TearDown() override { pc_shutdown(); }
    RecordingHost host;
};

// 6-bit DAC value as the monitor shows it in 8 bits.
constexpr uint32_t dac8(uint32_t v) { return (v << 2) | (v >> 4); }
constexpr uint32_t rgb6(uint32_t r, uint32_t g, uint32_t b) {
    return (dac8(r) << 16) | (dac8(g) << 8) | dac8(b);
}
