// Saving blocks to ".TAP" files through the trap at the ROM's saving routine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "machine/dialog_service.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "pc/pc.h"
#include "tape/tape.h"
#include "tests/support/test_host.h"
#include "tests/support/test_support.h"
#include "tests/tape/tape_test_support.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"

using namespace tape_test;
namespace fs = std::filesystem;

namespace {

constexpr uint16_t STACK = 0xFF00;
constexpr uint16_t TAPE_RETURN = 0x053F;

// The only input is the key presses typed, one delivered each time the program waits. When they
// are used up the host presses Escape, which ends every dialog.
class TapeSave : public FreshMachineTest {
   protected:
    TapeSave() : FreshMachineTest(MODEL_48K, TestHost::WhenScriptEnds::press_escape) {}
    void SetUp() override {
        FreshMachineTest::SetUp();
        std::snprintf(frontend.settings.tape_dir, NAME_BUFFER_SIZE, "tape");
    }

    // The registers as the ROM's saving routine leaves them: flag in A, length in DE, start in IX.
    Z80Regs saver_regs(uint8_t flag, uint16_t de, uint16_t ix, uint8_t f = 0x00) {
        Z80Regs r{};
        r.af = static_cast<uint32_t>(flag << 8) | f;
        r.de = de;
        r.ix = ix;
        r.sp = STACK;
        r.pc = TAPE_SAVE_TRAP;
        push_words(STACK, {TAPE_RETURN});
        return r;
    }

    // Runs the trap and checks the return to the ROM, which is the same whatever happened.
    void save(Z80Regs& r) {
        const Z80Regs before = r;
        tape_save_trap(spectrum, r);
        EXPECT_EQ(r.af, before.af | 0x51) << "carry, half carry and zero set; the rest kept";
        EXPECT_EQ(r.pc, TAPE_RETURN);
        EXPECT_EQ(r.sp, STACK + 2u);
        EXPECT_EQ(r.ix, before.ix);
        EXPECT_EQ(r.de, before.de);
    }

