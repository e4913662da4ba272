// Rewind through the headless runner's key script: a program counting frames is set back about
// fifty frames by each Alt+Left.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

// A 48K ".Z80" (version 1, uncompressed) running a loop that counts interrupts in the word at
// 0x9000: EI, HALT, INC the word, again. Interrupt mode 2 through a table at 0x9100 to a handler
// at 0x9292 that only returns, so nothing of the ROM runs.
std::string counter_snapshot() {
    std::string ram(49152, '\0');
    auto at = [&ram](int address) -> char& { return ram[static_cast<size_t>(address - 0x4000)]; };
    const unsigned char loop[] = {0xFB, 0x76, 0x2A, 0x00, 0x90, 0x23, 0x22, 0x00, 0x90, 0x18, 0xF5};
    for (size_t k = 0; k < sizeof loop; ++k) at(0x8000 + static_cast<int>(k)) = static_cast<char>(loop[k]);
    for (int k = 0; k <= 256; ++k) at(0x9100 + k) = static_cast<char>(0x92);
    at(0x9292) = static_cast<char>(0xFB);  // EI
    at(0x9293) = static_cast<char>(0xC9);  // RET
    std::string header(30, '\0');
    header[6] = 0x00;  // PC 0x8000
    header[7] = static_cast<char>(0x80);
    header[8] = 0x00;  // SP 0xF000
    header[9] = static_cast<char>(0xF0);
    header[10] = static_cast<char>(0x91);  // I
    header[12] = 0x00;                     // plain memory, black border
    header[29] = 2;                        // interrupt mode 2
    return header + ram;
}

int counter_after(const RomWorkdir& dir, const std::string& keys) {
    const std::string args =
        "--snapshot snap/COUNT.Z80 --frames 300 --keys '" + keys + "' --dump-ram ram.bin";
    EXPECT_EQ(run_headless(dir.path(), args), 0) << keys;
    const std::string ram = read_file(dir.path() + "/ram.bin");
    if (ram.size() != 8 * 16384) return -1;
    const size_t at = 2 * 16384 + 0x1000;  // 0x9000 lies in bank 2
    return static_cast<unsigned char>(ram[at]) | (static_cast<unsigned char>(ram[at + 1]) << 8);
}

TEST(RewindEndToEnd, EachAltLeftSetsTheCounterBackAboutFiftyFrames) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    RomWorkdir dir;
    write_file(dir.path() + "/snap/COUNT.Z80", counter_snapshot());

    const int straight = counter_after(dir, "wait:200");
    const int once = counter_after(dir, "wait:200 alt+left");
    const int twice = counter_after(dir, "wait:200 alt+left wait:5 alt+left");
    EXPECT_GE(straight, 290);
    EXPECT_LE(straight, 300);
    // One press: back to the state of a second before. Two: a second more, plus the frames run
    // between the presses.
    EXPECT_GE(straight - once, 45) << straight << " " << once;
    EXPECT_LE(straight - once, 60) << straight << " " << once;
    EXPECT_GE(straight - twice, 95) << straight << " " << twice;
    EXPECT_LE(straight - twice, 120) << straight << " " << twice;
}

}  // namespace
