// The desktop conventions end to end through the headless runner: a file named on the command
// line (a tape loaded and run without typing, a snapshot), the ROM search path, the joystick
// and the mouse through a key script, the 4:3 screenshot and the disassembler's 0x prefixes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tape/tape_test_support.h"

namespace fs = std::filesystem;
using tape_test::tap_block;
using test_support::bytes;

namespace {

constexpr size_t BANK = 16384;

// 10 PRINT "HI", saved to start at line 10.
std::string hello_tape() {
    const std::string program = bytes({0x00, 0x0A, 0x06, 0x00, 0xF5, '"', 'H', 'I', '"', 0x0D});
    std::string header(1, '\0');
    header += "HELLO     ";
    header += bytes({10, 0, 10, 0, 10, 0});  // length, autostart line 10, program length
    return tap_block(0x00, header) + tap_block(0xFF, program);
}

// Whether a line of the screen in the RAM dump ram begins with text.
bool screen_shows(const std::string& ram, const std::string& rom, const std::string& text) {
    if (ram.size() != 8 * BANK) return false;
    for (int row = 0; row < 24; ++row)
        if (read_screen_row(ram, rom, row).rfind(text + " ", 0) == 0) return true;
    return false;
}

// A 48K SNA snapshot with interrupts off running code from 0x8000 (its stack at 0xFF00, where the
// PC waits), with the bytes from 0x9000 on set to init.
std::string snapshot_running(const std::string& code, const std::string& init) {
    std::string header(27, '\0');
    header[23] = 0x00;  // SP 0xFF00
    header[24] = static_cast<char>(0xFF);
    header[25] = 1;  // IM 1
    header[26] = 7;  // white border
    std::string ram(48 * 1024, '\0');
    ram.replace(0x8000 - 0x4000, code.size(), code);
    ram.replace(0x9000 - 0x4000, init.size(), init);
    ram[0xFF00 - 0x4000] = 0x00;
    ram[0xFF01 - 0x4000] = static_cast<char>(0x80);
    return header + ram;
}

// A loop that ORs every read of port 0x1F into 0x9000 and ANDs every read of the half-rows 0xEFFE
// (keys 0-6) and 0xF7FE (1-5) into 0x9001 and 0x9002. It reads the ports from its very first
// instruction on.
std::string port_watcher_snapshot() {
    return snapshot_running(bytes({
                                0x21, 0x00, 0x90,        // 8000 LD HL,9000
                                0x01, 0x1F, 0x00,        // 8003 LD BC,001F
                                0xED, 0x78, 0xB6, 0x77,  // 8006 IN A,(C) ; OR (HL) ; LD (HL),A
                                0x23,                    // 800A INC HL
                                0x01, 0xFE, 0xEF,        // 800B LD BC,EFFE
                                0xED, 0x78, 0xA6, 0x77,  // 800E IN A,(C) ; AND (HL) ; LD (HL),A
                                0x23,                    // 8012 INC HL
                                0x01, 0xFE, 0xF7,        // 8013 LD BC,F7FE
                                0xED, 0x78, 0xA6, 0x77,  // 8016 IN A,(C) ; AND (HL) ; LD (HL),A
                                0x18, 0xE4,              // 801A JR 8000
                            }),
                            bytes({0x00, 0xFF, 0xFF}));
}

// A loop that ORs every read of the Kempston mouse's x (0xFBDF) and y (0xFFDF) into 0x9000 and
// 0x9001 and ANDs every read of its buttons (0xFADF) into 0x9002.
std::string mouse_watcher_snapshot() {
    return snapshot_running(bytes({
                                0x21, 0x00, 0x90,        // 8000 LD HL,9000
                                0x01, 0xDF, 0xFB,        // 8003 LD BC,FBDF
                                0xED, 0x78, 0xB6, 0x77,  // 8006 IN A,(C) ; OR (HL) ; LD (HL),A
                                0x23,                    // 800A INC HL
                                0x06, 0xFF,              // 800B LD B,FF
                                0xED, 0x78, 0xB6, 0x77,  // 800D IN A,(C) ; OR (HL) ; LD (HL),A
                                0x23,                    // 8011 INC HL
                                0x06, 0xFA,              // 8012 LD B,FA
                                0xED, 0x78, 0xA6, 0x77,  // 8014 IN A,(C) ; AND (HL) ; LD (HL),A
                                0x18, 0xE6,              // 8018 JR 8000
                            }),
                            bytes({0x00, 0x00, 0xFF}));
}

class Desktop : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    }
    // Runs a watcher snapshot for 20 frames with the arguments given and returns the three bytes it
    // leaves from 0x9000 on (in bank 2 of the RAM dump); nothing if the run wrote no dump.
    std::vector<int> watched(const std::string& args) {
        std::string err;
        EXPECT_EQ(run_headless(dir.path(), "--frames 20 --dump-ram ram.bin " + args, nullptr, &err), 0)
            << err;
        const std::string ram = read_file(dir.path() + "/ram.bin");
        if (ram.size() != 8 * BANK) return {};
        std::vector<int> watched;
        for (size_t at = 0; at < 3; ++at)
            watched.push_back(static_cast<uint8_t>(ram[2 * BANK + 0x1000 + at]));
        return watched;
    }
    RomWorkdir dir;
    std::string rom = read_file(dir.path() + "/rom.48");
};

