// Helpers of the tape tests: ".TAP" blocks built in the test and the machine set up for a trap
// call.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/z80.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "tape/tape.h"
#include "tests/support/test_support.h"

namespace tape_test {

using test_support::bytes;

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
    tape_close();
    spectrum = Spectrum{};
    machine_reset(MODEL_48K);
}

// Puts the 16-bit words on the stack at sp (top first), through the 48K memory map.
inline void push_words(uint32_t sp, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
        ram[sp & 0xFFFF] = static_cast<uint8_t>(w & 0xFF);
        ram[(sp + 1) & 0xFFFF] = static_cast<uint8_t>(w >> 8);
        sp += 2;
    }
}

}  // namespace tape_test
