// Saving ".Z80" snapshots: the header as written, the blocks of each model, reading the file
// back, the name dialog, and failures that must not leave a torn file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "machine/ports.h"
#include "snapshot/snapshot.h"
#include "sound/ay.h"
#include "tests/snapshot/snapshot_test_support.h"

using namespace snapshot_test;
namespace fs = std::filesystem;

namespace {

// Distinct register values with R = 0x85 as the program sees it (counter 0x05 plus a carry into
// the higher bits of the counter word, bit 7 from r_bit7).
Z80Regs sample_regs() {
    // Value-initialising leaves the fields not set below, such as halted, at zero. The round-trip
    // test compares the whole structure with memcmp, so they must hold known values too.
    Z80Regs r{};
    r.af = 0xA1F1;
    r.bc = 0xB1C1;
    r.de = 0xD1E1;
    r.hl = 0x6171;
    r.ix = 0x4030;
    r.iy = 0x2010;
    r.pc = 0x9876;
    r.sp = 0xF234;
    r.af_alt = 0xA2F3;
    r.bc_alt = 0xB2C2;
    r.de_alt = 0xD2E2;
    r.hl_alt = 0x6272;
    r.iff1 = 1;
    r.iff2 = 0;
    r.im = 2;
    r.i = 0x3F;
    r.r = 0x305;
    r.r_bit7 = 0x80;
    return r;
}

// One memory block as it stands in the file: the page number from its three-byte header and the
// data still compressed.
struct Block {
    int page;
    std::string data;
};

// The blocks after the 86-byte header; fails the test when they do not end exactly at the end.
std::vector<Block> blocks_of(const std::string& file) {
    std::vector<Block> blocks;
    size_t at = 86;
    // Each block is a little-endian length, a page number and then that many bytes. A header or
    // data running past the end stops the walk with `at` short of the file size, which the check
    // after the loop reports. The length is taken as a plain byte count, with no case for 0xFFFF,
    // which marks an uncompressed page in the load tests.
    while (at + 3 <= file.size()) {
        const size_t length = static_cast<uint8_t>(file[at]) | (static_cast<uint8_t>(file[at + 1]) << 8);
        const int page = static_cast<uint8_t>(file[at + 2]);
        if (at + 3 + length > file.size()) break;
        blocks.push_back({page, file.substr(at + 3, length)});
        at += 3 + length;
    }
    EXPECT_EQ(at, file.size()) << "the blocks fill the file";
    return blocks;
}

// Fills every bank with its own pseudo-random mixture of runs and EDs.
void fill_banks(unsigned seed) {
    // A fixed seed gives the same memory on every run, so a failure can be repeated.
    std::mt19937 rng(seed);
    const uint8_t alphabet[] = {0x00, 0xED, 0x01, 0xFF};
    for (uint32_t k = 0; k < sizeof spectrum.memory.ram;) {
        // Half of the runs draw from the four-value alphabet, which makes 0xED frequent. Two of
        // them in a row introduce a packed run in this format, so literal EDs next to runs are the
        // hard case for the packer.
        const uint8_t v = rng() % 2 ? alphabet[rng() % 4] : static_cast<uint8_t>(rng());
        // Runs are 1 to 12 bytes long and may cross from one bank into the next; the second
        // condition cuts the last one at the end of memory.
        for (uint32_t n = rng() % 12 + 1; n > 0 && k < sizeof spectrum.memory.ram; --n)
            spectrum.memory.ram[k++] = v;
    }
}

class Z80Save : public SnapshotTest {};

TEST_F(Z80Save, HeaderAsWritten) {
    machine_reset(spectrum, MODEL_128K);
    port_out(spectrum, 0x7FFD, 0x1D);  // bank 5, shadow screen, second ROM
    port_out(spectrum, 0x00FE, 0x06);
    z80_set_regs(spectrum, sample_regs());
    spectrum.ay.selected = 14;
    // The values go straight into the register file, not through the sound ports, and the header
    // must hold them unchanged, with no unused bits masked off.
    for (int k = 0; k < 16; ++k) spectrum.ay.regs[k] = static_cast<uint8_t>(0xC0 + k);
    ASSERT_EQ(z80_save_file(spectrum, "snap/H.Z80"), 1);
    const std::string file = read_file("snap/H.Z80");
    ASSERT_GE(file.size(), 86u);
    // Most pairs are stored low byte first, but A and F, and their alternates, are stored in that
    // order. The zero PC in bytes 6 and 7 says that an extended header follows, with the real PC
    // in bytes 32 and 33. Byte 12 joins the border and bit 7 of R: 6 * 2 + 1 = 0x0D. The low two
    // bits of 0x16 in byte 29 are interrupt mode 2.
    std::string expected =
        bytes({0xA1, 0xF1, 0xC1, 0xB1, 0x71, 0x61, 0x00, 0x00, 0x34, 0xF2, 0x3F, 0x05, 0x0D,
               0xE1, 0xD1, 0xC2, 0xB2, 0xE2, 0xD2, 0x72, 0x62, 0xA2, 0xF3, 0x10, 0x20, 0x30,
               0x40, 0x01, 0x00, 0x16, 54,   0x00, 0x76, 0x98, 0x04, 0x1D, 0x00, 0x03, 14});
    for (int k = 0; k < 16; ++k) expected.push_back(static_cast<char>(0xC0 + k));
    // The 39 bytes above and 16 sound registers make 55, so 31 zeros complete the header of 30 + 2
    // + 54 = 86 bytes.
    expected += std::string(31, '\0');
    EXPECT_EQ(file.substr(0, 86), expected);
}

// The latch is both the paging byte expected in the file and, except on the 48K, the value sent to
// the port. The pages are listed in file order, since the vectors are compared element by element.
struct ModelCase {
    int model;
    int hardware;
    int latch;
    std::vector<int> pages;
};

TEST_F(Z80Save, EachModelWritesItsPagesAndLoadsBack) {
    const ModelCase cases[] = {
        {MODEL_48K, 0, 0x30, {4, 5, 8}},
        {MODEL_128K, 4, 0x1F, {3, 4, 5, 6, 7, 8, 9, 10}},
        {MODEL_PENTAGON, 9, 0x0B, {3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.model);
        machine_reset(spectrum, c.model);
        fill_banks(static_cast<unsigned>(c.model));
        // The 48K gets no port write: its 0x30 is the state after reset, with the lock in bit 5
        // and the ROM select in bit 4.
        if (c.model != MODEL_48K) port_out(spectrum, 0x7FFD, static_cast<uint32_t>(c.latch));
        port_out(spectrum, 0x00FE, 0x05);
        Z80Regs saved = sample_regs();
        z80_set_regs(spectrum, saved);
        std::vector<uint8_t> memory(spectrum.memory.ram, spectrum.memory.ram + sizeof spectrum.memory.ram);
        ASSERT_EQ(z80_save_file(spectrum, "snap/M.Z80"), 1);

        const std::string file = read_file("snap/M.Z80");
        ASSERT_GE(file.size(), 86u);
        EXPECT_EQ(static_cast<uint8_t>(file[34]), c.hardware);
        EXPECT_EQ(static_cast<uint8_t>(file[35]), c.latch);
        std::vector<int> pages;
        for (const Block& b : blocks_of(file)) pages.push_back(b.page);
        EXPECT_EQ(pages, c.pages);

        // Read back over a different machine.
        machine_reset(spectrum, c.model == MODEL_48K ? MODEL_128K : MODEL_48K);
        // Neither 0x99 memory nor border 0 matches the snapshot, so anything the loader failed to
        // set would show. It also proves that banks absent from a 48K file are cleared.
        std::memset(spectrum.memory.ram, 0x99, sizeof spectrum.memory.ram);
        port_out(spectrum, 0x00FE, 0x00);
        z80_reset(spectrum);
        ASSERT_EQ(snapshot_load(spectrum, "snap/M.Z80"), 1);
        EXPECT_EQ(spectrum.model, c.model);
        EXPECT_EQ(spectrum.ula.border_colour, 0x05050505u);
        EXPECT_EQ(spectrum.memory.paging_ram_page, c.latch & 7);
        EXPECT_EQ(spectrum.memory.paging_screen, (c.latch >> 3) & 1);
        EXPECT_EQ(spectrum.memory.paging_rom, (c.latch >> 4) & 1);
        EXPECT_EQ(spectrum.memory.paging_lock, (c.latch >> 5) & 1);
        for (int bank = 0; bank < 8; ++bank) {
            // In a 48K file pages 4, 5 and 8 are banks 2, 0 and 5; the other banks must read as
            // zero.
            const bool kept = c.model != MODEL_48K || bank == 0 || bank == 2 || bank == 5;
            const uint8_t* want = kept ? memory.data() + bank_offset[bank] : nullptr;
            int differ = 0;
            for (uint32_t k = 0; k < 16384; ++k)
                differ += ram_bank(spectrum.memory, bank)[k] != (want ? want[k] : 0);
            EXPECT_EQ(differ, 0) << "bank " << bank;
        }
        // The file keeps seven bits of the counter and bit 7 apart, so 0x305 comes back as 0x05.
        saved.r = 0x05;  // the counter as the program sees it
        EXPECT_EQ(std::memcmp(&spectrum.cpu.regs, &saved, sizeof saved), 0);
        EXPECT_EQ((spectrum.cpu.regs.r & 0x7F) | (spectrum.cpu.regs.r_bit7 & 0x80), 0x85u);
    }
}

TEST_F(Z80Save, DialogNamesTheFileInTheSnapshotDirectory) {
    machine_reset(spectrum, MODEL_48K);
    host.type("g a m e enter");
    save_snapshot(spectrum);
    EXPECT_TRUE(fs::is_regular_file("snap/GAME.Z80"));
    EXPECT_STREQ(frontend.settings.snap_save_name, "GAME");
    EXPECT_EQ(frontend.ui.message_frames, 0) << "no message on success";

    // The name is offered again; a directory ending in a slash names the same place.
    std::snprintf(frontend.settings.snap_dir, NAME_BUFFER_SIZE, "snap/");
    // Three bytes of old content cannot pass the size check below, so only a real replacement
    // does.
    write_file("snap/GAME.Z80", "old");
    host.type("enter");
    save_snapshot(spectrum);
    EXPECT_GT(read_file("snap/GAME.Z80").size(), 86u) << "the existing file is replaced";

    // Escape saves nothing.
    host.type("x esc");
    save_snapshot(spectrum);
    EXPECT_FALSE(fs::exists("snap/GAMEX.Z80"));
    EXPECT_STREQ(frontend.settings.snap_save_name, "GAME");
    for (const auto& entry : fs::directory_iterator("snap"))
        EXPECT_EQ(entry.path().filename(), "GAME.Z80") << "no temporary file is left";
}

// Runs save_snapshot with the given snapshot directory and the name typed, and expects the
// failure message with its reason and path.
void expect_unable(TestHost& host, const std::string& dir, const char* keys, const std::string& message) {
    std::snprintf(frontend.settings.snap_dir, NAME_BUFFER_SIZE, "%s", dir.c_str());
    // Cleared first, so that a count above zero can only come from this call.
    frontend.ui.message_frames = 0;
    host.type(keys);
    save_snapshot(spectrum);
    EXPECT_EQ(std::string(frontend.ui.message_text), "UNABLE TO WRITE FILE: " + message);
    EXPECT_EQ(frontend.ui.message_colour, 10);
    EXPECT_GT(frontend.ui.message_frames, 0);
}

TEST_F(Z80Save, FailuresAreReportedAndLeaveNoFile) {
    machine_reset(spectrum, MODEL_128K);
    {
        SCOPED_TRACE("a directory that cannot be made");
        write_file("snap/plain", "");
        expect_unable(host, "snap/plain/sub", "a enter", "NOT A DIRECTORY\nSNAP/PLAIN/SUB/A.Z80");
    }
    {
        SCOPED_TRACE("a path longer than its buffer");
        // "snap/" and 250 letters already make 255 bytes, leaving no room for the file name.
        const std::string deep(250, 'd');
        fs::create_directories("snap/" + deep);
        expect_unable(host, "snap/" + deep, "b enter",
                      "PATH LONGER THAN 255 BYTES\n.." + std::string(36, 'D'));
        EXPECT_TRUE(fs::is_empty("snap/" + deep));
        char long_path[400];
        std::memset(long_path, 'x', sizeof long_path - 1);
        long_path[sizeof long_path - 1] = 0;
        EXPECT_EQ(z80_save_file(spectrum, long_path), 0);
    }
    {
        SCOPED_TRACE("the name is a directory");
        fs::create_directories("snap/DIR.Z80");
        // A failed save still keeps the name typed, so the dialog now offers "AB" from the two
        // cases above and two backspaces clear it. The order of these cases therefore matters; the
        // next one erases "DIR" in the same way.
        expect_unable(host, "snap", "backspace backspace d i r enter", "IS A DIRECTORY\nSNAP/DIR.Z80");
        EXPECT_STREQ(frontend.settings.snap_save_name, "DIR");
        EXPECT_TRUE(fs::is_directory("snap/DIR.Z80"));
        EXPECT_FALSE(fs::exists("snap/DIR.Z80.tmp"));
    }
    {
        SCOPED_TRACE("a full disk");
        write_file("snap/FULL.Z80", "previous");
        struct rlimit old_limit;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        struct rlimit small = old_limit;
        small.rlim_cur = 1000;
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with EFBIG instead, so this must come before the limit is lowered.
        void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        std::memset(spectrum.memory.ram, 0, sizeof spectrum.memory.ram);
        fill_banks(7);  // compresses to far more than 1000 bytes
        expect_unable(host, "snap", "backspace backspace backspace f u l l enter",
                      "FILE TOO LARGE\nSNAP/FULL.Z80");
        // Only the soft limit was lowered, so it can be raised again without privileges. It is
        // restored before the signal handler, and before later tests write their files.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        signal(SIGXFSZ, old_handler);
        EXPECT_EQ(read_file("snap/FULL.Z80"), "previous") << "the earlier file stays as it was";
        EXPECT_FALSE(fs::exists("snap/FULL.Z80.tmp"));
    }
}

}  // namespace

namespace {

TEST_F(Z80Save, EmptyNameCancelsAsEscapeDoes) {
    std::snprintf(frontend.settings.snap_save_name, NAME_BUFFER_SIZE, "KEEP");
    // Four backspaces erase the offered "KEEP", so Enter confirms an empty name.
    host.type("backspace backspace backspace backspace enter");
    frontend.ui.message_frames = 0;
    save_snapshot(spectrum);
    EXPECT_TRUE(fs::is_empty("snap")) << "no hidden snap/.Z80";
    EXPECT_STREQ(frontend.settings.snap_save_name, "KEEP");
    EXPECT_EQ(frontend.ui.message_frames, 0) << "nothing to report, as after Escape";
}

}  // namespace