TEST_F(Desktop, TapeOnTheCommandLineLoadsAndRunsWithoutTyping) {
    write_file(dir.path() + "/tape/Hello.TAP", hello_tape());
    fs::create_directory(dir.path() + "/work");
    // Only the start directory holds the ROM files; --dir moves away from it, the tape is still
    // found from where the runner started.
    ScopedEnv roms("QORVAN_ROM_PATH", dir.path());
    for (const char* model : {"48", "128", "pentagon"}) {
        SCOPED_TRACE(model);
        std::string err;
        ASSERT_EQ(run_headless(dir.path(),
                               std::string("--dir work --model ") + model +
                                   " --frames 300 --dump-ram ram.bin tape/Hello.TAP",
                               nullptr, &err),
                  0)
            << err;
        const std::string ram = read_file(dir.path() + "/ram.bin");
        EXPECT_TRUE(screen_shows(ram, rom, "HI")) << "the program ran";
        EXPECT_TRUE(screen_shows(ram, rom, "OK,")) << "and ended";
    }
}

TEST_F(Desktop, NoAutoloadOnlyChoosesTheTape) {
    write_file(dir.path() + "/tape/HELLO.tap", hello_tape());
    std::string err;
    ASSERT_EQ(
        run_headless(dir.path(), "--model 48 --no-autoload --frames 300 --dump-ram ram.bin tape/HELLO.tap",
                     nullptr, &err),
        0)
        << err;
    EXPECT_FALSE(screen_shows(read_file(dir.path() + "/ram.bin"), rom, "HI"));
    // Typed by hand, LOAD "" finds the chosen tape.
    ASSERT_EQ(run_headless(dir.path(),
                           "--model 48 --no-autoload --frames 400 --dump-ram ram.bin --keys "
                           "'wait:150 text:load ctrl+p wait:10 ctrl+p enter' tape/HELLO.tap",
                           nullptr, &err),
              0)
        << err;
    EXPECT_TRUE(screen_shows(read_file(dir.path() + "/ram.bin"), rom, "HI"));
}

struct UnusableCase {
    const char* name;
    const char* reason;
};

TEST_F(Desktop, AFileThatCannotBeUsedGivesOneLineAndStatus1) {
    write_file(dir.path() + "/notes.txt", "x");
    ASSERT_EQ(mkfifo((dir.path() + "/pipe.tap").c_str(), 0600), 0);
    fs::create_directory(dir.path() + "/folder.z80");
    const UnusableCase cases[] = {
        {"missing.tap", "No such file or directory"},
        {"notes.txt",
         "not a tape (.tap, .tzx, .csw, .pzx), a snapshot (.z80, .sna, .szx), a screen (.scr), a disk (.trd, "
         ".scl) "
         "or an RZX recording (.rzx)"},
        {"pipe.tap", "not a regular file"},
        {"folder.z80", "not a regular file"},
    };
    for (const UnusableCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out, err;
        EXPECT_EQ(run_headless(dir.path(), std::string("--frames 1 --regs ") + c.name, &out, &err), 1);
        EXPECT_EQ(err, "qorvan-headless: cannot open '" + fs::canonical(dir.path()).string() + "/" + c.name +
                           "': " + c.reason + "\n");
        EXPECT_EQ(out, "");
    }
}

