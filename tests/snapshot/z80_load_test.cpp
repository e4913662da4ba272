// Loading ".Z80" snapshots: headers of the three versions, the model they choose, paging, the
// memory blocks, odd and short files, and the choice of reader by the file name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "machine/ports.h"
#include "pc/dos_file.h"
#include "snapshot/snapshot.h"
#include "sound/ay.h"
#include "sound/exact_sound.h"
#include "tests/snapshot/snapshot_test_support.h"

using namespace snapshot_test;
namespace fs = std::filesystem;

namespace {

class Z80Load : public SnapshotTest {
   protected:
    // Writes the file and loads it through snapshot_load.
    int load(const std::string& content, const char* name = "snap/T.Z80") {
        write_file(name, content);
        return snapshot_load(spectrum, name);
    }
};

void expect_header_registers() {
    EXPECT_EQ(spectrum.cpu.regs.af, 0xA1F1u);
    EXPECT_EQ(spectrum.cpu.regs.bc, 0xB1C1u);
    EXPECT_EQ(spectrum.cpu.regs.hl, 0x6171u);
    EXPECT_EQ(spectrum.cpu.regs.sp, 0xF234u);
    EXPECT_EQ(spectrum.cpu.regs.i, 0x3Fu);
    EXPECT_EQ(spectrum.cpu.regs.de, 0xD1E1u);
    EXPECT_EQ(spectrum.cpu.regs.bc_alt, 0xB2C2u);
    EXPECT_EQ(spectrum.cpu.regs.de_alt, 0xD2E2u);
    EXPECT_EQ(spectrum.cpu.regs.hl_alt, 0x6272u);
    EXPECT_EQ(spectrum.cpu.regs.af_alt, 0xA2F3u);
    EXPECT_EQ(spectrum.cpu.regs.iy, 0x2010u);
    EXPECT_EQ(spectrum.cpu.regs.ix, 0x4030u);
    EXPECT_EQ(spectrum.cpu.regs.iff1, 1u);
    EXPECT_EQ(spectrum.cpu.regs.iff2, 0u);
    EXPECT_EQ(spectrum.cpu.regs.im, 2u) << "0xFE AND 3";
    EXPECT_EQ(spectrum.cpu.regs.halted, 0u);
}

TEST_F(Z80Load, Version1CompressedIsA48KWithItsBorderAndPc) {
    spectrum.cpu.regs.halted = 1;
    std::string memory = bytes({0x11, 0xED, 0xED, 0x03, 0x22});  // 0x4000: 11 22 22 22
    for (int k = 0; k < 192; ++k) memory += bytes({0xED, 0xED, 0xFF, 0x00});
    memory += bytes({0xED, 0xED, 0x3C, 0x00});        // 4 + 192 * 255 + 60 = 49024 bytes so far
    memory += bytes({0xED, 0xED, 0x80, 0x77});        // the last 128 bytes, up to 0xFFFF
    memory += bytes({0x99, 0x00, 0xED, 0xED, 0x00});  // not reached, nor the end marker
    ASSERT_EQ(load(z80_header(0x8000, 0x22) + memory), 1);
    EXPECT_EQ(spectrum.model, MODEL_48K);
    EXPECT_EQ(spectrum.ula.border_colour, 0x01010101u);
    EXPECT_EQ(spectrum.cpu.regs.pc, 0x8000u);
    EXPECT_EQ(spectrum.cpu.regs.r, 0x05u) << "bit 7 of the R byte is ignored";
    EXPECT_EQ(spectrum.cpu.regs.r_bit7, 0u);
    expect_header_registers();
    EXPECT_EQ(spectrum.memory.ram[0x4000], 0x11);
    EXPECT_EQ(spectrum.memory.ram[0x4003], 0x22);
    EXPECT_EQ(spectrum.memory.ram[0x4004], 0x00);
    EXPECT_EQ(spectrum.memory.ram[0xFF7F], 0x00);
    EXPECT_EQ(spectrum.memory.ram[0xFF80], 0x77);
    EXPECT_EQ(spectrum.memory.ram[0xFFFF], 0x77);
    EXPECT_EQ(spectrum.memory.paging_lock, 1);
}

TEST_F(Z80Load, Version1PlainAndShortFiles) {
    std::string plain;
    for (int k = 0; k < 49152; ++k) plain.push_back(static_cast<char>(k * 7 + 1));
    ASSERT_EQ(load(z80_header(0x1234, 0x01) + plain + "trailing"), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(spectrum.memory.ram + 0x4000), 49152), plain);
    EXPECT_EQ(spectrum.cpu.regs.r_bit7, 0x80u);
    EXPECT_EQ(spectrum.cpu.regs.r, 0x05u);
    EXPECT_EQ(spectrum.ula.border_colour, 0u);

