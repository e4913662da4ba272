// SZX snapshots and SCR screens: saving and loading back, the F4 name choosing the format, and
// files that lie.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "machine/beam.h"
#include "machine/joystick.h"
#include "machine/ports.h"
#include "pc/dos_file.h"
#include "snapshot/snapshot.h"
#include "sound/ay.h"
#include "tape/tape.h"
#include "tape/tape_deck.h"
#include "tests/snapshot/snapshot_test_support.h"

using namespace snapshot_test;
namespace fs = std::filesystem;

namespace {

class Szx : public SnapshotTest {};

// What the runner's register line does not show: MEMPTR, the halted state and the AY.
TEST_F(Szx, SavedStateLoadsBackWhole) {
    for (int model : {MODEL_48K, MODEL_128K, MODEL_PENTAGON}) {
        SCOPED_TRACE(model);
        machine_reset(spectrum, model);
        for (int bank = 0; bank < 8; ++bank)
            for (uint32_t k = 0; k < 16384; ++k)
                ram_bank(spectrum.memory, bank)[k] = static_cast<uint8_t>(k * 7 + bank * 13 + (k >> 9));
        if (model != MODEL_48K) port_out(spectrum, 0x7FFD, 0x1B);
        port_out(spectrum, 0x00FE, 0x05);
        const uint8_t ay[16] = {1, 2, 3, 4, 5, 6, 7, 0x38, 9, 10, 11, 12, 13, 14, 15, 16};
        ay_restore(spectrum.ay, ay, 9);
        Z80Regs saved{};
        saved.af = 0xA1F1, saved.bc = 0xB1C1, saved.de = 0xD1E1, saved.hl = 0x6171, saved.ix = 0x4030;
        saved.iy = 0x2010, saved.pc = 0x9876, saved.sp = 0xF234, saved.af_alt = 0xA2F3, saved.bc_alt = 0xB2C2;
        saved.de_alt = 0xD2E2, saved.hl_alt = 0x6272, saved.iff1 = 1, saved.im = 2, saved.i = 0x3F;
        saved.r = 0x05, saved.r_bit7 = 0x80, saved.halted = 1, saved.memptr = 0x5A5B;
        z80_set_regs(spectrum, saved);
        spectrum.cpu.tstates = 12345;
        frontend.settings.joystick_interface = model == MODEL_128K ? JOYSTICK_CURSOR : JOYSTICK_SINCLAIR;
        std::vector<std::string> memory;
        for (int bank = 0; bank < 8; ++bank)
            memory.emplace_back(reinterpret_cast<const char*>(ram_bank(spectrum.memory, bank)), 16384);
        ASSERT_EQ(szx_save_file(spectrum, "snap/W.SZX"), 1);

        machine_reset(spectrum, model == MODEL_48K ? MODEL_128K : MODEL_48K);
        std::memset(spectrum.memory.ram, 0, sizeof spectrum.memory.ram);
        frontend.settings.joystick_interface = JOYSTICK_KEMPSTON;
        ASSERT_EQ(snapshot_load(spectrum, "snap/W.SZX"), 1) << dos_last_error_text();
        EXPECT_EQ(spectrum.model, model);
        for (int bank = 0; bank < 8; ++bank) {
            if (model == MODEL_48K && bank != 0 && bank != 2 && bank != 5) continue;
            EXPECT_TRUE(std::string(reinterpret_cast<const char*>(ram_bank(spectrum.memory, bank)), 16384) ==
                        memory[static_cast<size_t>(bank)])
                << "bank " << bank;
        }
        EXPECT_EQ(spectrum.cpu.regs.pc, 0x9876u);
        EXPECT_EQ(spectrum.cpu.regs.memptr, 0x5A5Bu);
        EXPECT_EQ(spectrum.cpu.regs.halted, 1u);
        EXPECT_EQ((spectrum.cpu.regs.r & 0x7F) | (spectrum.cpu.regs.r_bit7 & 0x80), 0x85u);
        EXPECT_EQ(spectrum.cpu.regs.af_alt, 0xA2F3u);
        EXPECT_EQ(spectrum.cpu.regs.im, 2u);
        EXPECT_EQ(spectrum.cpu.tstates, 12345) << "the frame clock";
        EXPECT_EQ(frontend.settings.joystick_interface,
                  model == MODEL_128K ? JOYSTICK_CURSOR : JOYSTICK_SINCLAIR);
        EXPECT_EQ(spectrum.ula.border_colour, 0x05050505u);
        if (model == MODEL_48K) continue;
        EXPECT_EQ(spectrum.memory.paging_ram_page, 3);
        EXPECT_EQ(spectrum.memory.paging_rom, 1);
        EXPECT_EQ(spectrum.memory.paging_screen, 1);
        EXPECT_EQ(spectrum.ay.selected, 9);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(spectrum.ay.regs[k], ay[k]) << "R" << k;
    }
}

std::string le32(uint32_t v) { return word(v & 0xFFFF) + word(v >> 16); }

// The registers of a Z80R block: PC 0x8000, IM 1, IFF1 as given, then the frame clock and the flags.
std::string z80r_at(bool iff1, uint32_t cycles, int flags) {
    std::string r(37, '\x00');
    r[20] = '\x00', r[21] = '\xF0';  // SP 0xF000
    r[22] = '\x00', r[23] = '\x80';  // PC
    r[26] = r[27] = iff1 ? '\x01' : '\x00';
    r[28] = '\x01';
    const std::string c = le32(cycles);
    r.replace(29, 4, c);
    r[34] = static_cast<char>(flags);
    return std::string("Z80R") + le32(37) + r;
}
std::string block(const char* id, const std::string& data) {
    return std::string(id, 4) + le32(static_cast<uint32_t>(data.size())) + data;
}
std::string z80r() { return block("Z80R", std::string(37, '\x01')); }
std::string header(int machine) { return std::string("ZXST") + bytes({1, 4, machine, 0}); }
std::string deflated(const std::string& data) {
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(data.size())));
    uLongf n = static_cast<uLongf>(out.size());
    compress2(out.data(), &n, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
              9);
    return std::string(reinterpret_cast<const char*>(out.data()), n);
}
std::string ramp(int flags, int page, const std::string& data) {
    return block("RAMP", word(static_cast<uint32_t>(flags)) + bytes({page}) + data);
}