struct JoystickCase {
    const char* interface;
    const char* keys;
    int kempston;  // OR of the reads of port 0x1F
    int row_0_6;   // AND of the reads of 0xEFFE
    int row_1_5;   // AND of the reads of 0xF7FE
};

TEST_F(Desktop, JoystickThroughTheKeyScript) {
    write_file(dir.path() + "/snap/WATCH.SNA", port_watcher_snapshot());
    const JoystickCase cases[] = {
        // Nothing pressed: port 0x1F reads 0, and no key is down even in the first frame.
        {"kempston", "", 0x00, 0xBF, 0xBF},
        {"kempston", "joy-up+joy-fire", 0x18, 0xBF, 0xBF},
        {"kempston", "joy-right joy-left joy-down", 0x07, 0xBF, 0xBF},
        // Without a Kempston interface port 0x1F reads as on a bare Spectrum: the idle bus.
        {"none", "joy-up+joy-fire", 0xFF, 0xBF, 0xBF},
        // Interface 2, first port: left 6, right 7, down 8, up 9, fire 0.
        {"sinclair", "joy-left+joy-fire", 0xFF, 0xBF & ~0x11, 0xBF},
        {"sinclair", "joy-right+joy-down joy-up", 0xFF, 0xBF & ~0x0E, 0xBF},
        // Cursor: left 5, down 6, up 7, right 8, fire 0.
        {"cursor", "joy-left", 0xFF, 0xBF, 0xBF & ~0x10},
        {"cursor", "joy-down+joy-right+joy-fire joy-up", 0xFF, 0xBF & ~0x1D, 0xBF},
        // A stick cannot be up and down at once: both held leave it centred.
        {"kempston", "joy-up+joy-down+joy-left", 0x02, 0xBF, 0xBF},
    };
    for (const JoystickCase& c : cases) {
        SCOPED_TRACE(std::string(c.interface) + " '" + c.keys + "'");
        EXPECT_EQ(watched(std::string("--joystick ") + c.interface + " --keys 'wait:2 " + c.keys +
                          "' snap/WATCH.SNA"),
                  (std::vector<int>{c.kempston, c.row_0_6, c.row_1_5}));
    }
}

struct MouseCase {
    const char* options;
    const char* keys;
    int x;        // OR of the reads of 0xFBDF
    int y;        // OR of the reads of 0xFFDF
    int buttons;  // AND of the reads of 0xFADF
};

TEST_F(Desktop, MouseThroughTheOptionAndTheKeyScript) {
    write_file(dir.path() + "/snap/MOUSE.SNA", mouse_watcher_snapshot());
    const MouseCase cases[] = {
        // Plugged in and left alone: the counters stay at 0 and no button is down.
        {"--mouse", "", 0x00, 0x00, 0xFF},
        // Right 10 and up 4 (the interface's y grows upwards); the left button is bit 1, active low.
        {"--mouse", "mouse:10,-4 click:left", 0x0A, 0x04, 0xFD},
        {"--mouse", "mouse:-1,1 click:right", 0xFF, 0xFF, 0xFE},
        // Without the interface the ports read as on a bare Spectrum: the idle bus, 0xFF in the
        // border and the blank screen's 0x00 in the picture.
        {"--joystick none", "mouse:10,-4 click:left", 0xFF, 0xFF, 0x00},
        // With the Kempston joystick alone, the joystick answers them (A5 low): nothing pressed.
        {"", "mouse:10,-4 click:left", 0x00, 0x00, 0x00},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " '" + c.keys + "'");
        EXPECT_EQ(watched(std::string(c.options) + " --keys 'wait:2 " + c.keys + " wait:3' snap/MOUSE.SNA"),
                  (std::vector<int>{c.x, c.y, c.buttons}));
    }
}