    // A memory image that ends early gets one 0xFF after its last byte; the rest stays zero.
    std::memset(spectrum.memory.ram, 0x66, sizeof spectrum.memory.ram);
    ASSERT_EQ(load(z80_header(0x1234, 0x00) + bytes({0x01, 0x02})), 1);
    EXPECT_EQ(spectrum.memory.ram[0x4000], 0x01);
    EXPECT_EQ(spectrum.memory.ram[0x4001], 0x02);
    EXPECT_EQ(spectrum.memory.ram[0x4002], 0xFF);
    EXPECT_EQ(spectrum.memory.ram[0x4003], 0x00);
    EXPECT_EQ(bank_bytes_not(1, 0), 0) << "every bank is cleared";
    EXPECT_EQ(bank_bytes_not(7, 0), 0);

    // A file shorter than its own header is refused, and the machine is left as it was.
    const uint32_t pc_before = spectrum.cpu.regs.pc;
    EXPECT_EQ(load(bytes({0x12, 0x34, 0x56, 0x78, 0x9A})), 0);
    EXPECT_EQ(dos_file_state.last_error, DOS_ERROR_UNUSABLE);
    EXPECT_STREQ(dos_last_error_text(), "shorter than its own 30-byte .Z80 snapshot header (5 bytes)");
    EXPECT_EQ(spectrum.cpu.regs.pc, pc_before);
}

struct ModelCase {
    uint16_t extended_length;
    uint8_t hardware;
    int model;
};

TEST_F(Z80Load, HardwareByteChoosesTheModel) {
    const ModelCase cases[] = {
        {23, 0, MODEL_48K},      {23, 2, MODEL_48K},      {23, 3, MODEL_128K},       {23, 4, MODEL_128K},
        {23, 9, MODEL_PENTAGON}, {54, 0, MODEL_48K},      {54, 3, MODEL_48K},        {54, 4, MODEL_128K},
        {54, 6, MODEL_128K},     {54, 9, MODEL_PENTAGON}, {54, 255, MODEL_PENTAGON}, {55, 1, MODEL_48K},
        {55, 4, MODEL_128K},     {55, 9, MODEL_PENTAGON}, {55, 255, MODEL_PENTAGON},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "L " << c.extended_length << " hardware " << int(c.hardware));
        machine_reset(spectrum, c.model == MODEL_128K ? MODEL_48K : MODEL_128K);
        ASSERT_EQ(load(z80_header(0, 0x04) + z80_extended(c.extended_length, 0x4567, c.hardware, 0) +
                       filled_block(8, 0x5C)),
                  1);
        EXPECT_EQ(spectrum.model, c.model);
        EXPECT_EQ(spectrum.cpu.regs.pc, 0x4567u);
        EXPECT_EQ(spectrum.ula.border_colour, 0x02020202u);
        expect_header_registers();
        EXPECT_EQ(bank_bytes_not(5, 0x5C), 0) << "page 8 is bank 5 in every model";
    }
}

