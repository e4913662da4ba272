// Helpers of the snapshot tests: file bytes built in the test, and a fixture with the emulated PC
// wired to a host that types into the name dialog and a fresh temporary working directory.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/z80.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "pc/pc.h"
#include "sound/devices.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/test_host.h"
#include "tests/support/test_support.h"
#include "ui/dialogs.h"

namespace snapshot_test {

using test_support::bytes;

inline std::string word(uint32_t w) {
    return bytes({static_cast<int>(w & 0xFF), static_cast<int>((w >> 8) & 0xFF)});
}

// A 30-byte ".Z80" header with a distinct value in every register field, the given PC field
// (0 for version 2 and 3) and flags byte.
inline std::string z80_header(uint16_t pc, uint8_t flags) {
    return bytes({0xA1, 0xF1, 0xC1, 0xB1, 0x71, 0x61}) + word(pc) +
           bytes({0x34, 0xF2, 0x3F, 0x85, flags, 0xE1, 0xD1, 0xC2, 0xB2, 0xE2, 0xD2,
                  0x72, 0x62, 0xA2, 0xF3, 0x10,  0x20, 0x30, 0x40, 0x01, 0x00, 0xFE});
}

// The extended header: its length field L, the PC, the hardware and 0x7FFD bytes and L - 4 bytes
// of the rest.
inline std::string z80_extended(uint16_t length, uint16_t pc, uint8_t hardware, uint8_t latch) {
    std::string s = word(length) + word(pc) + bytes({hardware, latch});
    if (length > 4) s += std::string(length - 4u, '\x00');
    return s;
}

inline std::string z80_block(uint8_t page, const std::string& data) {
    return word(static_cast<uint32_t>(data.size())) + bytes({page}) + data;
}

// The compressed form of a page holding 16384 copies of v (v not 0xED).
inline std::string filled_page_data(uint8_t v) {
    std::string s;
    for (int k = 0; k < 64; ++k) s += bytes({0xED, 0xED, 0xFF, v});
    return s + bytes({0xED, 0xED, 0x40, v});
}

inline std::string filled_block(uint8_t page, uint8_t v) { return z80_block(page, filled_page_data(v)); }

// The number of bytes of the bank that are not v.
inline int bank_bytes_not(int bank, uint8_t v) {
    int n = 0;
    for (uint32_t k = 0; k < 16384; ++k) n += ram_bank(spectrum.memory, bank)[k] != v;
    return n;
}

// The shared fresh machine, a 128K, in a directory of its own. No picture or sound; the only input
// is the key presses typed, one delivered each time the program waits. When they are used up the
// host presses Escape, which ends every dialog.
class SnapshotTest : public FreshMachineTest {
   protected:
    SnapshotTest() : FreshMachineTest(MODEL_128K, TestHost::WhenScriptEnds::press_escape) {}
    void SetUp() override {
        FreshMachineTest::SetUp();
        std::snprintf(frontend.settings.snap_dir, NAME_BUFFER_SIZE, "snap");
    }

    RomWorkdir dir_;
};

}  // namespace snapshot_test