// Width and height from a PNG's header.
std::pair<int, int> png_size(const std::string& png) {
    if (png.size() < 24 || png.substr(1, 3) != "PNG") return {0, 0};
    auto word = [&](size_t at) {
        return static_cast<int>(static_cast<uint8_t>(png[at]) << 24 |
                                static_cast<uint8_t>(png[at + 1]) << 16 |
                                static_cast<uint8_t>(png[at + 2]) << 8 | static_cast<uint8_t>(png[at + 3]));
    };
    return {word(16), word(20)};
}

TEST_F(Desktop, ScreenshotIn4x3HasTheWindowsShape) {
    ASSERT_EQ(run_headless(dir.path(), "--frames 5 --screenshot rows.png --screenshot-4x3 window.png"), 0);
    const auto rows = png_size(read_file(dir.path() + "/rows.png"));
    EXPECT_EQ(png_size(read_file(dir.path() + "/window.png")), std::make_pair(752, 564));
    EXPECT_EQ(rows.second, 564) << "one row per scanline";
    ASSERT_EQ(run_headless(dir.path(),
                           "--video-mode 2 --frames 5 --screenshot rows.png --screenshot-4x3 window.png"),
              0);
    const int height = png_size(read_file(dir.path() + "/rows.png")).second;
    EXPECT_EQ(png_size(read_file(dir.path() + "/window.png")), std::make_pair(height * 4 / 3, height));
}

// The window program checks its arguments before it opens a window, so this needs no display.
TEST(DesktopWindowArguments, AFileThatCannotBeUsedEndsBeforeTheWindowOpens) {
    RomWorkdir dir;
    write_file(dir.path() + "/notes.txt", "x");
    struct Case {
        const char* args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"missing.tap", 1, "qorvan: cannot open 'missing.tap': No such file or directory\n"},
        {"notes.txt", 1,
         "qorvan: cannot open 'notes.txt': not a tape (.tap, .tzx, .csw, .pzx), a snapshot (.z80, .sna, "
         ".szx), a screen (.scr), a disk (.trd, .scl) or an RZX recording (.rzx)\n"},
        {"--joystick up", 2,
         "qorvan: --joystick wants kempston, sinclair, cursor or none, not 'up' (see --help)\n"},
        {"a.tap b.tap", 2, "qorvan: only one FILE, not 'a.tap' and 'b.tap' (see --help)\n"},
        {"--frames 3", 2, "qorvan: unknown option '--frames' (see --help)\n"},
        // -- ends the options; control characters in names reach the terminal escaped.
        {"-- --frames.tap", 1, "qorvan: cannot open '--frames.tap': No such file or directory\n"},
        {"-- -x.tap y.tap", 2, "qorvan: only one FILE, not '-x.tap' and 'y.tap' (see --help)\n"},
        {"\"$(printf 'a\\033[2Jb\\nc.tap')\"", 1,
         "qorvan: cannot open 'a\\e[2Jb\\nc.tap': No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string err_file = dir.path() + "/err.txt";
        const std::string cmd = "cd '" + dir.path() + "' && DISPLAY= WAYLAND_DISPLAY= '" + QORVAN_WINDOW_BIN +
                                "' " + c.args + " 2>'" + err_file + "' >/dev/null </dev/null";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(read_file(err_file), c.message);
    }
}

TEST(DesktopDisassemble, HexAndAddressMayHave0xPrefixes) {
    RomWorkdir dir;
    std::string plain, prefixed, upper;
    ASSERT_EQ(run_headless(dir.path(), "--disassemble 18FE@8000", &plain), 0);
    ASSERT_EQ(run_headless(dir.path(), "--disassemble 0x18FE@0x8000", &prefixed), 0);
    ASSERT_EQ(run_headless(dir.path(), "--disassemble 0X18fe@0X8000", &upper), 0);
    EXPECT_NE(plain.find("8000"), std::string::npos) << plain;
    EXPECT_EQ(prefixed, plain);
    EXPECT_EQ(upper, plain);
    EXPECT_EQ(run_headless(dir.path(), "--disassemble 0x"), 2);
}

}  // namespace