    RomWorkdir dir_;
};

void put(uint32_t address, const std::string& s) {
    std::memcpy(&spectrum.memory.ram[address], s.data(), s.size());
}

struct LayoutCase {
    const char* what;
    uint8_t flag;
    uint16_t ix;
    std::string memory;  // put at IX (within RAM)
    uint16_t de;
    std::string expected;  // the file
};

TEST_F(TapeSave, AppendsTheBlockInTapFormat) {
    const std::string header = program_header("TEST", 300);
    const LayoutCase cases[] = {
        {"program header", 0x00, 0x8000, header, 17,
         bytes({0x13, 0x00, 0x00}) + header + std::string(1, static_cast<char>(xor_of(0, header)))},
        {"empty data block", 0xFF, 0x8000, "", 0, bytes({0x02, 0x00, 0xFF, 0xFF})},
        {"odd flag", 0x5A, 0x9000, "xy", 2, tap_block(0x5A, "xy")},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("tape/TEST.TAP");
        put(c.ix, c.memory);
        host.type_text("test");
        host.type("enter");
        Z80Regs r = saver_regs(c.flag, c.de, c.ix);
        save(r);
        EXPECT_EQ(read_file("tape/TEST.TAP"), c.expected);
        EXPECT_STREQ(frontend.settings.tape_save_name, "TEST") << "typed in capitals by the dialog";
        EXPECT_STREQ(frontend.ui.message_text, "REC \x1F");
        EXPECT_EQ(frontend.ui.message_colour, 10);
        EXPECT_EQ(frontend.ui.message_frames, 10);
        frontend.settings.tape_save_name[0] = 0;
    }
}

// Below the user interface a save asks for its name through the dialog service; without one (a
// program with no user interface) the question is cancelled: nothing is saved, nothing is shown,
// and the ROM is still told the block went out.
TEST_F(TapeSave, WithoutADialogServiceNothingIsAskedShownOrSaved) {
    set_dialog_service(nullptr);
    host.type_text("test");
    host.type("enter");
    put(0x8000, "xy");
    Z80Regs r = saver_regs(0xFF, 2, 0x8000);
    save(r);
    set_dialog_service(&ui_dialogs());
    EXPECT_FALSE(fs::exists("tape/TEST.TAP"));
    EXPECT_STREQ(frontend.settings.tape_save_name, "");
    EXPECT_STREQ(frontend.ui.message_text, "");
}

TEST_F(TapeSave, BlockRunningPastFFFFContinuesAtZero) {
    spectrum.memory.ram[0xFFFE] = 0x11;
    spectrum.memory.ram[0xFFFF] = 0x22;
    host.type_text("wrap");
    host.type("enter");
    Z80Regs r = saver_regs(0xFF, 4, 0xFFFE);
    save(r);
    const std::string data = bytes({0x11, 0x22, memory_tables.rom_slot1[0], memory_tables.rom_slot1[1]});
    EXPECT_EQ(read_file("tape/WRAP.TAP"), tap_block(0xFF, data));
}

TEST_F(TapeSave, SecondBlockOffersTheFirstNameAndAppends) {
    const std::string header = program_header("TWO", 3);
    put(0x8000, header);
    put(0x9000, "abc");
    host.type_text("two");
    host.type("enter");
    host.type("enter");
    Z80Regs r = saver_regs(0x00, 17, 0x8000);
    save(r);
    r = saver_regs(0xFF, 3, 0x9000);
    save(r);
    EXPECT_EQ(host.steps.size(), 0u);
    EXPECT_EQ(read_file("tape/TWO.TAP"), tap_block(0x00, header) + tap_block(0xFF, "abc"));
}

TEST_F(TapeSave, EscapeWritesNothingAndStillReportsSuccess) {
    std::snprintf(frontend.settings.tape_save_name, NAME_BUFFER_SIZE, "KEEP");
    host.type_text("other");
    host.type("esc");
    Z80Regs r = saver_regs(0xFF, 3, 0x9000, 0x80);
    save(r);
    EXPECT_TRUE(fs::is_empty("tape"));
    EXPECT_STREQ(frontend.settings.tape_save_name, "KEEP");
}

TEST_F(TapeSave, KeyboardSeenByTheSpectrumIsTheOneAfterTheDialog) {
    spectrum.ula.keyboard_rows[6] = 0xBE;  // ENTER held when the dialog opened
    host.type_text("k");
    host.type("enter");
    Z80Regs r = saver_regs(0xFF, 1, 0x9000);
    save(r);
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(spectrum.ula.keyboard_rows[row], KEY_ROW_IDLE) << "row " << row;
}

TEST_F(TapeSave, UnwritableBlocksAreReported) {
    fs::create_symlink("/dev/full", "tape/FULL.TAP");
    write_file("tape/plain", "");
    // A directory that exists, in which the file's path is one character too long for its buffer.
    const std::string deep = "tape/" + std::string(120, 'd') + "/" + std::string(117, 'e');
    fs::create_directories(deep);
    ASSERT_EQ(deep.size() + std::strlen("/LONGNAME.TAP"), NAME_BUFFER_SIZE + 0u);
    struct Case {
        const char* what;
        std::string dir;
        const char* name;
        uint16_t de;
        bool asks;  // whether the name is asked for at all
        const char* file_left_alone;
        const char* message;  // after "UNABLE TO WRITE FILE: "
    };
    const Case cases[] = {
        {"block too long for the length field", "tape", "BIG", 65534, false, "tape/BIG.TAP",
         "A BLOCK LONGER THAN A .TAP BLOCK HOLDS\nTAPE"},
        {"block of 65535 bytes", "tape", "BIG", 65535, false, "tape/BIG.TAP",
         "A BLOCK LONGER THAN A .TAP BLOCK HOLDS\nTAPE"},
        {"a directory that cannot be made", "tape/plain/sub", "X", 5, true, nullptr,
         "NOT A DIRECTORY\nTAPE/PLAIN/SUB/X.TAP"},
        {"path longer than its buffer", deep, "LONGNAME", 5, true, nullptr,
         "PATH LONGER THAN 255 BYTES\n..EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE"},
        {"device that takes no data", "tape", "FULL", 5, true, nullptr,
         "NO SPACE LEFT ON DEVICE\nTAPE/FULL.TAP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::snprintf(frontend.settings.tape_dir, NAME_BUFFER_SIZE, "%s", c.dir.c_str());
        frontend.settings.tape_save_name[0] = 0;
        host.type_text(c.name);
        host.type("enter");
        frontend.ui.message_text[0] = 0;
        Z80Regs r = saver_regs(0xFF, c.de, 0x8000);
        save(r);
        EXPECT_EQ(std::string(frontend.ui.message_text), std::string("UNABLE TO WRITE FILE: ") + c.message);
        EXPECT_EQ(frontend.ui.message_colour, 10);
        if (c.file_left_alone) {
            EXPECT_FALSE(fs::exists(c.file_left_alone));
        }
        if (!c.asks) {
            EXPECT_EQ(host.steps.size(), std::strlen(c.name) + 1);
            host.steps.clear();
        }
        EXPECT_EQ(host.steps.size(), 0u);
    }
    EXPECT_TRUE(fs::is_empty(deep)) << "no file under a cut-down name";
}

TEST_F(TapeSave, PathThatJustFitsItsBufferIsWritten) {
    const std::string deep = "tape/" + std::string(120, 'd') + "/" + std::string(116, 'e');
    fs::create_directories(deep);
    std::snprintf(frontend.settings.tape_dir, NAME_BUFFER_SIZE, "%s", deep.c_str());
    host.type_text("longname");
    host.type("enter");
    Z80Regs r = saver_regs(0xFF, 0, 0x8000);
    save(r);
    const std::string path = deep + "/LONGNAME.TAP";
    ASSERT_EQ(path.size(), NAME_BUFFER_SIZE - 1u);
    EXPECT_EQ(read_file(path), tap_block(0xFF, ""));
}

TEST_F(TapeSave, BlockCutShortByAFullDiskIsTakenOutAgain) {
    const std::string first = tap_block(0xFF, "kept");
    write_file("tape/DISK.TAP", first);
    const rlim_t limit = first.size() + 10;
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limit) GTEST_SKIP() << "file size limit too low";
    sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);

