/*
 * Turns key names or text into steps of scan codes and feeds them to the emulated keyboard, one
 * step for each idle. The steps wait in a queue that type and type_text fill at the back and idle
 * empties from the front, so a test queues its input before it starts the code that waits for it.
 * Once the queue is empty, idle acts as when_script_ends says. Pictures and sound go the other
 * way: refresh and audio keep them in members that the test reads afterwards.
 */
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

#include <sstream>

#include "host/key_codes.h"
#include "pc/keyboard_controller.h"
#include "pc/pc.h"

void TestHost::type(const std::string& script) {
    std::istringstream in(script);
    std::string token;
    while (in >> token) {
        std::vector<PcKey> chord;
        size_t start = 0;
        for (;;) {
            const size_t plus = token.find('+', start);
            PcKey k;
            // With no further '+', the length passed is npos and substr takes the rest of the
            // token.
            const std::string name = token.substr(start, plus == std::string::npos ? plus : plus - start);
            if (!key_by_name(name, k)) ADD_FAILURE() << "unknown key " << name;
            chord.push_back(k);
            if (plus == std::string::npos) break;
            start = plus + 1;
        }
        Step s;
        for (const PcKey& k : chord)
            for (uint8_t b : key_make_bytes(k)) s.bytes.push_back(b);
        // The keys come up in reverse order, so the first key of a chord, such as a modifier, is
        // held around the others.
        for (auto it = chord.rbegin(); it != chord.rend(); ++it)
            for (uint8_t b : key_break_bytes(*it)) s.bytes.push_back(b);
        steps.push_back(s);
    }
}

void TestHost::type_text(const std::string& text) {
    for (char c : text) {
        PcKey key;
        bool shift = false;
        if (!key_for_char(c, key, shift)) continue;
        Step s;
        s.bytes = key_make_bytes(key);
        const std::vector<uint8_t> up = key_break_bytes(key);
        s.bytes.insert(s.bytes.end(), up.begin(), up.end());
        steps.push_back(s);
    }
}

void TestHost::poll() {
    if (on_turn) on_turn();
}

void TestHost::idle() {
    ++idles;
    // Called before the queue is looked at, so a step that on_turn adds to an empty queue is still
    // taken in this idle.
    if (on_turn) on_turn();
    if (steps.empty()) {
        ran_out = true;
        switch (when_script_ends) {
            case WhenScriptEnds::keep_waiting:
                break;
            case WhenScriptEnds::press_escape:
                ++escapes;
                // 0x01 is the make code of Escape and 0x81, the same with bit 7 set, its break
                // code.
                pc_keyboard_input(0x01);
                pc_keyboard_input(0x81);
                break;
            case WhenScriptEnds::request_quit:
                pc_request_quit();
                break;
        }
        return;
    }
    // The step is copied and removed before its check runs, so the check may itself add steps.
    const Step s = steps.front();
    steps.pop_front();
    if (s.check) s.check();
    for (uint8_t b : s.bytes) pc_keyboard_input(b);
}

void TestHost::refresh() {
    ++refreshes;
    if (take_pictures) vga_picture(picture);
}

void TestHost::audio(const int16_t* samples, int frames) {
    if (keep_audio) played.insert(played.end(), samples, samples + 2 * frames);
}

std::vector<double> TestHost::channel(int ch, size_t first, size_t count) const {
    std::vector<double> out;
    // Counting what has been put out, not comparing i with first + count, keeps the default count
    // of SIZE_MAX from overflowing. Channel 1 from frame 10 starts at played[21].
    for (size_t i = first; i < frames() && out.size() < count; ++i) out.push_back(played[2 * i + ch]);
    return out;
}