// The machines that other emulators save and QORVAN does not emulate are named and refused; the
// machine stays as it was.
TEST_F(Z80Load, HardwareOfAMachineNotEmulatedIsRefused) {
    const struct {
        uint16_t extended_length;
        uint8_t hardware;
        const char* text;
    } cases[] = {
        {54, 7, "a snapshot of a Spectrum +3 (hardware code 7), which QORVAN does not emulate"},
        {54, 10, "a snapshot of a Scorpion 256 (hardware code 10), which QORVAN does not emulate"},
        {54, 12, "a snapshot of a Spectrum +2 (hardware code 12), which QORVAN does not emulate"},
        {55, 13, "a snapshot of a Spectrum +2A (hardware code 13), which QORVAN does not emulate"},
        {54, 128, "a snapshot of a Timex TS2068 (hardware code 128), which QORVAN does not emulate"},
        {54, 254, "a snapshot of an unknown machine (hardware code 254), which QORVAN does not emulate"},
        {23, 255, "a snapshot of an unknown machine (hardware code 255), which QORVAN does not emulate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.hardware));
        machine_reset(spectrum, MODEL_48K);
        spectrum.memory.ram[0x8000] = 0x42;
        spectrum.cpu.regs.pc = 0x1234;
        spectrum.ula.border_colour = 0x03030303;
        EXPECT_EQ(load(z80_header(0, 0x04) + z80_extended(c.extended_length, 0x4567, c.hardware, 0) +
                       filled_block(8, 0x5C)),
                  0);
        EXPECT_STREQ(dos_last_error_text(), c.text);
        EXPECT_EQ(spectrum.model, MODEL_48K);
        EXPECT_EQ(spectrum.memory.ram[0x8000], 0x42);
        EXPECT_EQ(spectrum.cpu.regs.pc, 0x1234u);
        EXPECT_EQ(spectrum.ula.border_colour, 0x03030303u);
    }
}

TEST_F(Z80Load, PagingByte1FPagesBank7WithShadowScreenAndSecondRom) {
    ASSERT_EQ(load(z80_header(0, 0) + z80_extended(54, 0x8000, 4, 0x1F) + filled_block(10, 0x77) +
                   filled_block(3, 0x33)),
              1);
    EXPECT_EQ(spectrum.model, MODEL_128K);
    EXPECT_EQ(spectrum.memory.paging_ram_page, 7);
    EXPECT_EQ(spectrum.memory.paging_screen, 1);
    EXPECT_EQ(spectrum.memory.paging_rom, 1);
    EXPECT_EQ(spectrum.memory.paging_lock, 0);
    EXPECT_EQ(mem_read(spectrum, 0xC000), 0x77);
    EXPECT_EQ(mem_read(spectrum, 0xFFFF), 0x77);
    EXPECT_EQ(bank_bytes_not(0, 0x33), 0);
}

TEST_F(Z80Load, Version3PagesLoadInAnyOrder) {
    std::string file = z80_header(0, 0) + z80_extended(54, 0x8000, 9, 0x00);
    const int order[] = {10, 3, 8, 5, 9, 4, 7, 6};
    for (int page : order)
        file += filled_block(static_cast<uint8_t>(page), static_cast<uint8_t>(0x40 + page));
    ASSERT_EQ(load(file), 1);
    for (int bank = 0; bank < 8; ++bank)
        EXPECT_EQ(bank_bytes_not(bank, static_cast<uint8_t>(0x43 + bank)), 0);
}

TEST_F(Z80Load, PagesOutsideTheModelAreSkipped) {
    // 48K: only pages 4, 5 and 8 are memory; the blocks after a skipped one still load.
    std::string file = z80_header(0, 0) + z80_extended(23, 0x8000, 0, 0x07) + filled_block(3, 0x13) +
                       filled_block(4, 0x14) + filled_block(9, 0x19) + filled_block(5, 0x15) +
                       z80_block(0, bytes({1, 2, 3})) + filled_block(8, 0x18);
    ASSERT_EQ(load(file), 1);
    EXPECT_EQ(spectrum.model, MODEL_48K);
    EXPECT_EQ(spectrum.memory.paging_ram_page, 0) << "the 48K latch is locked";
    EXPECT_EQ(bank_bytes_not(2, 0x14), 0);
    EXPECT_EQ(bank_bytes_not(0, 0x15), 0);
    EXPECT_EQ(bank_bytes_not(5, 0x18), 0);
    for (int bank : {1, 3, 4, 6, 7}) EXPECT_EQ(bank_bytes_not(bank, 0), 0) << "bank " << bank;

    // 128K: pages below 3 and above 10 are skipped.
    file = z80_header(0, 0) + z80_extended(54, 0x8000, 4, 0) + z80_block(11, filled_page_data(0x21)) +
           z80_block(255, bytes({0xED})) + z80_block(2, filled_page_data(0x22)) + filled_block(6, 0x16);
    ASSERT_EQ(load(file), 1);
    EXPECT_EQ(bank_bytes_not(3, 0x16), 0);
    for (int bank : {0, 1, 2, 4, 5, 6, 7}) EXPECT_EQ(bank_bytes_not(bank, 0), 0) << "bank " << bank;
}

TEST_F(Z80Load, UncompressedBlocksLoadAsTheyAre) {
    std::string page(16384, '\x00');
    for (size_t k = 0; k < page.size(); ++k) page[k] = static_cast<char>(k % 3 ? 0xED : k);
    const std::string raw_head = bytes({0xFF, 0xFF});
    std::string file = z80_header(0, 0) + z80_extended(54, 0x8000, 4, 0) + raw_head + bytes({11}) + page +
                       raw_head + bytes({4}) + page + filled_block(5, 0x55);
    ASSERT_EQ(load(file), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ram_bank(spectrum.memory, 1)), 16384), page);
    EXPECT_EQ(bank_bytes_not(2, 0x55), 0) << "a skipped uncompressed block is passed over whole";

    file = z80_header(0, 0) + z80_extended(23, 0x8000, 0, 0) + raw_head + bytes({8}) + page;
    ASSERT_EQ(load(file), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(spectrum.memory.ram + 0x4000), 16384), page);
}