    host.type_text("disk");
    host.type("enter");
    Z80Regs r = saver_regs(0xFF, 100, 0x8000);
    struct rlimit small = saved;
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    tape_save_trap(spectrum, r);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_STREQ(frontend.ui.message_text, "UNABLE TO WRITE FILE: NO SPACE LEFT ON DEVICE\nTAPE/DISK.TAP");
    EXPECT_EQ(read_file("tape/DISK.TAP"), first);
    EXPECT_EQ(r.pc, TAPE_RETURN);
}

TEST_F(TapeSave, TrapDoesNothingOutsideTheBasicRom) {
    machine_reset(spectrum, MODEL_128K);
    ASSERT_EQ(spectrum.memory.paging_rom, 0);
    host.type_text("no");
    host.type("enter");
    Z80Regs r = saver_regs(0xFF, 3, 0x9000);
    const Z80Regs before = r;
    tape_save_trap(spectrum, r);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    EXPECT_EQ(host.steps.size(), 3u) << "no dialog";
    EXPECT_TRUE(fs::is_empty("tape"));
}

TEST_F(TapeSave, SavedBlockLoadsBackTheSameBytes) {
    std::string data;
    for (int i = 0; i < 700; ++i) data.push_back(static_cast<char>(i * 7 + 3));
    put(0x8000, data);
    host.type_text("back");
    host.type("enter");
    Z80Regs r = saver_regs(0xFF, static_cast<uint16_t>(data.size()), 0x8000);
    save(r);

    ASSERT_EQ(tape_choose_file(spectrum, "tape/BACK.TAP"), 1);
    Z80Regs l{};
    l.af_alt = 0xFF01;
    l.de = static_cast<uint32_t>(data.size());
    l.ix = 0xA000;
    l.sp = STACK;
    push_words(STACK, {0x056F, TAPE_RETURN});
    tape_load_trap(spectrum, l);
    EXPECT_EQ(l.af & 0x01, 1u) << "checksum and length agree";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&spectrum.memory.ram[0xA000]), data.size()), data);
    tape_close();
}

}  // namespace

