// Loading SNA snapshots: the header, the PC popped from the loaded stack, the interrupt and R
// rules, and short and long files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/step.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "pc/dos_file.h"
#include "snapshot/snapshot.h"
#include "sound/ay.h"
#include "tests/snapshot/snapshot_test_support.h"

using namespace snapshot_test;

namespace {

// A 27-byte header with a distinct value in every register field.
std::string sna_header(uint16_t sp, uint8_t interrupt = 0x04, uint8_t refresh = 0x05, uint8_t im = 1,
                       uint8_t border = 0x03) {
    return bytes({0x3F, 0x72, 0x62, 0xE2, 0xD2, 0xC2, 0xB2, 0xF3,      0xA2,    0x71, 0x61, 0xE1,
                  0xD1, 0xC1, 0xB1, 0x10, 0x20, 0x30, 0x40, interrupt, refresh, 0xF1, 0xA1}) +
           word(sp) + bytes({im, border});
}

// 48 KB of memory for 0x4000-0xFFFF, with the given bytes at their addresses.
std::string sna_memory(std::initializer_list<std::pair<uint32_t, uint8_t>> pokes) {
    std::string m(49152, '\0');
    for (size_t k = 0; k < m.size(); ++k) m[k] = static_cast<char>((k * 13) >> 4);
    for (const auto& [address, value] : pokes) m[address - 0x4000] = static_cast<char>(value);
    return m;
}

class SnaLoad : public SnapshotTest {
   protected:
    int load(const std::string& content) {
        write_file("snap/T.SNA", content);
        return snapshot_load(spectrum, "snap/T.SNA");
    }
};

TEST_F(SnaLoad, RegistersMemoryAndModel) {
    for (int k = 0; k < 16; ++k) spectrum.ay.regs[k] = 0x33;
    std::memset(spectrum.memory.ram, 0x66, sizeof spectrum.memory.ram);
    const std::string memory = sna_memory({{0x8000, 0x34}, {0x8001, 0x12}});
    ASSERT_EQ(load(sna_header(0x8000) + memory), 1);
    EXPECT_EQ(spectrum.model, MODEL_48K);
    EXPECT_EQ(spectrum.cpu.regs.i, 0x3Fu);
    EXPECT_EQ(spectrum.cpu.regs.hl_alt, 0x6272u);
    EXPECT_EQ(spectrum.cpu.regs.de_alt, 0xD2E2u);
    EXPECT_EQ(spectrum.cpu.regs.bc_alt, 0xB2C2u);
    EXPECT_EQ(spectrum.cpu.regs.af_alt, 0xA2F3u);
    EXPECT_EQ(spectrum.cpu.regs.hl, 0x6171u);
    EXPECT_EQ(spectrum.cpu.regs.de, 0xD1E1u);
    EXPECT_EQ(spectrum.cpu.regs.bc, 0xB1C1u);
    EXPECT_EQ(spectrum.cpu.regs.iy, 0x2010u);
    EXPECT_EQ(spectrum.cpu.regs.ix, 0x4030u);
    EXPECT_EQ(spectrum.cpu.regs.af, 0xA1F1u);
    EXPECT_EQ(spectrum.cpu.regs.im, 1u);
    EXPECT_EQ(spectrum.cpu.regs.halted, 0u);
    EXPECT_EQ(spectrum.cpu.regs.pc, 0x1234u);
    EXPECT_EQ(spectrum.cpu.regs.sp, 0x8002u);
    EXPECT_EQ(spectrum.ula.border_colour, 0x03030303u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(spectrum.memory.ram + 0x4000), 49152), memory)
        << "the stack bytes stay";
    for (int bank : {1, 3, 4, 6, 7}) EXPECT_EQ(bank_bytes_not(bank, 0), 0) << "bank " << bank;
    EXPECT_EQ(spectrum.memory.paging_lock, 1);
    EXPECT_EQ(spectrum.memory.paging_rom, 1);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(spectrum.ay.regs[k], k == 7 ? 0xFF : 0x00) << "R" << k;
}

struct StackCase {
    uint16_t sp;
    uint32_t pc;
    uint32_t sp_after;
};