TEST_F(Z80Load, OddBlocksAndShortFiles) {
    // A block that fills its page before its length is used up leaves the rest to be read as
    // the next block's header: here 01 00 09 is a one-byte block for page 9 (bank 6).
    std::string file = z80_header(0, 0) + z80_extended(54, 0x8000, 4, 0) +
                       z80_block(3, filled_page_data(0x31) + bytes({0x01, 0x00, 0x09, 0x96})) +
                       filled_block(4, 0x32);
    ASSERT_EQ(load(file), 1);
    EXPECT_EQ(bank_bytes_not(0, 0x31), 0);
    EXPECT_EQ(ram_bank(spectrum.memory, 6)[0], 0x96);
    EXPECT_EQ(ram_bank(spectrum.memory, 6)[1], 0x00);
    EXPECT_EQ(bank_bytes_not(1, 0x32), 0);

    // A block cut short stores one 0xFF after the file's last byte.
    file = z80_header(0, 0) + z80_extended(54, 0x8000, 4, 0) + word(100) + bytes({8, 0x01, 0x02});
    ASSERT_EQ(load(file), 1);
    EXPECT_EQ(ram_bank(spectrum.memory, 5)[0], 0x01);
    EXPECT_EQ(ram_bank(spectrum.memory, 5)[1], 0x02);
    EXPECT_EQ(ram_bank(spectrum.memory, 5)[2], 0xFF);
    EXPECT_EQ(ram_bank(spectrum.memory, 5)[3], 0x00);

    // A block header cut short ends the loading; an extended header cut short is refused.
    ASSERT_EQ(
        load(z80_header(0, 0) + z80_extended(54, 0x8000, 4, 0x03) + filled_block(3, 0x30) + bytes({0x10})),
        1);
    EXPECT_EQ(bank_bytes_not(0, 0x30), 0);
    EXPECT_EQ(spectrum.memory.paging_ram_page, 3);
    EXPECT_EQ(load(z80_header(0, 0) + word(54) + bytes({0x34})), 0);
    EXPECT_STREQ(dos_last_error_text(), "shorter than its own 86-byte .Z80 snapshot header (33 bytes)");
}

TEST_F(Z80Load, ExtendedHeaderShorterThanItsFixedFieldsSkipsNothing) {
    // L = 2 counts fewer bytes than PC, hardware and paging take; the blocks follow them directly.
    ASSERT_EQ(load(z80_header(0, 0) + word(2) + word(0x9000) + bytes({4, 0}) + filled_block(8, 0x58)), 1);
    EXPECT_EQ(spectrum.cpu.regs.pc, 0x9000u);
    EXPECT_EQ(spectrum.model, MODEL_128K);
    EXPECT_EQ(bank_bytes_not(5, 0x58), 0);
}

