// The headless runner's command line: options, errors and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

// One row of the table below: options as typed on a command line, inner quotes included, and a
// piece of text that the error line must contain.
struct BadArguments {
    const char* args;
    const char* message_part;
};

TEST(HeadlessRunner, BadArgumentsGiveOneLineAndStatusTwo) {
    RomWorkdir dir;
    const BadArguments cases[] = {
        {"--frobnicate", "unknown option"},
        {"--model 16", "--model"},
        {"--frames", "needs a value"},
        {"--frames -3", "--frames"},
        {"--frames 12x", "--frames"},
        {"--video-mode 8", "--video-mode"},
        {"--sound-device 1", "--sound-device"},
        {"--tape-mode turbo", "--tape-mode"},
        {"--keys 'wait:x'", "wait"},
        {"--keys 'ctrl+banana'", "unknown key"},
        {"--disassemble 0", "--disassemble"},
        {"--joystick fire", "--joystick"},
        {"--keys 'joy-jump'", "unknown key"},
        {"a.tap b.z80", "only one FILE"},
    };
    for (const auto& c : cases) {
        std::string out, err;
        // Status 2 stands for a command line that cannot be understood; a run with well-formed
        // options that then fails gives 1 in the tests below.
        EXPECT_EQ(run_headless(dir.path(), c.args, &out, &err), 2) << c.args;
        EXPECT_NE(err.find(c.message_part), std::string::npos) << c.args << ": " << err;
        // Exactly one newline means that the message ends its line and that nothing, such as the
        // option list, follows it.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args << ": " << err;
    }
}

TEST(HeadlessRunner, HelpListsTheOptions) {
    RomWorkdir dir;
    std::string out;
    EXPECT_EQ(run_headless(dir.path(), "--help", &out), 0);
    for (const char* option : {"--dir", "--model", "--frames", "--dump-ram", "--regs", "--stats", "--keys",
                               "--screenshot", "--wav", "--tape", "--snapshot", "--save-z80", "--disassemble",
                               "--no-autoload", "--joystick", "--screenshot-4x3", "FILE"})
        EXPECT_NE(out.find(option), std::string::npos) << option;
}

TEST(HeadlessRunner, MissingRomFilesAreNamedAndNothingStarts) {
    RomWorkdir dir;
    std::filesystem::remove(dir.path() + "/rom0.128");
    // Only this directory is searched.
    ScopedEnv only_here("QORVAN_ROM_PATH", dir.path());
    std::string out, err;
    EXPECT_EQ(run_headless(dir.path(), "--frames 1 --regs", &out, &err), 1);
    EXPECT_NE(err.find("rom0.128"), std::string::npos) << err;
    EXPECT_NE(err.find("opense"), std::string::npos) << err;
    // With ROMs present --regs would print to stdout, so empty output shows that the run stopped
    // before its report.
    EXPECT_EQ(out, "");
}

TEST(HeadlessRunner, DirOptionFindsTheRomsElsewhere) {
    RomWorkdir dir;
    std::string out;
    EXPECT_EQ(run_headless("/", "--dir '" + dir.path() + "' --frames 1 --regs", &out), 0);
    EXPECT_NE(out.find("\"machine_model\": 2"), std::string::npos) << out;
    EXPECT_EQ(run_headless("/", "--dir /nonexistent-qorvan-dir --frames 1"), 1);
}

// The figures of --stats include the CPU time of the run and the frames per CPU-second.
TEST(HeadlessRunner, StatsGiveFramesAndCpuTime) {
    RomWorkdir dir;
    std::string err;
    ASSERT_EQ(run_headless(dir.path(), "--frames 60 --stats", nullptr, &err), 0);
    // Reads the number after "name: ". For "frames: 60" found at 0 the number starts at 0 + 6 + 2
    // = 8, and stod stops at the first character that is not part of it. The colon keeps "frames"
    // from matching "frames per cpu second". A missing figure gives -1, which fails the three
    // checks below.
    const auto figure = [&err](const std::string& name) {
        const size_t at = err.find(name + ": ");
        return at == std::string::npos ? -1.0 : std::stod(err.substr(at + name.size() + 2));
    };
    EXPECT_EQ(figure("frames"), 60) << err;
    // Zero is allowed, because a short run may round down to it; the check refuses the -1 of a
    // missing figure.
    EXPECT_GE(figure("cpu seconds"), 0) << err;
    EXPECT_GT(figure("frames per cpu second"), 0) << err;
}