namespace {

// A save that was killed part way left a block whose length runs past the end of the file.
TEST_F(TapeSave, TornBlockAtTheEndIsCutOffBeforeTheNextBlockAndTheTapeLoads) {
    const std::string whole = tap_block(0xFF, "first");
    const std::string torn = tap_block(0xFF, std::string(40, 't')).substr(0, 17);
    const struct {
        const char* what;
        std::string tail;
    } cases[] = {
        {"block cut inside its data", torn}, {"only one byte of a length", "\x05"}, {"nothing torn", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("tape/TORN.TAP", whole + c.tail);
        put(0x9000, "next");
        host.type_text("torn");
        host.type("enter");
        Z80Regs r = saver_regs(0xFF, 4, 0x9000);
        save(r);
        EXPECT_EQ(read_file("tape/TORN.TAP"), whole + tap_block(0xFF, "next"));

        // Both blocks load in order.
        ASSERT_EQ(tape_choose_file(spectrum, "tape/TORN.TAP"), 1);
        for (const char* data_text : {"first", "next"}) {
            const std::string data = data_text;
            Z80Regs l{};
            l.af_alt = 0xFF01;
            l.de = static_cast<uint32_t>(data.size());
            l.ix = 0xA000;
            l.sp = STACK;
            push_words(STACK, {0x056F, TAPE_RETURN});
            tape_load_trap(spectrum, l);
            EXPECT_EQ(l.af & 0x01, 1u) << data;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&spectrum.memory.ram[0xA000]), data.size()),
                      data);
        }
        tape_close();
        frontend.settings.tape_save_name[0] = 0;
    }
}

TEST_F(TapeSave, FailedDataBlockTakesItsHeaderOutAgain) {
    const std::string kept = tap_block(0xFF, "kept");
    write_file("tape/PAIR.TAP", kept);
    const std::string header = program_header("PAIR", 2000);
    put(0x8000, header);
    host.type_text("pair");
    host.type("enter");
    Z80Regs r = saver_regs(0x00, 17, 0x8000);
    save(r);
    ASSERT_EQ(read_file("tape/PAIR.TAP"), kept + tap_block(0x00, header));

    // The data block does not fit under the file size limit.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const rlim_t limit = kept.size() + 100;
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limit) GTEST_SKIP() << "file size limit too low";
    sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    host.type("enter");
    r = saver_regs(0xFF, 2000, 0x8000);
    struct rlimit small = saved;
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    tape_save_trap(spectrum, r);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_STREQ(frontend.ui.message_text, "UNABLE TO WRITE FILE: NO SPACE LEFT ON DEVICE\nTAPE/PAIR.TAP");
    EXPECT_EQ(read_file("tape/PAIR.TAP"), kept) << "no header without its data";
}

TEST_F(TapeSave, EmptyNameCancelsAsEscapeDoes) {
    std::snprintf(frontend.settings.tape_save_name, NAME_BUFFER_SIZE, "KEEP");
    host.type("backspace backspace backspace backspace enter");
    Z80Regs r = saver_regs(0xFF, 3, 0x9000);
    save(r);
    EXPECT_TRUE(fs::is_empty("tape")) << "no hidden tape/.TAP";
    EXPECT_STREQ(frontend.settings.tape_save_name, "KEEP");
    EXPECT_EQ(host.steps.size(), 0u);
}

}  // namespace

namespace {

TEST_F(TapeSave, NamedPipeGetsTheBlockAndStaysAPipe) {
    ASSERT_EQ(mkfifo("tape/PIPE.TAP", 0600), 0);
    std::string got;
    std::thread reader([&got] {
        const int fd = open("tape/PIPE.TAP", O_RDONLY);
        if (fd < 0) return;
        char buffer[256];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
        close(fd);
    });
    put(0x9000, "abc");
    host.type_text("pipe");
    host.type("enter");
    Z80Regs r = saver_regs(0xFF, 3, 0x9000);
    save(r);
    reader.join();
    EXPECT_EQ(got, tap_block(0xFF, "abc"));
    EXPECT_EQ(fs::status("tape/PIPE.TAP").type(), fs::file_type::fifo);
}

}  // namespace