// Bytes 38 to 54 of a version 2 or 3 file: the selected register and the 16 registers, taken
// into the register file and the exact device's chip at once. The 48K has no AY: its registers are
// those of the reset.
TEST_F(Z80Load, AyRegistersComeFromTheFile) {
    const uint8_t file_regs[16] = {0xFC, 0x00, 0x20, 0x01, 0x77, 0x02, 0x11, 0x38,
                                   0x0F, 0x10, 0x0A, 0x34, 0x12, 0x0E, 0x5A, 0xA5};
    struct Case {
        const char* name;
        uint16_t length;
        uint8_t hardware;
        bool restored;
    } cases[] = {{"version 3, 128K", 54, 4, true},
                 {"version 2, 128K", 23, 3, true},
                 {"version 3, Pentagon", 54, 9, true},
                 {"version 3, 48K", 54, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < 16; ++k) spectrum.ay.regs[k] = static_cast<uint8_t>(0x10 + k);
        std::string ext = z80_extended(c.length, 0x8000, c.hardware, 0);
        ext[8] = '\x0D';
        for (int k = 0; k < 16; ++k) ext[9 + static_cast<size_t>(k)] = static_cast<char>(file_regs[k]);
        ASSERT_EQ(load(z80_header(0, 0) + ext), 1);
        for (int k = 0; k < 16; ++k) {
            const uint8_t want = c.restored ? file_regs[k] : k == 7 ? 0xFF : 0x00;
            EXPECT_EQ(spectrum.ay.regs[k], want) << "R" << k;
        }
        if (!c.restored) continue;
        EXPECT_EQ(spectrum.ay.selected, 13);
        // The chip keeps the bits it has: R1 of 0x00, R3 of 0x01, the noise period 0x11, ...
        EXPECT_EQ(spectrum.ay.chip.tone_period[0], 0xFCu);
        EXPECT_EQ(spectrum.ay.chip.tone_period[1], 0x120u);
        EXPECT_EQ(spectrum.ay.chip.noise_period, 0x11u);
        EXPECT_EQ(spectrum.ay.chip.envelope_period, 0x1234u);
        EXPECT_EQ(spectrum.ay.chip.regs[7], 0x38);
        EXPECT_EQ(spectrum.ay.chip.regs[9], 0x10);
    }
}

TEST_F(Z80Load, UnopenableFileChangesNothing) {
    machine_reset(spectrum, MODEL_PENTAGON);
    spectrum.memory.ram[0x8000] = 0x42;
    spectrum.cpu.regs.pc = 0x1234;
    spectrum.ula.border_colour = 0x03030303;
    EXPECT_EQ(z80_load(spectrum, "snap/MISSING.Z80"), 0);
    EXPECT_EQ(snapshot_load(spectrum, "snap/MISSING.Z80"), 0);
    EXPECT_EQ(sna_load(spectrum, "snap/MISSING.SNA"), 0);
    EXPECT_EQ(snapshot_load(spectrum, "snap"), 0) << "a directory has no dot and is no snapshot";
    EXPECT_EQ(z80_load(spectrum, "snap"), 0) << "a directory is not a snapshot file";
    EXPECT_EQ(sna_load(spectrum, "snap"), 0);
    fs::create_directories("snap/DIR.Z80");
    EXPECT_EQ(snapshot_load(spectrum, "snap/DIR.Z80"), 0);
    EXPECT_EQ(spectrum.model, MODEL_PENTAGON);
    EXPECT_EQ(spectrum.memory.ram[0x8000], 0x42);
    EXPECT_EQ(spectrum.cpu.regs.pc, 0x1234u);
    EXPECT_EQ(spectrum.ula.border_colour, 0x03030303u);
}

struct NameCase {
    const char* path;
    int reader;  // 0 none, 1 SNA, 2 Z80
};

TEST_F(Z80Load, FileNameChoosesTheReader) {
    fs::create_directories("GAMES.OLD");
    fs::create_directories("games");
    // Read as SNA, byte 0 is I; read as ".Z80", byte 10 is I.
    std::string content(49179, '\0');
    content[0] = '\x11';
    content[10] = '\x22';
    const NameCase cases[] = {
        {"snap/GAME.SNA", 1},      {"snap/game.sna", 1}, {"snap/Game.SnA", 1},     {"GAMES.OLD/GAME.SNA", 1},
        {"GAMES.OLD/GAME.Z80", 2}, {"snap/GAME.Z80", 2}, {"snap/GAME.SNA.Z80", 2}, {"snap/GAME.SNAP", 2},
        {"snap/GAME.Z80.SNA", 1},  {"snap/GAME.TXT", 2}, {"GAMES.OLD/GAME", 0},    {"games/GAME", 0},
        {"GAME.sna", 1},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        write_file(c.path, content);
        spectrum.cpu.regs.i = 0;
        const int loaded = snapshot_load(spectrum, c.path);
        EXPECT_EQ(loaded, c.reader != 0);
        const uint32_t expected_i[] = {0x00, 0x11, 0x22};
        EXPECT_EQ(spectrum.cpu.regs.i, expected_i[c.reader]);
    }
}

}  // namespace

