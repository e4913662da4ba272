// Files opened from outside the menus: the kind by extension, a dropped file taken at a frame
// end, and the way the ROMs take the tape loading command.
#include "ui/open_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "machine/autotype.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "sound/devices.h"
#include "tape/tape.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_test_host.h"
#include "ui/dialogs.h"
#include "ui/menus.h"

namespace {

struct KindCase {
    const char* path;
    int kind;
};

TEST(FileKind, ByExtensionInAnyCase) {
    const KindCase cases[] = {
        {"game.tap", FILE_TAPE},     {"GAME.TZX", FILE_TAPE},       {"GAME.TAP", FILE_TAPE},
        {"dir/Game.Tap", FILE_TAPE}, {"x.z80", FILE_SNAPSHOT},      {"X.Z80", FILE_SNAPSHOT},
        {"x.SnA", FILE_SNAPSHOT},    {"tap", FILE_UNKNOWN},         {"game.tap.gz", FILE_UNKNOWN},
        {"game.tapx", FILE_UNKNOWN}, {"tapes.tap/x", FILE_UNKNOWN}, {"game.txt", FILE_UNKNOWN},
        {"", FILE_UNKNOWN},
    };
    for (const KindCase& c : cases) EXPECT_EQ(file_kind(c.path), c.kind) << c.path;
}

class DroppedFile : public UiPixelTest {
   protected:
    RomWorkdir work;
    void SetUp() override {
        UiPixelTest::SetUp();
        frontend.settings.sound_device = 6;
        frontend.ui.message_frames = 0;
        frontend.settings.tape_file_name[0] = 0;
        machine_reset(spectrum, MODEL_48K);
        spectrum.autotype = AutoType{};
    }
};

TEST_F(DroppedFile, ATapeIsChosenAndTheMachineResetToLoadIt) {
    const std::string path = work.path() + "/tape/GAME.TAP";
    write_file(path, std::string("\x02\x00\x00\x00", 4));
    spectrum.cpu.regs.pc = 0x1234;
    pc_file_dropped(path.c_str());
    EXPECT_EQ(check_function_keys(spectrum), -1);
    EXPECT_EQ(std::string(frontend.settings.tape_file_name), path);
    EXPECT_NE(tape_file, nullptr);
    EXPECT_EQ(spectrum.model, MODEL_48K) << "the current model";
    EXPECT_EQ(spectrum.cpu.regs.pc, 0u) << "reset";
    EXPECT_TRUE(autotype_busy(spectrum));
    // Taken once.
    spectrum.cpu.regs.pc = 0x1234;
    EXPECT_EQ(check_function_keys(spectrum), 255) << "nothing to do: the interrupt goes through";
    EXPECT_EQ(spectrum.cpu.regs.pc, 0x1234u);
    // A reset (a snapshot loaded, the reset menu) ends the typing.
    machine_reset(spectrum, MODEL_128K);
    EXPECT_FALSE(autotype_busy(spectrum));
}

TEST_F(DroppedFile, AFileThatCannotBeUsedIsReportedOnTheScreen) {
    for (const char* name : {"/notes.txt", "/missing.tap"}) {
        SCOPED_TRACE(name);
        frontend.ui.message_frames = 0;
        spectrum.cpu.regs.pc = 0x1234;
        pc_file_dropped((work.path() + name).c_str());
        check_function_keys(spectrum);
        EXPECT_STREQ(frontend.ui.message_text, "NO TAPE FILE");
        EXPECT_EQ(frontend.ui.message_frames, 100);
        EXPECT_EQ(spectrum.cpu.regs.pc, 0x1234u) << "no reset";
        EXPECT_FALSE(autotype_busy(spectrum));
    }
}

// The title names the program last loaded, tape or snapshot, by its file name, and the model.
TEST_F(DroppedFile, WindowTitleNamesTheLastProgramAndTheModel) {
    frontend.settings.snap_file_name[0] = 0;
    window_title(spectrum);  // the names as they stand are no news
    spectrum.model = MODEL_128K;
    EXPECT_EQ(window_title(spectrum), "QORVAN (128K)");
    std::snprintf(frontend.settings.tape_file_name, NAME_BUFFER_SIZE, "tape/game.tzx");
    spectrum.model = MODEL_48K;
    EXPECT_EQ(window_title(spectrum), "QORVAN \u2014 game.tzx (48K)");
    std::snprintf(frontend.settings.snap_file_name, NAME_BUFFER_SIZE, "/home/me/snap/Later.Z80");
    spectrum.model = MODEL_PENTAGON;
    EXPECT_EQ(window_title(spectrum), "QORVAN \u2014 Later.Z80 (Pentagon 128K)");
    std::snprintf(frontend.settings.tape_file_name, NAME_BUFFER_SIZE, "odd\x1b[2J.tap");
    EXPECT_EQ(window_title(spectrum), "QORVAN \u2014 odd\\e[2J.tap (Pentagon 128K)");
}

struct ContentsCase {
    const char* name;
    std::string contents;
    const char* reason;  // "" when the file opens
};

// A file is told by its contents as well as its name: a missing signature, the signature of
// another kind of file and a snapshot shorter than its own header are each named.
TEST_F(DroppedFile, ContentsMustAgreeWithTheName) {
    using test_support::bytes;
    const std::string tap = bytes({19, 0, 0}) + std::string(18, '\x20') + bytes({2, 0, 0xFF, 0xFF});
    const std::string tzx = std::string("ZXTape!\x1A\x01\x14", 10);
    const std::string csw = std::string("Compressed Square Wave\x1A\x02\x00", 25) + std::string(27, '\0');
    const std::string z80_v1 = std::string(6, '\0') + bytes({0x00, 0x80}) + std::string(22, '\0');
    std::string trd(2 * 4096, '\0');  // a disk's first track: TR-DOS's id and disk type in sector 9
    trd[0x8E3] = 0x16;
    trd[0x8E7] = 0x10;
    // A .Z80 snapshot whose data happens to hold TR-DOS's id and disk type where a disk has them.
    std::string z80_like_trd = z80_v1 + std::string(2 * 4096 - z80_v1.size(), '\0');
    z80_like_trd[0x8E3] = 0x16;
    z80_like_trd[0x8E7] = 0x10;
    // A 48K .Z80 snapshot of version 3 whose bytes also chain as .TAP blocks to the end of the file:
    // A 0x13, F and C 0 give a header block's length and flag, A' and F' the second block's length.
    std::string z80_v3_like_tap =
        bytes({19, 0, 0}) + std::string(27, '\0') + bytes({54, 0, 0x00, 0x80}) + std::string(52, '\0');
    for (int page : {4, 5, 8}) z80_v3_like_tap += bytes({0xFF, 0xFF, page}) + std::string(16384, '\0');
    const size_t second_block = z80_v3_like_tap.size() - 23;
    z80_v3_like_tap[21] = static_cast<char>(second_block & 0xFF);
    z80_v3_like_tap[22] = static_cast<char>(second_block >> 8);
    const ContentsCase cases[] = {
        {"GAME.TAP", tap, ""},
        {"GAME.TZX", tzx, ""},
        {"GAME.TZX", tap,
         "not a TZX tape: its signature is missing; it looks like a .TAP tape (name it .tap)"},
        {"GAME.CSW", std::string(40, '\x55'), "not a CSW recording: its signature is missing"},
        {"GAME.PZX", tzx, ""},  // the tape reader goes by the signature
        {"GAME.TAP", "PK\x03\x04rest", "it looks like a ZIP archive (unpack it first), not a tape"},
        {"GAME.Z80", z80_v1, ""},
        {"GAME.Z80", z80_v1 + "\x01", ""},  // merely short of memory data
        {"GAME.Z80", tap, "it looks like a .TAP tape (.tap), not a snapshot: open it as a tape"},
        {"GAME.SNA", csw, "it looks like a CSW recording (.csw), not a snapshot: open it as a tape"},
        {"GAME.Z80", "", "shorter than its own 30-byte .Z80 snapshot header (0 bytes)"},
        {"GAME.SNA", std::string(26, '\0'), "shorter than its own 27-byte SNA snapshot header (26 bytes)"},
        {"GAME.SNA", std::string(27, '\0'), ""},
        {"GAME.TAP", "SINCLAIR\x00\x55\x02\x00\x00",
         "it looks like an SCL disk archive (.scl), not a tape or a snapshot: open it as a disk"},
        {"GAME.Z80", z80_like_trd, ""},
        {"GAME.Z80", z80_v3_like_tap, ""},
        {"GAME.TAP", z80_v3_like_tap, ""},  // and named as a tape, it is one
        {"GAME.SZX", trd,
         "it looks like a TRD disk image (.trd), not a tape or a snapshot: open it as a disk"},
    };
    for (const ContentsCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.reason);
        const std::string path = work.path() + "/" + c.name;
        write_file(path, c.contents);
        std::string reason;
        EXPECT_EQ(open_file(spectrum, path.c_str(), false, reason), c.reason[0] ? 0 : 1);
        EXPECT_EQ(reason, c.reason[0] ? c.reason : "");
        // A tape refused for its contents says so on the status line too.
        if (c.reason[0] && file_kind(c.name) == FILE_TAPE) {
            EXPECT_EQ(std::string(frontend.ui.message_text), "NO TAPE FILE\n" + in_capitals(c.reason));
        }
        tape_close();
    }
}