TEST_F(SnaLoad, PcIsPoppedFromTheLoadedStack) {
    const StackCase cases[] = {
        {0x8000, 0x1234, 0x8002},  // bytes at 0x8000, 0x8001
        {0xFFFE, 0xBBAA, 0x0000},  // the top two bytes of RAM
        {0xFFFF, 0x00BB, 0x0001},  // no RAM above 0xFFFF: high byte 0
        {0x3FFF, 0xCC00, 0x4001},  // no RAM below 0x4000: low byte 0
        {0x0000, 0x0000, 0x0002},
    };
    for (const StackCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "SP " << std::hex << c.sp);
        ASSERT_EQ(load(sna_header(c.sp) +
                       sna_memory(
                           {{0x8000, 0x34}, {0x8001, 0x12}, {0xFFFE, 0xAA}, {0xFFFF, 0xBB}, {0x4000, 0xCC}})),
                  1);
        EXPECT_EQ(spectrum.cpu.regs.pc, c.pc);
        EXPECT_EQ(spectrum.cpu.regs.sp, c.sp_after);
    }
}

struct InterruptCase {
    uint8_t byte19;
    uint32_t iff;
};

TEST_F(SnaLoad, Bit2OfTheInterruptByteSetsBothFlipFlops) {
    const InterruptCase cases[] = {{0x04, 1}, {0x00, 0}, {0xFB, 0}, {0xFF, 1}};
    for (const InterruptCase& c : cases) {
        SCOPED_TRACE(int(c.byte19));
        ASSERT_EQ(load(sna_header(0x8000, c.byte19) + sna_memory({})), 1);
        EXPECT_EQ(spectrum.cpu.regs.iff1, c.iff);
        EXPECT_EQ(spectrum.cpu.regs.iff2, c.iff);
    }
}

TEST_F(SnaLoad, AllEightBitsOfRComeBackAndBorderIsBits0To2) {
    // At the PC popped from the stack: LD A,R.
    ASSERT_EQ(load(sna_header(0x8000, 0, 0x85, 2, 0xFA) +
                   sna_memory({{0x8000, 0x00}, {0x8001, 0x90}, {0x9000, 0xED}, {0x9001, 0x5F}})),
              1);
    EXPECT_EQ(spectrum.ula.border_colour, 0x02020202u);
    EXPECT_EQ(spectrum.cpu.regs.im, 2u);
    ASSERT_EQ(spectrum.cpu.regs.pc, 0x9000u);
    z80::instruction_step();
    EXPECT_EQ(spectrum.cpu.regs.af >> 8, 0x87u)
        << "bit 7 from the file; the counter moved on by the two fetches";
}

TEST_F(SnaLoad, ShortAndLongFiles) {
    // A memory image that ends early gets one 0xFF after its last byte; the rest stays zero.
    std::memset(spectrum.memory.ram, 0x66, sizeof spectrum.memory.ram);
    ASSERT_EQ(load(sna_header(0x4000) + bytes({0x01, 0x02})), 1);
    EXPECT_EQ(spectrum.memory.ram[0x4000], 0x01);
    EXPECT_EQ(spectrum.memory.ram[0x4001], 0x02);
    EXPECT_EQ(spectrum.memory.ram[0x4002], 0xFF);
    EXPECT_EQ(spectrum.memory.ram[0x4003], 0x00);
    EXPECT_EQ(spectrum.cpu.regs.pc, 0x0201u);

    // A header cut short is refused; the header alone loads.
    EXPECT_EQ(load(bytes({0x3F, 0x72, 0x62})), 0);
    EXPECT_STREQ(dos_last_error_text(), "shorter than its own 27-byte SNA snapshot header (3 bytes)");
    ASSERT_EQ(load(sna_header(0x4000)), 1);
    EXPECT_EQ(spectrum.cpu.regs.sp, 0x4002u);
}

