// The disk interface in the running machine, driven by a TR-DOS ROM of our own: a program at 0x3D00
// that the processor pages in by fetching from there, which drives the controller through every
// command type by its ports and leaves what it found in RAM, then jumps to RAM, which pages the
// ROM out again. And the paging rules at their boundaries.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/step.h"
#include "core/z80.h"
#include "disk/disk_service.h"
#include "disk/wd1793.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "machine/save_files.h"
#include "pc/pc.h"
#include "tests/disk/test_rom.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/test_support.h"
#include "ui/dialogs.h"
#include "ui/disk_menu.h"
#include "ui/tape_menu.h"

namespace {

using test_rom::Code;
using test_rom::READ_DATA;
using test_rom::WAIT_INTRQ;
using test_rom::WRITE_DATA;

// Where the program leaves its findings.
constexpr uint16_t RESULTS = 0x8000;
constexpr uint16_t SECTOR_READ = 0x8100;
constexpr uint16_t ADDRESS_READ = 0x8200;
constexpr uint16_t RAM_CODE = 0x8080;
constexpr uint16_t RAM_ENTRY = 0x8070;
constexpr uint16_t FORMAT_TABLE = 0x1000;  // in the ROM: the bytes of a track for write track
constexpr uint8_t BASIC_BYTE = 0x5A;       // the BASIC ROM's byte at 0x3D00 in these tests
constexpr uint8_t DONE = 0xAA;

// The bytes of one track as FORMAT writes them: 16 sectors of 256 bytes, sector k filled with
// 0xE0 + k, in the order of wd_sector_order.
std::vector<uint8_t> format_track(int cylinder) {
    std::vector<uint8_t> t;
    auto put = [&t](int n, int v) { t.insert(t.end(), static_cast<size_t>(n), static_cast<uint8_t>(v)); };
    put(80, 0x4E);
    for (int k = 0; k < 16; ++k) {
        put(12, 0x00);
        put(3, 0xF5);
        t.insert(t.end(), {0xFE, static_cast<uint8_t>(cylinder), 0, wd_sector_order[k], 1, 0xF7});
        put(22, 0x4E);
        put(12, 0x00);
        put(3, 0xF5);
        put(1, 0xFB);
        put(256, 0xE0 + wd_sector_order[k]);
        put(1, 0xF7);
        put(54, 0x4E);
    }
    put(WD_TRACK_BYTES - static_cast<int>(t.size()), 0x4E);
    return t;
}

std::vector<uint8_t> test_rom() {
    std::vector<uint8_t> rom(16384, 0xFF);
    Code c{rom, 0x3D00};
    c.bytes({0xF3, 0x31, 0x00, 0x7F});  // DI; LD SP,0x7F00
    c.out(0xFF, 0x3C);                  // drive A, lower side, HLT, out of reset
    c.out(0x1F, 0x08);                  // restore, head loaded
    c.call(WAIT_INTRQ);
    c.in_to(0x1F, RESULTS + 0);
    c.out(0x7F, 1);
    c.out(0x1F, 0x1C);  // seek to track 1 with verify
    c.call(WAIT_INTRQ);
    c.in_to(0x1F, RESULTS + 1);
    c.in_to(0x3F, RESULTS + 2);
    c.out(0x5F, 3);
    c.out(0x1F, 0x80);  // read sector 3
    c.ld_hl(SECTOR_READ);
    c.call(READ_DATA);
    c.in_to(0x1F, RESULTS + 3);
    c.out(0x5F, 4);
    c.out(0x1F, 0xA0);  // write it to sector 4
    c.ld_hl(SECTOR_READ);
    c.call(WRITE_DATA);
    c.in_to(0x1F, RESULTS + 4);
    c.out(0x1F, 0xC0);  // read address
    c.ld_hl(ADDRESS_READ);
    c.call(READ_DATA);
    c.in_to(0x1F, RESULTS + 5);
    c.in_to(0x5F, RESULTS + 6);
    c.out(0x5F, 17);
    c.out(0x1F, 0x80);  // read sector 17: record not found
    c.call(WAIT_INTRQ);
    c.in_to(0x1F, RESULTS + 7);
    c.out(0x1F, 0xE0);  // read track, stopped after ten bytes
    c.bytes({0x06, 10, 0xDB, 0xFF, 0xCB, 0x77, 0x28, 0xFA, 0xDB, 0x7F, 0x10, 0xF6});
    c.out(0x1F, 0xD0);
    c.in_to(0x1F, RESULTS + 8);
    c.in_to(0xFF, RESULTS + 9);
    c.out(0x1F, 0xD8);  // force interrupt at once
    c.in_to(0xFF, RESULTS + 10);
    c.out(0xFF, 0x3D);  // drive B, write protected: write sector
    c.out(0x1F, 0xA0);
    c.call(WAIT_INTRQ);
    c.in_to(0x1F, RESULTS + 11);
    c.out(0xFF, 0x3C);
    c.out(0x7F, 85);
    c.out(0x1F, 0x1C);  // seek to track 85 with verify: no such track
    c.call(WAIT_INTRQ);
    c.in_to(0x1F, RESULTS + 12);
    c.out(0x7F, 2);
    c.out(0x1F, 0x18);  // seek to 2, then write track
    c.call(WAIT_INTRQ);
    c.out(0x1F, 0xF0);
    c.ld_hl(FORMAT_TABLE);
    c.call(WRITE_DATA);
    c.in_to(0x1F, RESULTS + 14);
    c.bytes({0x3A, 0x00, 0x3D, 0x32, (RESULTS + 15) & 0xFF, (RESULTS + 15) >> 8});  // LD A,(0x3D00) paged in
    c.bytes({0xC3, RAM_CODE & 0xFF, RAM_CODE >> 8});                                // JP to RAM: out
    if (c.at >= WAIT_INTRQ) ADD_FAILURE() << "the program runs into its subroutines";

    test_rom::put_routines(rom);
    const std::vector<uint8_t> track = format_track(2);
    std::memcpy(rom.data() + FORMAT_TABLE, track.data(), track.size());
    return rom;
}

uint8_t pattern(int c, int h, int s, int i) { return static_cast<uint8_t>(c * 7 + h * 50 + s * 13 + i); }

class BetaMachine : public FreshMachineTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {
   protected:
    void SetUp() override {
        FreshMachineTest::SetUp();
        const std::vector<uint8_t> rom = test_rom();
        trdos_rom_use(rom);
        beta_option = true;
        disk_instant = std::get<1>(GetParam());
        kept_[0] = memory_tables.rom48_image[0x3D00];
        kept_[1] = memory_tables.rom1_image[0x3D00];
        memory_tables.rom48_image[0x3D00] = BASIC_BYTE;
        memory_tables.rom1_image[0x3D00] = BASIC_BYTE;
        machine_reset(spectrum, std::get<0>(GetParam()));
        DiskImage a = disk_blank(80, 2, "A");
        for (int cyl = 0; cyl < 4; ++cyl)
            for (int h = 0; h < 2; ++h)
                for (int s = 1; s <= 16; ++s)
                    for (int i = 0; i < 256; ++i) disk_sector(a, cyl, h, s)[i] = pattern(cyl, h, s, i);
        disk_drives.drive[0] = a;
        disk_drives.drive[1] = disk_blank(40, 1, "B");
        disk_drives.drive[1].write_protected = true;
    }
    void TearDown() override {
        disk_drives = DiskDrives{};
        trdos_rom_forget();
        beta_option = false;
        disk_instant = true;
        memory_tables.rom48_image[0x3D00] = kept_[0];
        memory_tables.rom1_image[0x3D00] = kept_[1];
        FreshMachineTest::TearDown();
    }
    uint8_t kept_[2] = {};
};

TEST_P(BetaMachine, OurRomDrivesEveryCommandThroughThePorts) {
    // The 128K machines run the 48K BASIC ROM, where TR-DOS pages in.
    if (spectrum.model != MODEL_48K) port_out(spectrum, 0x7FFD, 0x10);
    // In RAM: a jump to TR-DOS's entry, and where TR-DOS jumps back to.
    const uint8_t entry[] = {0xC3, 0x00, 0x3D};
    std::memcpy(spectrum.memory.ram + RAM_ENTRY, entry, sizeof entry);
    const uint8_t back[] = {0x3A, 0x00, 0x3D, 0x32, 0x0D, 0x80,   // LD A,(0x3D00); LD (0x800D),A
                            0xDB, 0x3F, 0x32, 0x10, 0x80,         // IN A,(0x3F); LD (0x8010),A
                            0x3E, DONE, 0x32, 0x11, 0x80, 0x76};  // LD A,DONE; LD (0x8011),A; HALT
    std::memcpy(spectrum.memory.ram + RAM_CODE, back, sizeof back);
    spectrum.cpu.regs.pc = RAM_ENTRY;
    for (int frame = 0; frame < 400 && spectrum.memory.ram[RESULTS + 0x11] != DONE; ++frame) run_frame();
    ASSERT_EQ(spectrum.memory.ram[RESULTS + 0x11], DONE) << "the program ran to its end";
    const uint8_t* r = spectrum.memory.ram + RESULTS;
    const uint8_t not_index = static_cast<uint8_t>(~WD_INDEX);
    EXPECT_EQ(r[0] & not_index, WD_TRACK0 | WD_HEAD_LOADED) << "restore";
    EXPECT_EQ(r[1] & not_index, WD_HEAD_LOADED) << "seek with verify";
    EXPECT_EQ(r[2], 1) << "track register";
    EXPECT_EQ(r[3], 0) << "read sector";
    for (int i = 0; i < 256; ++i) ASSERT_EQ(spectrum.memory.ram[SECTOR_READ + i], pattern(1, 0, 3, i)) << i;
    EXPECT_EQ(r[4], 0) << "write sector";
    EXPECT_EQ(std::memcmp(disk_sector(disk_drives.drive[0], 1, 0, 4),
                          disk_sector(disk_drives.drive[0], 1, 0, 3), 256),
              0);
    EXPECT_TRUE(disk_drives.drive[0].dirty);
    EXPECT_EQ(r[5], 0) << "read address";
    EXPECT_EQ(spectrum.memory.ram[ADDRESS_READ], 1);
    EXPECT_EQ(spectrum.memory.ram[ADDRESS_READ + 1], 0);
    EXPECT_EQ(spectrum.memory.ram[ADDRESS_READ + 3], 1);
    EXPECT_EQ(r[6], 1) << "the sector register takes the track address";
    EXPECT_EQ(r[7], WD_NOT_FOUND) << "record not found";
    EXPECT_EQ(r[8] & (WD_BUSY | WD_DRQ), 0) << "force interrupt stops read track";
    EXPECT_EQ(r[9], 0x3F) << "no INTRQ, no DRQ after D0";
    EXPECT_EQ(r[10], 0xBF) << "INTRQ at once after D8";
    EXPECT_EQ(r[11], WD_WRITE_PROTECT) << "write sector on the protected disk";
    EXPECT_EQ(r[12] & not_index, WD_SEEK_ERROR | WD_HEAD_LOADED) << "seek beyond the disk";
    EXPECT_EQ(r[14], 0) << "write track";
    for (int s = 1; s <= 16; ++s) EXPECT_EQ(disk_sector(disk_drives.drive[0], 2, 0, s)[100], 0xE0 + s) << s;
    EXPECT_EQ(r[15], 0xF3) << "TR-DOS's own byte at 0x3D00 while it is paged in";
    EXPECT_EQ(r[13], BASIC_BYTE) << "BASIC's byte at 0x3D00 once a fetch from RAM paged TR-DOS out";
    if (spectrum.model == MODEL_PENTAGON) {
        EXPECT_EQ(r[16], 0xFF) << "the ports do not answer once paged out";
    }
    EXPECT_FALSE(spectrum.beta.paged);

    // The activity light names the drive of the frame's commands, and goes once they are over.
    if (disk_instant) {
        EXPECT_TRUE(disk_active(spectrum));
        frontend.ui.message_frames = 0;
        disk_activity_light(spectrum);
        EXPECT_STREQ(frontend.ui.message_text, "DISK A");
    }
    run_frame();
    EXPECT_FALSE(disk_active(spectrum));
}

INSTANTIATE_TEST_SUITE_P(ModelsAndSpeeds, BetaMachine,
                         ::testing::Combine(::testing::Values(MODEL_PENTAGON, MODEL_48K, MODEL_128K),
                                            ::testing::Bool()));

// Where a fetch pages TR-DOS in and out: from 0x3D00-0x3DFF (0x3C00-0x3DFF on the 48K) while the
// BASIC ROM is selected; out from 0x4000 up; and not at all without the interface.
TEST(BetaPaging, RulesAtTheBoundaries) {
    struct Case {
        int model;
        bool option;
        int rom;  // 0x7FFD's ROM bit on the 128K machines
        uint16_t from, to;
        bool paged;
    } cases[] = {
        {MODEL_PENTAGON, false, 1, 0x3CFF, 0, false},
        {MODEL_PENTAGON, false, 1, 0x3D00, 0, true},
        {MODEL_PENTAGON, false, 1, 0x3DFF, 0, true},
        {MODEL_PENTAGON, false, 1, 0x3E00, 0, false},
        {MODEL_PENTAGON, false, 0, 0x3D00, 0, false},  // the 128K editor ROM is selected
        {MODEL_PENTAGON, false, 1, 0x3D00, 0x3FFF, true},
        {MODEL_PENTAGON, false, 1, 0x3D00, 0x4000, false},
        {MODEL_PENTAGON, false, 1, 0x3D00, 0xC000, false},
        {MODEL_48K, true, 1, 0x3C00, 0, true},
        {MODEL_48K, true, 1, 0x3BFF, 0, false},
        {MODEL_48K, false, 1, 0x3D00, 0, false},
        {MODEL_128K, true, 1, 0x3C00, 0, false},
        {MODEL_128K, true, 1, 0x3D80, 0, true},
    };
    std::vector<uint8_t> rom(16384, 0x00);  // NOPs: each step moves on by one
    const uint8_t kept[2] = {memory_tables.rom48_image[0x1234], memory_tables.rom1_image[0x1234]};
    memory_tables.rom48_image[0x1234] = memory_tables.rom1_image[0x1234] = 0x77;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << std::hex << c.from << " " << c.to);
        test_support::fresh_machine(c.model);
        trdos_rom_use(rom);
        beta_option = c.option;
        machine_reset(spectrum, c.model);
        if (c.model != MODEL_48K) port_out(spectrum, 0x7FFD, c.rom ? 0x10 : 0x00);
        spectrum.memory.ram[0xC000] = spectrum.memory.ram[0x4000] = 0x00;
        spectrum.cpu.regs.pc = c.from;
        z80::instruction_step();
        if (c.to) {
            spectrum.cpu.regs.pc = c.to;
            z80::instruction_step();
        }
        EXPECT_EQ(spectrum.beta.paged, c.paged);
        if (c.model == MODEL_48K || c.rom) {
            EXPECT_EQ(mem_peek(spectrum, 0x1234), c.paged ? 0x00 : 0x77)
                << "TR-DOS's bytes in the BASIC ROM's place";
        }
        trdos_rom_forget();
        beta_option = false;
        test_support::clear_machine();
    }
    memory_tables.rom48_image[0x1234] = kept[0];
    memory_tables.rom1_image[0x1234] = kept[1];
}