TEST(HeadlessRunner, DumpRamWritesEightBanks) {
    RomWorkdir dir;
    EXPECT_EQ(run_headless(dir.path(), "--frames 2 --dump-ram ram.bin"), 0);
    EXPECT_EQ(read_file(dir.path() + "/ram.bin").size(), 8u * 16384u);
}

}  // namespace

namespace {

// F1 opens the main menu, whose chooser waits for a key that only the script could give.
TEST(HeadlessRunner, ScriptUsedUpInADialogStopsWithStatusThreeAndStillWritesTheFiles) {
    RomWorkdir dir;
    std::string out, err;
    // The script is over soon after frame 20, far short of 500, so the status must come from the
    // script running out and not from the frame count.
    EXPECT_EQ(
        run_headless(dir.path(), "--frames 500 --keys 'wait:20 f1' --screenshot menu.png --regs", &out, &err),
        3);
    EXPECT_NE(err.find("key script"), std::string::npos) << err;
    EXPECT_NE(out.find("\"machine_model\": 2"), std::string::npos) << out;
    EXPECT_GT(read_file(dir.path() + "/menu.png").size(), 100u);
}

}  // namespace

namespace {

TEST(HeadlessRunner, FilesThatCannotBeUsedAreNamedWithTheReason) {
    RomWorkdir dir;
    // A directory with a snapshot's extension: loading it gets past the check of the name and
    // fails on the kind of file, and as an output path it gives "Is a directory".
    std::filesystem::create_directories(dir.path() + "/snap/DIR.Z80");
    // The path given is already 5 + 300 + 4 = 309 characters, over the limit of 255 whatever
    // directory precedes it.
    const std::string long_tape = "tape/" + std::string(300, 'x') + ".TAP";
    // The runner names the file by its full path: what it says ends with the path given.
    struct {
        std::string args;
        const char* what;
        const char* said;
    } cases[] = {
        {"--tape " + long_tape, "cannot open tape file '", "xxx.TAP': path longer than 255 bytes"},
        {"--tape tape/NONE.TAP", "cannot open tape file '", "tape/NONE.TAP': No such file or directory"},
        {"--snapshot snap/DIR.Z80", "cannot load snapshot '", "snap/DIR.Z80': not a regular file"},
        {"--snapshot snap/NOEXT", "cannot load snapshot '", "snap/NOEXT': the name has no extension"},
        {"--save-z80 none/X.Z80", "cannot write snapshot '", "none/X.Z80': No such file or directory"},
        {"--dump-ram none/ram.bin", "cannot write '", "none/ram.bin': No such file or directory"},
        {"--screenshot snap/DIR.Z80", "cannot write screenshot '", "snap/DIR.Z80': Is a directory"},
        {"--wav snap/DIR.Z80", "cannot write '", "snap/DIR.Z80': Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string err;
        EXPECT_EQ(run_headless(dir.path(), "--frames 1 " + c.args, nullptr, &err), 1);
        // The message is checked in two pieces, because the temporary directory's path stands
        // between the opening quote and the path given.
        EXPECT_NE(err.find(c.what), std::string::npos) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
    }
}

TEST(HeadlessRunner, OutputIntoALinkReplacesTheFileItNames) {
    RomWorkdir dir;
    write_file(dir.path() + "/real.bin", "old");
    std::filesystem::create_symlink("real.bin", dir.path() + "/link.bin");
    EXPECT_EQ(run_headless(dir.path(), "--frames 1 --dump-ram link.bin"), 0);
    // A writer that put a new file in place under the given name would turn the link into a plain
    // file; the link has to survive and its target grow from 3 bytes to 131072.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/link.bin"));
    EXPECT_EQ(read_file(dir.path() + "/real.bin").size(), 8u * 16384u);
}

}  // namespace
