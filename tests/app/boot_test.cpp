// With the free ROM set, every model boots to the BASIC prompt: the ROM's copyright line stands
// on the bottom line of the screen, drawn in the ROM's own font.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

TEST(Boot, EveryModelReachesTheBasicPrompt) {
    ASSERT_TRUE(free_roms_available()) << "install opense-basic";
    RomWorkdir dir;
    const std::string rom = read_file(dir.path() + "/rom.48");
    for (const char* model : {"48", "128", "pentagon"}) {
        std::string out;
        ASSERT_EQ(
            run_headless(dir.path(),
                         std::string("--model ") + model + " --frames 150 --regs --dump-ram ram.bin", &out),
            0)
            << model;
        const std::string ram = read_file(dir.path() + "/ram.bin");
        ASSERT_EQ(ram.size(), 8u * 16384u);
        const std::string bottom = read_screen_row(ram, rom, 23);
        EXPECT_NE(bottom.find("1981 Nine Tiles Networks Ltd"), std::string::npos) << model << ": " << bottom;
        // BASIC runs with IY at ERR_NR and the 48K ROM selected.
        EXPECT_NE(out.find("\"iy\": 23610"), std::string::npos) << out;
        EXPECT_NE(out.find("\"rom\": 1"), std::string::npos) << out;
    }
}

}  // namespace