// The frame clock comes back. A clock at or past the frame's end (as the peers save at the end of a
// recorded frame) is a frame whose interrupt is due: taken at once where IFF1 allows, else held
// into the next frame's start. Just after an EI the interrupt waits one instruction.
TEST_F(Szx, FrameClockAndADueInterruptComeBack) {
    struct Case {
        bool iff1;
        uint32_t cycles;
        int flags;
        int32_t tstates;  // after the load
        uint32_t pc;
        bool held;
    };
    const Case cases[] = {
        {true, 1000, 0, 1000, 0x8000, false},
        {true, 69888 + 9, 0, 9 + 13, 0x38, false},  // taken: the acknowledge's 13 T-states
        {false, 69888 + 9, 0, 9, 0x8000, true},
        {true, 69888 + 9, 1, 9, 0x8000, true},  // straight after an EI
        {true, 20, 1, 20, 0x8000, true},
        {true, 0xFFFFFFFF, 0, 69887, 0x8000, true},  // clipped into the frame, past the line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cycles);
        frontend.settings.joystick_interface = JOYSTICK_CURSOR;
        machine_reset(spectrum, MODEL_48K);
        const std::string file = header(1) + z80r_at(c.iff1, c.cycles, c.flags);
        ASSERT_EQ(szx_load(spectrum, std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size())),
                  1);
        EXPECT_EQ(spectrum.cpu.tstates, c.tstates);
        EXPECT_EQ(spectrum.cpu.regs.pc, c.pc);
        EXPECT_EQ(spectrum.beam.held_request != INT_NONE, c.held);
        EXPECT_EQ(frontend.settings.joystick_interface, JOYSTICK_CURSOR)
            << "no joystick block: the setting stays";
    }
    // A joystick that is none of ours (Fuller) leaves the setting; the JOY block comes before KEYB.
    for (const auto& [joy, keyb, expected] :
         {std::tuple{1, 0, JOYSTICK_CURSOR}, {8, 0, JOYSTICK_NONE}, {-1, 0, JOYSTICK_KEMPSTON}}) {
        frontend.settings.joystick_interface = JOYSTICK_CURSOR;
        std::string file = header(1) + z80r_at(false, 0, 0) + block("KEYB", le32(0) + bytes({keyb}));
        if (joy >= 0) file += block("JOY\0", le32(0) + bytes({joy, 8}));
        ASSERT_EQ(szx_load(spectrum, std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size())),
                  1);
        EXPECT_EQ(frontend.settings.joystick_interface, expected) << joy;
    }
    frontend.settings.joystick_interface = JOYSTICK_KEMPSTON;
}

