// The PC host of the tests: no window, no sound card and no time of its own (not real time, the
// clock never sleeps).
//
// Its input is a script of steps, one taken each time the program waits for input (idle): an
// optional check run at that moment, then scan-code bytes delivered through the keyboard
// controller. What an idle does once the script is used up is chosen per test: nothing, an Escape
// press (which ends every dialog), or a quit request (so that a dialog waiting for more input
// unwinds instead of hanging the test). A test that changes key_state itself turn by turn sets
// on_turn, which is called at every poll and idle before the step.
//
// It also counts the refreshes and the switches to text mode, can take the picture at each
// refresh, and can keep what it is played.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "pc/host.h"
#include "pc/vga.h"

class TestHost : public PcHost {
   public:
    enum class WhenScriptEnds { keep_waiting, press_escape, request_quit };
    struct Step {
        std::vector<uint8_t> bytes;
        std::function<void()> check;
    };

    explicit TestHost(WhenScriptEnds when_script_ends = WhenScriptEnds::keep_waiting)
        : when_script_ends(when_script_ends) {}

    // Each named key (names as the headless runner takes them, chords with '+') is one step: make
    // codes in order, break codes in reverse. An unknown name fails the test.
    void type(const std::string& script);
    // Each character that has a key on a US keyboard is one step pressing and releasing that key
    // (without Shift); the others are left out.
    void type_text(const std::string& text);
    void bytes(std::vector<uint8_t> b, std::function<void()> check = nullptr) {
        steps.push_back(Step{std::move(b), std::move(check)});
    }
    void check(std::function<void()> c) { steps.push_back(Step{{}, std::move(c)}); }

    void poll() override;
    void idle() override;
    void refresh() override;
    void text_mode() override { ++text_modes; }
    void audio(const int16_t* samples, int frames) override;
    bool realtime() override { return false; }
    bool has_audio_output() override { return audio_output; }
    int64_t now_ns() override { return 0; }
    void sleep_until_ns(int64_t) override {}

    // The frames kept, and one channel (0 left, 1 right) of the frames [first, first + count).
    size_t frames() const { return played.size() / 2; }
    std::vector<double> channel(int ch, size_t first = 0, size_t count = SIZE_MAX) const;

    std::deque<Step> steps;
    WhenScriptEnds when_script_ends;
    std::function<void()> on_turn;
    int idles = 0;
    bool ran_out = false;  // an idle came with the script used up
    int escapes = 0;       // Escape presses made with the script used up

    int refreshes = 0;
    int text_modes = 0;
    bool take_pictures = false;
    PcPicture picture;  // taken at the last refresh when take_pictures is set

    bool keep_audio = false;
    bool audio_output = false;    // whether it says it has an audio output (the tests of the exact device)
    std::vector<int16_t> played;  // interleaved left/right, when keep_audio is set
};
