#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"
#include "tests/tape/tape_test_support.h"

namespace {

// The decimal value of a key in the runner's --regs object, or -1.
long json_number(const std::string& json, const std::string& key) {
    const std::string quoted = "\"" + key + "\":";
    const size_t at = json.find(quoted);
    if (at == std::string::npos) return -1;
    return std::stol(json.substr(at + quoted.size()));
}

class HeadlessUi : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    }
    RomWorkdir work;
};

TEST_F(HeadlessUi, ResetMenuChoosesTheModel) {
    std::string out;
    ASSERT_EQ(run_headless(work.path(), "--frames 40 --keys 'f5 down enter' --regs", &out), 0);
    EXPECT_EQ(json_number(out, "machine_model"), 3) << out;
}

TEST_F(HeadlessUi, F10EndsTheRunEarly) {
    std::string err;
    ASSERT_EQ(run_headless(work.path(), "--frames 100000 --keys 'wait:3 f10' --stats", nullptr, &err), 0);
    const size_t at = err.find("frames:");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_LT(std::stol(err.substr(at + 7)), 100);
}

TEST_F(HeadlessUi, DialogsUnwindOnEscape) {
    std::string out;
    // Main menu, then the snapshot selector, each left with Escape: the machine runs on.
    ASSERT_EQ(run_headless(work.path(), "--frames 30 --keys 'f1 esc f3 esc' --regs", &out), 0);
    EXPECT_EQ(json_number(out, "machine_model"), 2) << out;
}

TEST_F(HeadlessUi, SnapshotChosenInTheSelectorIsLoaded) {
    // A 48K SNA: I = 0x3F, IY = 0x1234, SP = 0x9000 holding the PC 0x8000, where DI; JR $ loops.
    std::string sna(27 + 49152, '\0');
    sna[0] = 0x3F;
    sna[15] = 0x34;
    sna[16] = 0x12;
    sna[23] = 0x00;
    sna[24] = static_cast<char>(0x90);
    sna[25] = 1;
    const size_t ram = 27 - 0x4000;
    sna[ram + 0x8000] = static_cast<char>(0xF3);
    sna[ram + 0x8001] = 0x18;
    sna[ram + 0x8002] = static_cast<char>(0xFE);
    sna[ram + 0x9000] = 0x00;
    sna[ram + 0x9001] = static_cast<char>(0x80);
    write_file(work.path() + "/snap/LOOP.SNA", sna);
    std::string out;
    // The list reads <<, LOOP.SNA.
    ASSERT_EQ(run_headless(work.path(), "--frames 20 --keys 'f3 down enter' --regs", &out), 0);
    EXPECT_EQ(json_number(out, "iy"), 0x1234) << out;
    EXPECT_EQ(json_number(out, "i"), 0x3F) << out;
    EXPECT_EQ(json_number(out, "machine_model"), 3) << out;
}

// A 48K SNA snapshot whose first instruction saves 10 bytes from 0x4000 through the ROM's saving
// routine, so that the tape name dialog opens in the first frame.
std::string saving_snapshot() {
    using test_support::bytes;
    std::string header(27, '\0');
    header[23] = 0x00;  // SP 0xFF00, where the PC waits
    header[24] = static_cast<char>(0xFF);
    header[25] = 1;
    std::string ram(48 * 1024, '\0');
    const std::string code = bytes({
        0xDD, 0x21, 0x00, 0x40,  // LD IX,4000
        0x11, 0x0A, 0x00,        // LD DE,000A
        0x3E, 0xFF,              // LD A,FF
        0xCD, 0xD0, 0x04,        // CALL 04D0
        0x18, 0xFE,              // JR $
    });
    ram.replace(0x8000 - 0x4000, code.size(), code);
    ram[0xFF00 - 0x4000] = 0x00;
    ram[0xFF01 - 0x4000] = static_cast<char>(0x80);
    return header + ram;
}

// A dialog that opens in the first frame reads the script's first keys, with no wait before them.
TEST_F(HeadlessUi, ADialogInTheFirstFrameGetsTheScriptsFirstKeys) {
    write_file(work.path() + "/snap/SAVE.SNA", saving_snapshot());
    for (const char* keys : {"text:T enter", "wait:1 text:U enter", "text:VW enter"}) {
        SCOPED_TRACE(keys);
        std::string err;
        ASSERT_EQ(run_headless(work.path(), std::string("--frames 10 --keys '") + keys + "' snap/SAVE.SNA",
                               nullptr, &err),
                  0)
            << err;
    }
    for (const char* name : {"T", "U", "VW"}) {
        const std::string path = work.path() + "/tape/" + name + ".TAP";
        EXPECT_EQ(read_file(path), tape_test::tap_block(0xFF, std::string(10, '\0'))) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(work.path() + "/tape/.TAP"));
}

}  // namespace