// The tape comes back at the block it stood at: a file by its path, and an image carried in the
// snapshot; a path that names nothing leaves the tape as it is.
TEST_F(Szx, TapeComesBackAtItsBlock) {
    // Three blocks of .TAP: length, flag, data, checksum.
    const std::string tap =
        word(3) + bytes({0xFF, 1, 1}) + word(3) + bytes({0xFF, 2, 2}) + word(3) + bytes({0xFF, 3, 3});
    write_file(dir_.path() + "/tape/T.TAP", tap);
    ASSERT_EQ(tape_choose_file(spectrum, "tape/T.TAP"), 1);
    ASSERT_EQ(tape_move_to_block(spectrum, 2), 1);
    ASSERT_EQ(szx_save_file(spectrum, "snap/T.SZX"), 1);
    tape_close();
    frontend.settings.tape_file_name[0] = 0;
    spectrum.tape_deck.current = 0;
    ASSERT_EQ(snapshot_load(spectrum, "snap/T.SZX"), 1) << dos_last_error_text();
    EXPECT_STREQ(frontend.settings.tape_file_name, "tape/T.TAP");
    EXPECT_EQ(spectrum.tape_deck.current, 2u);

    // Carried in the snapshot, stored: at block 1.
    std::string tape_block = word(1) + word(1) + le32(static_cast<uint32_t>(tap.size())) + le32(0) + "tap" +
                             std::string(13, '\0') + tap;
    const std::string carried = header(1) + z80r_at(false, 0, 0) + block("TAPE", tape_block);
    tape_close();
    ASSERT_EQ(szx_load(spectrum, std::span(reinterpret_cast<const uint8_t*>(carried.data()), carried.size())),
              1);
    EXPECT_NE(tape_file, nullptr);
    EXPECT_EQ(spectrum.tape_deck.current, 1u);
    // The carried tape is no file: the file chosen before is not named as the tape any more, so a
    // snapshot saved now does not send the next load to T.TAP's block 1.
    EXPECT_STREQ(frontend.settings.tape_file_name, "");
    ASSERT_EQ(szx_save_file(spectrum, "snap/C.SZX"), 1);
    EXPECT_EQ(read_file(dir_.path() + "/snap/C.SZX").find("T.TAP"), std::string::npos);

    // A path to nothing: the snapshot loads, the tape stays.
    tape_block = word(0) + word(0) + le32(0) + le32(10) + std::string(16, '\0') + "tape/NO.TAP" + bytes({0});
    const std::string missing = header(1) + z80r_at(false, 0, 0) + block("TAPE", tape_block);
    ASSERT_EQ(szx_load(spectrum, std::span(reinterpret_cast<const uint8_t*>(missing.data()), missing.size())),
              1);
    EXPECT_EQ(spectrum.tape_deck.current, 1u);
    tape_close();
}

