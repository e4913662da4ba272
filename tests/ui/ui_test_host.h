// A PC host for the user-interface tests: each time the program waits for input (idle) it gets the
// next scripted step: an optional check run at that moment, then scan-code bytes delivered through
// the keyboard controller. When the script is used up it asks the program to quit, so a dialog
// that waits for more input unwinds instead of hanging the test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "display/vga_modes.h"
#include "host/key_codes.h"
#include "pc/host.h"
#include "pc/io.h"
#include "pc/keyboard_controller.h"
#include "pc/pc.h"
#include "pc/vga.h"
#include "ui/keyboard.h"

class ScriptHost : public PcHost {
   public:
    struct Step {
        std::vector<uint8_t> bytes;
        std::function<void()> check;
    };
    std::deque<Step> steps;
    int idles = 0;
    bool ran_out = false;

    // Each named key (script names as the headless runner takes them, chords with '+') is one
    // step: make codes in order, break codes in reverse.
    void type(const std::string& script) {
        std::istringstream in(script);
        std::string token;
        while (in >> token) {
            std::vector<PcKey> chord;
            size_t start = 0;
            for (;;) {
                const size_t plus = token.find('+', start);
                PcKey k;
                const std::string name = token.substr(start, plus == std::string::npos ? plus : plus - start);
                if (!key_by_name(name, k)) ADD_FAILURE() << "unknown key " << name;
                chord.push_back(k);
                if (plus == std::string::npos) break;
                start = plus + 1;
            }
            Step s;
            for (const PcKey& k : chord)
                for (uint8_t b : key_make_bytes(k)) s.bytes.push_back(b);
            for (auto it = chord.rbegin(); it != chord.rend(); ++it)
                for (uint8_t b : key_break_bytes(*it)) s.bytes.push_back(b);
            steps.push_back(s);
        }
    }
    void bytes(std::vector<uint8_t> b, std::function<void()> check = nullptr) {
        steps.push_back(Step{std::move(b), std::move(check)});
    }
    void check(std::function<void()> c) { steps.push_back(Step{{}, std::move(c)}); }

    void poll() override {}
    void idle() override {
        ++idles;
        if (steps.empty()) {
            ran_out = true;
            pc_request_quit();
            return;
        }
        Step s = steps.front();
        steps.pop_front();
        if (s.check) s.check();
        for (uint8_t b : s.bytes) pc_keyboard_input(b);
    }
    void refresh() override {}
    void audio(const int16_t*, int) override {}
    bool realtime() override { return false; }
    int64_t now_ns() override { return 0; }
    void sleep_until_ns(int64_t) override {}
};

// Wires the emulated PC to a fresh script host, with the emulator's keyboard handler installed
// as it is while the machine runs.
class UiTest : public ::testing::Test {
   protected:
    ScriptHost host;
    void SetUp() override {
        pc_init(&host);
        keyboard_install();
    }
    void TearDown() override {
        keyboard_remove();
        pc_shutdown();
    }
};

// Video memory read back one pixel at a time through the read map select.
inline int vga_pixel(int x, int y) {
    pc_outw(0x3CE, static_cast<uint16_t>(((x & 3) << 8) | 4));
    return pc_video_read8(static_cast<uint32_t>(y * vga_stride + x / 4));
}

inline void vga_fill(int colour) {
    pc_outw(0x3C4, 0x0F02);
    for (uint32_t o = 0; o < 65536; ++o) pc_video_write8(o, static_cast<uint8_t>(colour));
}

// The pixel tests need the picture mode set (the unchained 256-colour layout).
class UiPixelTest : public UiTest {
   protected:
    void SetUp() override {
        UiTest::SetUp();
        set_video_mode(5);
        set_palette();
        vga_fill(99);
    }
};