// The NMI button pages TR-DOS in and takes the processor to its handler at 0x0066, from wherever it
// ran; without the interface it does nothing.
TEST(BetaPaging, MagicButtonEntersTrDosHandler) {
    test_support::fresh_machine(MODEL_PENTAGON);
    EXPECT_EQ(disk_magic_button(spectrum), 0);
    std::vector<uint8_t> rom(16384, 0x00);
    const uint8_t handler[] = {0x3E, 0x66, 0x32, 0x00, 0x90, 0x76};  // LD A,0x66; LD (0x9000),A; HALT
    std::memcpy(rom.data() + 0x66, handler, sizeof handler);
    trdos_rom_use(rom);
    machine_reset(spectrum, MODEL_PENTAGON);
    spectrum.memory.ram[0x8000] = 0x18;  // JR $ in RAM
    spectrum.memory.ram[0x8001] = 0xFE;
    spectrum.cpu.regs.pc = 0x8000;
    run_frame();
    ASSERT_EQ(disk_magic_button(spectrum), 1);
    EXPECT_TRUE(spectrum.beta.paged);
    run_frame();
    EXPECT_EQ(spectrum.memory.ram[0x9000], 0x66);
    EXPECT_EQ(spectrum.memory.ram[spectrum.cpu.regs.sp] |
                  spectrum.memory.ram[(spectrum.cpu.regs.sp + 1) & 0xFFFF] << 8,
              0x8000)
        << "the interrupted PC on the stack";
    trdos_rom_forget();
    test_support::clear_machine();
}