// The 128K layout: banks 5, 2 and the paged one, the PC, the 0x7FFD byte, the TR-DOS flag and
// the other banks in ascending order; every bank and the paging come back, and the stack is left
// as it is. A paged bank 5 or 2 is stored twice, so six banks follow.
TEST_F(SnaLoad, The128KLayoutRestoresEveryBankAndThePaging) {
    auto bank_data = [](int bank) { return std::string(16384, static_cast<char>(0xA0 + bank)); };
    for (uint8_t latch : {0x13, 0x05, 0x02, 0x1F}) {
        SCOPED_TRACE(static_cast<int>(latch));
        const int paged = latch & 7;
        std::string file = sna_header(0x8000) + bank_data(5) + bank_data(2) + bank_data(paged) +
                           word(0x1234) + bytes({latch, 0x00});
        for (int bank = 0; bank < 8; ++bank)
            if (bank != 5 && bank != 2 && bank != paged) file += bank_data(bank);
        EXPECT_EQ(file.size(), paged == 5 || paged == 2 ? 147487u : 131103u);
        std::memset(spectrum.memory.ram, 0x66, sizeof spectrum.memory.ram);
        ASSERT_EQ(load(file), 1);
        EXPECT_EQ(spectrum.model, MODEL_128K);
        EXPECT_EQ(spectrum.cpu.regs.pc, 0x1234u);
        EXPECT_EQ(spectrum.cpu.regs.sp, 0x8000u);
        EXPECT_EQ(spectrum.cpu.regs.iy, 0x2010u);
        EXPECT_EQ(spectrum.memory.paging_ram_page, paged);
        EXPECT_EQ(spectrum.memory.paging_rom, (latch >> 4) & 1);
        EXPECT_EQ(spectrum.memory.paging_screen, (latch >> 3) & 1);
        for (int bank = 0; bank < 8; ++bank)
            EXPECT_EQ(bank_bytes_not(bank, static_cast<uint8_t>(0xA0 + bank)), 0) << "bank " << bank;
        // Cut short: refused, and the machine is left as it was.
        machine_reset(spectrum, MODEL_48K);
        EXPECT_EQ(load(file.substr(0, file.size() - 1)), 0);
        EXPECT_STREQ(dos_last_error_text(), "a 128K SNA snapshot cut short");
        EXPECT_EQ(spectrum.model, MODEL_48K);
    }
}

// Debian's snapconv as an oracle: the 128K SNA converted to a ".Z80" file by it loads into the
// same banks, paging and PC as the SNA itself, and its hardware code is read as the Pentagon.
TEST_F(SnaLoad, The128KLayoutAgreesWithSnapconv) {
    if (std::system("command -v snapconv >/dev/null 2>&1") != 0) GTEST_SKIP() << "snapconv not installed";
    std::string file = sna_header(0x8000);
    for (int bank : {5, 2, 6}) file += std::string(16384, static_cast<char>(0x30 + bank));
    file += word(0x2345) + bytes({0x16, 0x00});
    for (int bank : {0, 1, 3, 4, 7}) {
        std::string data(16384, static_cast<char>(0x30 + bank));
        data[100] = static_cast<char>(bank);  // not all one byte, so that blocks differ
        file += data;
    }
    write_file("snap/T.SNA", file);
    ASSERT_EQ(std::system("snapconv snap/T.SNA snap/T.Z80 >/dev/null 2>&1"), 0);
    ASSERT_EQ(snapshot_load(spectrum, "snap/T.SNA"), 1);
    std::vector<std::string> banks;
    for (int bank = 0; bank < 8; ++bank)
        banks.emplace_back(reinterpret_cast<const char*>(ram_bank(spectrum.memory, bank)), 16384);
    const uint32_t pc = spectrum.cpu.regs.pc, page = static_cast<uint32_t>(spectrum.memory.paging_ram_page);
    EXPECT_EQ(spectrum.model, MODEL_128K);
    ASSERT_EQ(snapshot_load(spectrum, "snap/T.Z80"), 1);
    // SNA names no machine: snapconv takes a 128K one for a Pentagon (hardware code 9).
    EXPECT_EQ(spectrum.model, MODEL_PENTAGON);
    EXPECT_EQ(spectrum.cpu.regs.pc, pc);
    EXPECT_EQ(static_cast<uint32_t>(spectrum.memory.paging_ram_page), page);
    for (int bank = 0; bank < 8; ++bank)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ram_bank(spectrum.memory, bank)), 16384),
                  banks[static_cast<size_t>(bank)])
            << "bank " << bank;
}

}  // namespace
