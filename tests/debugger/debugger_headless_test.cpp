// The debugger and the disassembler driven through the headless runner.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

TEST(DebuggerHeadless, DisassembleOption) {
    struct Case {
        const char* arg;
        const char* out;
    };
    const Case cases[] = {
        {"DD3680FF", "ld     (ix-$80),$ff\n4\n"},
        {"207F@FFF0", "jr     nz,$0071\n2\n"},
        {"00", "nop\n1\n"},
        {"DDCB0547", "bit    0,(ix+$05)\n4\n"},
    };
    RomWorkdir dir;
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(run_headless(dir.path(), std::string("--disassemble ") + c.arg, &out, &err), 0) << err;
        EXPECT_EQ(out, c.out) << c.arg;
    }
}

// F9 stops the processor at the next frame; three steps with Enter and Escape let it run on. The
// machine stands still while the debugger waits, so at the same frame count the registers and the
// picture are those of a run that never entered the debugger, and nothing waits for keys any more.
TEST(DebuggerHeadless, StepThreeTimesThenLeave) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    RomWorkdir dir;
    const std::string common = "--model 48 --frames 40 --regs";
    std::string plain, stepped, err;
    ASSERT_EQ(run_headless(dir.path(), common + " --screenshot plain.png", &plain, &err), 0) << err;
    ASSERT_EQ(run_headless(dir.path(),
                           common + " --screenshot stepped.png --keys 'wait:20 f9 enter enter enter esc'",
                           &stepped, &err),
              0)
        << err;
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(stepped, plain);
    const std::string plain_png = read_file(dir.path() + "/plain.png");
    ASSERT_FALSE(plain_png.empty());
    EXPECT_TRUE(read_file(dir.path() + "/stepped.png") == plain_png);
}

// Without the leave key single-step mode goes on: after the script's last Enter the debugger waits
// for a key that never comes, and the runner stops with status 3.
TEST(DebuggerHeadless, StepsDoNotLeave) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    RomWorkdir dir;
    std::string out, err;
    EXPECT_EQ(
        run_headless(dir.path(), "--model 48 --frames 40 --keys 'wait:20 f9 enter enter enter'", &out, &err),
        3)
        << err;
}

}  // namespace