namespace {

TEST_F(Z80Load, BlocksEndOnceTheModelsPagesAreRead) {
    // A fourth block after the three pages of the 48K model is not read.
    std::string file = z80_header(0, 0) + z80_extended(23, 0x8000, 0, 0) + filled_block(4, 0x14) +
                       filled_block(5, 0x15) + filled_block(8, 0x18) + filled_block(8, 0x88);
    ASSERT_EQ(load(file), 1);
    EXPECT_EQ(bank_bytes_not(5, 0x18), 0);

    // A block that comes again before the model's pages are all read is taken again.
    file = z80_header(0, 0) + z80_extended(23, 0x8000, 0, 0) + filled_block(8, 0x18) + filled_block(8, 0x28);
    ASSERT_EQ(load(file), 1);
    EXPECT_EQ(bank_bytes_not(5, 0x28), 0);
}

TEST_F(Z80Load, AtMost32BlocksAreRead) {
    struct Case {
        int skipped;  // empty blocks of a page that is no memory, before the block of page 8
        int loaded;   // whether that block is read
    } cases[] = {{0, 1}, {31, 1}, {32, 0}, {10000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skipped);
        std::string file = z80_header(0, 0) + z80_extended(23, 0x8000, 0, 0);
        for (int i = 0; i < c.skipped; ++i) file += z80_block(0, "");
        file += filled_block(8, 0x18);
        ASSERT_EQ(load(file), 1);
        EXPECT_EQ(bank_bytes_not(5, 0x18), c.loaded ? 0 : 16384);
    }
}

TEST_F(Z80Load, LargeFileOfZerosLoadsFromItsStart) {
    // 100 MB of zeros: a version 2 header of a 48K machine and then empty blocks without end. The
    // file is made without writing it, and the reader takes only the start it can use.
    const int fd = open("snap/ZERO.Z80", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 100 << 20), 0);
    close(fd);
    EXPECT_EQ(snapshot_load(spectrum, "snap/ZERO.Z80"), 1);
    EXPECT_EQ(spectrum.model, MODEL_48K);
    EXPECT_EQ(spectrum.cpu.regs.pc, 0u);
}

TEST_F(Z80Load, BytesInMemoryLoadWithoutAFile) {
    std::string content(49179, '\0');
    content[0] = '\x11';
    content[10] = '\x22';
    const auto* data = reinterpret_cast<const uint8_t*>(content.data());
    const std::span<const uint8_t> bytes(data, content.size());
    const NameCase cases[] = {
        {"GAME.SNA", 1}, {"dir.old/GAME.z80", 2}, {"NONAME", 0}, {"/no/such/dir/X.Z80", 2}};
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        spectrum.cpu.regs.i = 0;
        EXPECT_EQ(snapshot_load(spectrum, c.path, bytes), c.reader != 0);
        const uint32_t expected_i[] = {0x00, 0x11, 0x22};
        EXPECT_EQ(spectrum.cpu.regs.i, expected_i[c.reader]);
    }
}

TEST_F(Z80Load, ReasonsForFilesThatCannotBeLoaded) {
    fs::create_directories("snap/DIR.Z80");
    ASSERT_EQ(mkfifo("snap/PIPE.Z80", 0600), 0);
    struct {
        const char* path;
        int error;
    } cases[] = {{"snap/DIR.Z80", DOS_ERROR_NOT_REGULAR},
                 {"snap/PIPE.Z80", DOS_ERROR_NOT_REGULAR},
                 {"snap/NONE.SNA", ENOENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(snapshot_load(spectrum, c.path), 0);
        EXPECT_EQ(dos_file_state.last_error, c.error);
    }
}

}  // namespace