TEST(OpenFileHeadless, ATapeGivenAsASnapshotIsNamed) {
    RomWorkdir dir;
    write_file(dir.path() + "/game.tap", test_support::bytes({19, 0, 0}) + std::string(18, ' '));
    std::string err;
    EXPECT_EQ(run_headless(dir.path(), "--frames 1 --snapshot game.tap", nullptr, &err), 1);
    EXPECT_NE(err.find("it looks like a .TAP tape (.tap), not a snapshot: open it as a tape"),
              std::string::npos)
        << err;
}

// The keys typed, read back through the matrix frame by frame: each press as the rows it clears.
std::string typed_keys() {
    std::string presses;
    bool was_down = false;
    for (int frame = 0; frame < 2000 && autotype_busy(spectrum); ++frame) {
        spectrum.cpu.regs.iff1 = 1;
        update_keyboard_matrix(spectrum);
        char rows[64] = "";
        bool down = false;
        for (int r = 0; r < 8; ++r) {
            if (spectrum.ula.keyboard_rows[r] != KEY_ROW_IDLE) down = true;
            const size_t used = std::strlen(rows);
            std::snprintf(rows + used, sizeof rows - used, "%d:%d ", r,
                          KEY_ROW_IDLE & ~spectrum.ula.keyboard_rows[r]);
        }
        if (down && !was_down) {
            presses += '[';
            presses += rows;
            presses += ']';
        }
        was_down = down;
    }
    return presses;
}