// A file with unknown blocks between ours loads; each lie is refused and the machine is kept.
TEST_F(Szx, BadFilesAreRefusedAndChangeNothing) {
    const std::string page(16384, '\x42');
    ASSERT_EQ(szx_load(spectrum, std::span(reinterpret_cast<const uint8_t*>(""), 0)), 0);
    const std::string good = header(2) + block("CRTR", std::string(36, 'x')) + block("XYZW", "skipped") +
                             z80r() + ramp(1, 5, deflated(page)) + ramp(0, 7, page);
    const struct {
        const char* name;
        std::string file;
        const char* text;
    } cases[] = {
        {"good", good, ""},
        {"no signature", "ZXSU" + good.substr(4), "not an SZX snapshot: its signature is missing"},
        {"a .Z80 header", std::string(40, '\0'), "not an SZX snapshot: its signature is missing"},
        {"header cut", "ZXST\x01", "an SZX snapshot header cut short"},
        {"version 2", std::string("ZXST") + bytes({2, 0, 2, 0}) + z80r(), "an SZX snapshot of version 2.0"},
        {"a +2", header(3) + z80r(),
         "an SZX snapshot of a Spectrum +2 (machine 3), which QORVAN does not emulate"},
        {"a Scorpion", header(10) + z80r(), "an SZX snapshot of a Scorpion ZS-256 (machine 10)"},
        {"lying length", header(2) + z80r() + "RAMP" + le32(0xFFFFFFF0u) + "abc",
         "block RAMP at byte 53 claims"},
        {"block header cut", header(2) + z80r() + "RAM", "a block header cut short at byte 53"},
        {"short Z80R", header(2) + block("Z80R", std::string(20, '\0')),
         "block Z80R of 20 bytes, shorter than its 29"},
        {"short AY", header(2) + z80r() + block("AY\0\0", "ab"),
         "block AY?? of 2 bytes, shorter than its 18"},
        {"no Z80R", header(2) + ramp(0, 0, page), "an SZX snapshot without its Z80R register block"},
        {"zlib bomb", header(2) + z80r() + ramp(1, 0, deflated(std::string(1 << 22, '\0'))),
         "RAM page 0 does not expand to 16384 bytes"},
        {"page short of 16 KB", header(2) + z80r() + ramp(1, 0, deflated(std::string(100, '\0'))),
         "RAM page 0 does not expand to 16384 bytes"},
        {"broken zlib", header(2) + z80r() + ramp(1, 0, "\x78\x9C garbage"), "RAM page 0 does not expand"},
        {"stored page short", header(2) + z80r() + ramp(0, 1, "abc"), "RAM page 1 of 3 bytes, not 16384"},
        {"page 8 of a 128K", header(2) + z80r() + ramp(0, 8, page),
         "RAM page 8, which this machine does not have"},
        {"page 1 of a 48K", header(1) + z80r() + ramp(0, 1, page),
         "RAM page 1, which this machine does not have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine_reset(spectrum, MODEL_PENTAGON);
        spectrum.memory.ram[0x8000] = 0x17;
        spectrum.cpu.regs.pc = 0x1234;
        spectrum.ula.border_colour = 0x03030303;
        const bool ok = *c.text == 0;
        EXPECT_EQ(
            szx_load(spectrum, std::span(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size())),
            ok ? 1 : 0);
        if (ok) {
            EXPECT_EQ(spectrum.model, MODEL_128K);
            EXPECT_EQ(bank_bytes_not(5, 0x42), 0);
            EXPECT_EQ(bank_bytes_not(7, 0x42), 0);
            EXPECT_EQ(spectrum.cpu.regs.pc, 0x0101u);
            continue;
        }
        EXPECT_EQ(std::string(dos_last_error_text()).rfind(c.text, 0), 0u) << dos_last_error_text();
        EXPECT_EQ(spectrum.model, MODEL_PENTAGON);
        EXPECT_EQ(spectrum.memory.ram[0x8000], 0x17);
        EXPECT_EQ(spectrum.cpu.regs.pc, 0x1234u);
        EXPECT_EQ(spectrum.ula.border_colour, 0x03030303u);
    }
}

// A screen goes into the screen shown and comes out of it; a file of another size is refused.
TEST_F(Szx, ScreenLoadsIntoTheShownScreenAndSaves) {
    std::string screen(SCR_BYTES, '\0');
    for (size_t k = 0; k < screen.size(); ++k) screen[k] = static_cast<char>(k * 5 + (k >> 8));
    write_file("snap/P.SCR", screen);
    write_file("snap/LONG.scr", screen + "x");
    machine_reset(spectrum, MODEL_128K);
    port_out(spectrum, 0x7FFD, 0x08);  // the shadow screen, bank 7, is shown
    spectrum.cpu.regs.pc = 0x1234;
    ASSERT_EQ(snapshot_load(spectrum, "snap/P.SCR"), 1) << dos_last_error_text();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ram_bank(spectrum.memory, 7)), SCR_BYTES), screen);
    EXPECT_EQ(bank_bytes_not(5, 0), 0) << "the hidden screen is left alone";
    EXPECT_EQ(spectrum.cpu.regs.pc, 0x1234u);
    EXPECT_EQ(snapshot_load(spectrum, "snap/LONG.scr"), 0);
    EXPECT_STREQ(dos_last_error_text(), "not a screen: 6913 bytes, where a .SCR screen has 6912");
    EXPECT_EQ(scr_load(spectrum, std::span(reinterpret_cast<const uint8_t*>(screen.data()), 100)), 0);

    // F4 with a name ending in .SCR saves the screen, in .SZX an SZX snapshot, else a .Z80.
    host.type("p i c period s c r enter");
    save_snapshot(spectrum);
    EXPECT_EQ(read_file("snap/PIC.SCR"), screen);
    host.type("backspace backspace backspace s z x enter");
    save_snapshot(spectrum);
    EXPECT_EQ(read_file("snap/PIC.SZX").substr(0, 4), "ZXST");
    host.type("backspace backspace backspace backspace enter");
    save_snapshot(spectrum);
    EXPECT_TRUE(fs::is_regular_file("snap/PIC.Z80"));
}

}  // namespace
