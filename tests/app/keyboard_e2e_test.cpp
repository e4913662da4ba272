// A key script types a line of BASIC into the booted ROM and the result appears on the screen.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

TEST(KeyboardEndToEnd, TypedBasicLineIsExecuted) {
    ASSERT_TRUE(free_roms_available()) << "install opense-basic";
    RomWorkdir dir;
    const std::string rom = read_file(dir.path() + "/rom.48");
    for (const char* model : {"48", "128"}) {
        // PRINT 6*7: the '*' is SYMBOL SHIFT (Ctrl) with B.
        ASSERT_EQ(run_headless(dir.path(), std::string("--model ") + model +
                                               " --frames 300 --dump-ram ram.bin --keys "
                                               "'wait:100 text:PRINT space 6 ctrl+b 7 enter'"),
                  0);
        const std::string ram = read_file(dir.path() + "/ram.bin");
        EXPECT_EQ(read_screen_row(ram, rom, 0).substr(0, 3), "42 ") << model;
        EXPECT_EQ(read_screen_row(ram, rom, 23).substr(0, 3), "OK,") << model;
    }
}

}  // namespace