// A written disk goes back to its file a second (50 frames) after the last write, not before; at
// an eject; and a write that fails is told, counted, and leaves the disk written and in its drive.
TEST(DiskFlush, WrittenDiskGoesBackASecondAfterTheLastWrite) {
    test_support::fresh_machine(MODEL_PENTAGON);
    RomWorkdir dir;
    const DiskImage blank = disk_blank(80, 2, "FLUSH");
    ASSERT_EQ(trd_write_file(blank, "a.trd"), 1);
    ASSERT_EQ(disk_insert(0, "a.trd"), 1);
    DiskImage& a = disk_drives.drive[0];
    disk_sector(a, 3, 1, 7)[9] = 0x99;
    a.dirty = true;
    for (int frame = 1; frame < 50; ++frame) {
        spectrum.beta.fdc.busy = frame == 10;  // the controller at work in frame 10
        disk_frame_end(spectrum, spectrum.cpu.frame_tstates);
    }
    spectrum.beta.fdc.busy = false;
    EXPECT_EQ(read_file("a.trd")[(3 * 2 + 1) * 4096 + 6 * 256 + 9], 0)
        << "not yet: 39 frames since the last write";
    for (int frame = 0; frame < 11; ++frame) disk_frame_end(spectrum, spectrum.cpu.frame_tstates);
    EXPECT_EQ(static_cast<uint8_t>(read_file("a.trd")[(3 * 2 + 1) * 4096 + 6 * 256 + 9]), 0x99);
    EXPECT_FALSE(a.dirty);

    disk_sector(a, 0, 0, 1)[0] = 0x42;
    a.dirty = true;
    ASSERT_EQ(disk_eject(0), 1);
    EXPECT_FALSE(disk_drives.drive[0].inserted);
    EXPECT_EQ(read_file("a.trd")[0], 0x42);

    // A file whose directory has gone cannot be written back.
    ASSERT_EQ(disk_insert(1, "a.trd"), 1);
    disk_drives.drive[1].dirty = true;
    disk_drives.drive[1].path = "missing-directory/a.trd";
    const int failures = save_failures();
    EXPECT_EQ(disk_eject(1), 0);
    EXPECT_TRUE(disk_drives.drive[1].inserted);
    EXPECT_EQ(disk_flush_all(), 0);
    EXPECT_EQ(save_failures(), failures + 1);
    EXPECT_NE(std::string(frontend.ui.message_text).find("UNABLE TO WRITE FILE"), std::string::npos)
        << frontend.ui.message_text;
    disk_drives = DiskDrives{};

    // A disk from an SCL archive keeps what TR-DOS writes once it is saved as a TRD image.
    // "SINCLAIR", no files, and the sum of those bytes (597).
    write_file("empty.scl", std::string("SINCLAIR") + std::string("\0\x55\x02\0\0", 5));
    ASSERT_EQ(disk_insert(2, "empty.scl"), 1) << dos_file_state.unusable_detail;
    EXPECT_EQ(disk_drives.drive[2].source, DISK_FROM_SCL);
    disk_sector(disk_drives.drive[2], 1, 0, 1)[0] = 0x31;
    disk_drives.drive[2].dirty = true;
    ASSERT_EQ(disk_save_as_trd(2, "saved.trd"), 1);
    disk_sector(disk_drives.drive[2], 1, 0, 1)[1] = 0x32;
    disk_drives.drive[2].dirty = true;
    ASSERT_EQ(disk_eject(2), 1);
    EXPECT_EQ(read_file("saved.trd").substr(2 * 4096, 2), "\x31\x32");
    test_support::clear_machine();
}