TEST(TapeLoadCommand, FollowsTheRoms) {
    std::memset(memory_tables.rom0_image, 0, sizeof memory_tables.rom0_image);
    std::memset(memory_tables.rom1_image, 0, sizeof memory_tables.rom1_image);
    std::memset(memory_tables.rom48_image, 0, sizeof memory_tables.rom48_image);
    spectrum.model = MODEL_48K;
    EXPECT_EQ(tape_load_command(spectrum), LOAD_BY_LETTERS);
    // The ROM ends its messages with bit 7 set on the last character.
    std::memcpy(memory_tables.rom48_image + 0x1539, "Sinclair Research Ltd", 21);
    memory_tables.rom48_image[0x1539 + 20] |= 0x80;
    EXPECT_EQ(tape_load_command(spectrum), LOAD_BY_KEYWORD);
    spectrum.model = MODEL_128K;
    EXPECT_EQ(tape_load_command(spectrum), LOAD_BY_LETTERS) << "the 128K's BASIC is in rom1";
    std::memcpy(memory_tables.rom0_image + 0x100, "Tape Loader", 11);
    memory_tables.rom0_image[0x100 + 10] |= 0x80;
    EXPECT_EQ(tape_load_command(spectrum), LOAD_BY_MENU);
    spectrum.model = MODEL_PENTAGON;
    EXPECT_EQ(tape_load_command(spectrum), LOAD_BY_MENU);

    // Enter alone for the menu; L O A D " " Enter for the free BASIC, every key released between.
    autotype_load_tape(spectrum);
    EXPECT_EQ(typed_keys(), "[0:0 1:0 2:0 3:0 4:0 5:0 6:1 7:0 ]");
    std::memset(memory_tables.rom0_image, 0, sizeof memory_tables.rom0_image);
    autotype_load_tape(spectrum);
    const char* const presses[] = {
        "[0:0 1:0 2:0 3:0 4:0 5:0 6:2 7:0 ]",  // L
        "[0:0 1:0 2:0 3:0 4:0 5:2 6:0 7:0 ]",  // O
        "[0:0 1:1 2:0 3:0 4:0 5:0 6:0 7:0 ]",  // A
        "[0:0 1:4 2:0 3:0 4:0 5:0 6:0 7:0 ]",  // D
        "[0:0 1:0 2:0 3:0 4:0 5:1 6:0 7:2 ]",  // SYMBOL SHIFT + P
        "[0:0 1:0 2:0 3:0 4:0 5:1 6:0 7:2 ]",  // SYMBOL SHIFT + P
        "[0:0 1:0 2:0 3:0 4:0 5:0 6:1 7:0 ]",  // ENTER
    };
    std::string expected;
    for (const char* p : presses) expected += p;
    EXPECT_EQ(typed_keys(), expected);
    for (uint8_t& row : spectrum.ula.keyboard_rows) row = KEY_ROW_IDLE;
}

}  // namespace
