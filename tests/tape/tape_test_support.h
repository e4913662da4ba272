// Helpers of the tape tests: ".TAP" blocks built in the test, the machine set up for a trap call,
// and a host that types keys into the dialogs.
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/z80.h"
#include "host/key_codes.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "pc/host.h"
#include "pc/keyboard_controller.h"
#include "pc/pc.h"
#include "tape/tape.h"

namespace tape_test {

inline std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

inline uint8_t xor_of(uint8_t flag, const std::string& data) {
    uint8_t x = flag;
    for (char c : data) x ^= static_cast<uint8_t>(c);
    return x;
}

// One ".TAP" block: length, flag, data, checksum (the right one unless given).
inline std::string tap_block(uint8_t flag, const std::string& data, int checksum = -1) {
    const size_t n = data.size() + 2;
    std::string s;
    s.push_back(static_cast<char>(n & 0xFF));
    s.push_back(static_cast<char>(n >> 8));
    s.push_back(static_cast<char>(flag));
    s += data;
    s.push_back(static_cast<char>(checksum >= 0 ? checksum : xor_of(flag, data)));
    return s;
}

// A 17-byte program header: type 0, a ten-character name, data length, autostart, program length.
inline std::string program_header(const char* name, uint16_t length) {
    std::string h(1, '\0');
    std::string padded(name);
    padded.resize(10, ' ');
    h += padded;
    h += bytes({length & 0xFF, length >> 8, 0x00, 0x80, length & 0xFF, length >> 8});
    return h;
}

// The 48K machine with cleared RAM, no tape and the loader's state as at start-up.
inline void fresh_machine() {
    machine_reset(MODEL_48K);
    std::memset(ram, 0, sizeof ram);
    tape_close();
    tape_load_mode = 2;
    edge_count = 0;
    bit_mask = 0x80;
    block_bytes_left = 1;
    current_byte = 0;
}

// Puts the 16-bit words on the stack at sp (top first), through the 48K memory map.
inline void push_words(uint32_t sp, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
        ram[sp & 0xFFFF] = static_cast<uint8_t>(w & 0xFF);
        ram[(sp + 1) & 0xFFFF] = static_cast<uint8_t>(w >> 8);
        sp += 2;
    }
}

// A host with no picture or sound whose only input is a list of key presses, one press delivered
// each time the program waits. When the list is used up it presses Escape, which ends every dialog.
class KeyFeedHost : public PcHost {
   public:
    void type_text(const std::string& text) {
        for (char c : text) {
            PcKey key;
            bool shift = false;
            if (key_for_char(c, key, shift)) press(key);
        }
    }
    void press_named(const char* name) {
        PcKey key;
        if (key_by_name(name, key)) press(key);
    }
    void press(const PcKey& key) {
        std::vector<uint8_t> b = key_make_bytes(key);
        const std::vector<uint8_t> up = key_break_bytes(key);
        b.insert(b.end(), up.begin(), up.end());
        presses_.push_back(b);
    }
    void clear() { presses_.clear(); }
    size_t presses_left() const { return presses_.size(); }
    int escapes_pressed() const { return escapes_; }

    void poll() override {}
    void idle() override {
        if (presses_.empty()) {
            ++escapes_;
            pc_keyboard_input(0x01);
            pc_keyboard_input(0x81);
            return;
        }
        for (uint8_t b : presses_.front()) pc_keyboard_input(b);
        presses_.pop_front();
    }
    void refresh() override {}
    void audio(const int16_t*, int) override {}
    bool realtime() override { return false; }
    int64_t now_ns() override { return 0; }
    void sleep_until_ns(int64_t) override {}

   private:
    std::deque<std::vector<uint8_t>> presses_;
    int escapes_ = 0;
};

}  // namespace tape_test