// A written disk put in again from its own file (the menu's insert of the same image) keeps what
// was written: the drive's disk goes back to the file before the file is read.
TEST(DiskFlush, InsertingTheSameFileAgainKeepsItsWrites) {
    test_support::fresh_machine(MODEL_PENTAGON);
    RomWorkdir dir;
    ASSERT_EQ(trd_write_file(disk_blank(80, 2, "AGAIN"), "a.trd"), 1);
    ASSERT_EQ(disk_insert(0, "a.trd"), 1);
    disk_sector(disk_drives.drive[0], 2, 0, 5)[3] = 0x77;
    disk_drives.drive[0].dirty = true;
    ASSERT_EQ(disk_insert(0, "a.trd"), 1);
    EXPECT_EQ(disk_sector(disk_drives.drive[0], 2, 0, 5)[3], 0x77);
    EXPECT_FALSE(disk_drives.drive[0].dirty);
    disk_drives = DiskDrives{};
    test_support::clear_machine();
}

// F2's list shows disks beside the tapes; a disk chosen there is booted in drive A.
TEST(DiskSelect, F2ListsDisksAndBootsTheOneChosen) {
    TestHost host(TestHost::WhenScriptEnds::press_escape);
    pc_init(&host);
    test_support::fresh_machine(MODEL_128K);
    RomWorkdir dir;
    std::snprintf(frontend.settings.tape_dir, NAME_BUFFER_SIZE, "tape");
    frontend.ui.tape_list_cursor = frontend.ui.tape_list_top = 0;
    const DiskImage disk = disk_blank(80, 2, "F2");
    ASSERT_EQ(trd_write_file(disk, "tape/GAME.TRD"), 1);
    write_file("tape/NOTES.TXT", "not a disk");
    host.type("down");  // past "<<" to the only image
    host.type("enter");
    tape_select(spectrum);
    EXPECT_EQ(std::string(frontend.ui.message_text).rfind("NO DISK", 0), 0u)
        << "no TR-DOS ROM: " << frontend.ui.message_text;
    EXPECT_FALSE(disk_drives.drive[0].inserted);

    trdos_rom_use(std::vector<uint8_t>(16384, 0));
    host.type("down");
    host.type("enter");
    tape_select(spectrum);
    EXPECT_EQ(host.escapes, 0);
    EXPECT_TRUE(disk_drives.drive[0].inserted);
    EXPECT_EQ(spectrum.model, MODEL_PENTAGON);
    EXPECT_TRUE(disk_boot_pending());
    disk_drives = DiskDrives{};
    trdos_rom_forget();
    test_support::clear_machine();
    pc_shutdown();
}

}  // namespace
