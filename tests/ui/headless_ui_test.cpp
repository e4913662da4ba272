#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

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

}  // namespace
