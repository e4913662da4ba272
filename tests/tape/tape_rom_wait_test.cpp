// Loading with the wait of the Sinclair ROM: its LD-BYTES spends about 50 frames without reading
// the port before it looks for the leader (the free ROM's byte 0x0573 holds 0x01 where the
// Sinclair ROM's holds 0x04, and is patched here). Blocks of a ".TAP" image and blocks built of a
// tone, sync pulses and pure data (TZX 0x12, 0x13, 0x14) load in FAST and SIGNAL mode on the 48K
// and the 128K; a loader in RAM that calls the ROM's edge routine and jumps into its byte loop
// loads by the signal, never by the trap.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/test_support.h"
#include "tests/tape/tape_test_support.h"

using namespace tape_test;

namespace {

constexpr size_t BANK = 16384;

// The Sinclair ROM's wait before the leader, in the free ROM set of the directory.
void patch_sinclair_wait(const RomWorkdir& dir) {
    for (const char* name : {"/rom.48", "/rom1.128"}) {
        std::string rom = read_file(dir.path() + name);
        ASSERT_EQ(rom.size(), 16384u);
        ASSERT_EQ(rom[0x0573], '\x01');
        rom[0x0573] = '\x04';
        write_file(dir.path() + name, rom);
    }
}

std::string pattern(int n, int mul, int add) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(i * mul + add));
    return s;
}

std::string code_header(uint16_t length, uint16_t start) {
    return bytes({0x03, 'C', 'O', 'D', 'E', ' ', ' ', ' ', ' ', ' ', ' ', length & 0xFF, length >> 8,
                  start & 0xFF, start >> 8, 0x00, 0x80});
}

// What a RAM dump holds from `address` in the 0x8000-0xBFFF page (bank 2).
std::string at(const std::string& dump, uint16_t address, size_t n) {
    if (dump.size() != 8 * BANK) return "no dump";
    return dump.substr(2 * BANK + (address - 0x8000u), n);
}

// A ".TAP" block played as a tone at the ROM's leader length, two sync pulses and pure data.
std::string tone_sync_data(const std::string& tap, uint16_t pause_ms) {
    const std::string data = tap.substr(2);
    const uint16_t pilot = static_cast<uint8_t>(data[0]) < 0x80 ? 8063 : 3223;
    return std::string(1, '\x12') + le(2168, 2) + le(pilot, 2) + std::string(1, '\x13') +
           std::string(1, '\x02') + le(667, 2) + le(735, 2) + std::string(1, '\x14') + le(855, 2) +
           le(1710, 2) + std::string(1, '\x08') + le(pause_ms, 2) +
           le(static_cast<uint32_t>(data.size()), 3) + data;
}

std::string run_and_dump(const RomWorkdir& dir, const std::string& args) {
    std::string err;
    EXPECT_EQ(run_headless(dir.path(), args + " --dump-ram ram.bin", nullptr, &err), 0) << err;
    return read_file(dir.path() + "/ram.bin");
}

TEST(TapeRomWait, TapAndToneSyncPureDataLoadInFastAndSignalModeOnBothModels) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    const std::string code = pattern(300, 41, 3);
    const std::string header = tap_block(0x00, code_header(300, 0x8000)), data = tap_block(0xFF, code);
    const struct {
        const char* name;
        std::string image;
    } tapes[] = {
        {"IN.TAP", header + data},
        {"IN.TZX", tzx(tone_sync_data(header, 1000) + tone_sync_data(data, 1000))},
    };
    for (const auto& tape : tapes)
        for (const char* model : {"48", "128"})
            for (const char* mode : {"fast", "signal"}) {
                SCOPED_TRACE(std::string(tape.name) + ", " + model + "K, " + mode);
                RomWorkdir dir;
                patch_sinclair_wait(dir);
                write_file(dir.path() + "/tape/" + tape.name, tape.image);
                const std::string dump = run_and_dump(
                    dir, std::string("--model ") + model + " --tape tape/" + tape.name + " --tape-mode " +
                             mode +
                             " --frames 1100 --keys 'wait:150 text:load ctrl+p wait:10 ctrl+p text:code "
                             "enter wait:900'");
                EXPECT_EQ(at(dump, 0x8000, code.size()), code);
            }
}

// A loader in RAM that does LD-BYTES' work up to the sync with calls of the ROM's edge routines
// (LD-EDGE-2 at 0x05E3, LD-EDGE-1 at 0x05E7), then jumps into the ROM's byte loop (LD-MARKER at
// 0x05C8), which returns to the loader's own routine with the carry telling success: it stores
// 0x5A at 0x8F00 then (0xEE when loading failed). It loads LENGTH bytes of flag 0xFF to 0x9000.
std::string rom_loop_loader(uint16_t length) {
    return bytes({
        0xF3,                                    // 8000 di
        0xDD, 0x21,          0x00,        0x90,  // 8001 ld ix,0x9000
        0x11, length & 0xFF, length >> 8,        // 8005 ld de,length
        0x3E, 0xFF,                              // 8008 ld a,0xff       the flag wanted
        0x37,                                    // 800A scf             LOAD
        0x14,                                    // 800B inc d           NZ: the flag byte comes first
        0x08,                                    // 800C ex af,af'
        0x15,                                    // 800D dec d
        0x21, 0x3F,          0x80,               // 800E ld hl,done
        0xE5,                                    // 8011 push hl
        0xDB, 0xFE,                              // 8012 in a,(0xfe)
        0x1F,                                    // 8014 rra
        0xE6, 0x20,                              // 8015 and 0x20
        0xF6, 0x02,                              // 8017 or 2
        0x4F,                                    // 8019 ld c,a
        0x26, 0x00,                              // 801A lead: ld h,0
        0x06, 0x9C,                              // 801C lp: ld b,0x9c
        0xCD, 0xE3,          0x05,               // 801E call LD-EDGE-2
        0x30, 0xF7,                              // 8021 jr nc,lead
        0x3E, 0xC6,                              // 8023 ld a,0xc6
        0xB8,                                    // 8025 cp b
        0x30, 0xF2,                              // 8026 jr nc,lead      too short for the leader
        0x24,                                    // 8028 inc h
        0x20, 0xF1,                              // 8029 jr nz,lp        256 leader pulses
        0x06, 0xC9,                              // 802B sy: ld b,0xc9
        0xCD, 0xE7,          0x05,               // 802D call LD-EDGE-1
        0x30, 0xE8,                              // 8030 jr nc,lead
        0x78,                                    // 8032 ld a,b
        0xFE, 0xD4,                              // 8033 cp 0xd4
        0x30, 0xF4,                              // 8035 jr nc,sy        still the leader
        0xCD, 0xE7,          0x05,               // 8037 call LD-EDGE-1  the sync's second edge
        0x30, 0xDE,                              // 803A jr nc,lead
        0xC3, 0x4B,          0x80,               // 803C jp bits
        0x3E, 0x5A,                              // 803F done: ld a,0x5a
        0x38, 0x02,                              // 8041 jr c,store
        0x3E, 0xEE,                              // 8043 ld a,0xee
        0x32, 0x00,          0x8F,               // 8045 store: ld (0x8f00),a
        0xFB,                                    // 8048 ei
        0xC9,                                    // 8049 ret
        0x00,                                    // 804A
        0x79,                                    // 804B bits: ld a,c
        0xEE, 0x03,                              // 804C xor 3
        0x4F,                                    // 804E ld c,a
        0x26, 0x00,                              // 804F ld h,0
        0x06, 0xB0,                              // 8051 ld b,0xb0
        0xC3, 0xC8,          0x05,               // 8053 jp LD-MARKER
    });
}

// 10 LOAD "" CODE : RANDOMIZE USR 32768
const std::string basic_loader = bytes({0x00, 0x0A, 19,  0x00, 0xEF, '"',  '"',  0xAF, ':',  0xF9, 0xC0, '3',
                                        '2',  '7',  '6', '8',  0x0E, 0x00, 0x00, 0x00, 0x80, 0x00, 0x0D});

// The BASIC loader, the loader in RAM and the game, as one ".TAP" image.
std::string rom_loop_tape(const std::string& loader, const std::string& game) {
    std::string header = program_header("LOADER", static_cast<uint16_t>(basic_loader.size()));
    header[13] = 10;  // autostart line
    header[14] = 0;
    return tap_block(0x00, header) + tap_block(0xFF, basic_loader) +
           tap_block(0x00, code_header(static_cast<uint16_t>(loader.size()), 0x8000)) +
           tap_block(0xFF, loader) + tap_block(0xFF, game);
}

TEST(TapeRomWait, ALoaderJumpingIntoTheRomsByteLoopLoadsBySignalInEveryMode) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    const std::string game = pattern(500, 29, 5);
    const std::string loader = rom_loop_loader(static_cast<uint16_t>(game.size()));
    const std::string image = rom_loop_tape(loader, game);
    for (const char* mode : {"fast", "slow", "signal"}) {
        SCOPED_TRACE(mode);
        RomWorkdir dir;
        patch_sinclair_wait(dir);
        write_file(dir.path() + "/tape/GAME.TAP", image);
        const std::string dump =
            run_and_dump(dir, std::string("--model 48 --tape tape/GAME.TAP --tape-mode ") + mode +
                                  " --frames 1500 --keys 'wait:150 text:load ctrl+p wait:10 "
                                  "ctrl+p enter wait:1300'");
        EXPECT_EQ(at(dump, 0x8000, loader.size()), loader) << "the loader, through the ROM";
        EXPECT_EQ(at(dump, 0x8F00, 1), std::string(1, '\x5A')) << "the ROM's byte loop found the checksum";
        EXPECT_EQ(at(dump, 0x9000, game.size()), game);
    }
}

// The loader above, its registers kept at 0x8F10 (SP, HL, BC, DE, IX, AF, R) when the ROM's byte
// loop returns, so that a load can be compared with another one whole. `done` becomes `keep`.
std::string rom_loop_loader_keeping_registers(uint16_t length) {
    std::string loader = rom_loop_loader(length);
    loader[0x0F] = 0x56;                                                   // ld hl,keep (0x8056)
    return loader + keep_registers_at_8f10() + bytes({0xC3, 0x3F, 0x80});  // 8073 jp done
}

// With accelerated loading (the default) the loader's time between its reads of the port is taken
// back, the ROM's delay loops and its work between edges as well as its sampling loop, so 2,000
// bytes at the ROM's speed are in by a frame count at which the real-time load is far from done
// (about 240 frames in FAST mode and 295 in SLOW against 880 and 935). What the loader computed is
// the same: on the Pentagon, which has no contention, to the last register it kept; on the 48K,
// whose port reads are contended in the screen's lines, the bytes (its edge counts may differ by
// one, as they do for a load started at another moment).
TEST(TapeRomWait, ARomStyleLoaderAcceleratedLoadsTheSameInFewerFrames) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    const std::string game = pattern(2000, 29, 5);
    const std::string loader = rom_loop_loader_keeping_registers(static_cast<uint16_t>(game.size()));
    ASSERT_EQ(loader.size(), 0x76u);
    const std::string image = rom_loop_tape(loader, game);
    constexpr int ACCELERATED_BY = 400, REAL_TIME_BY = 1050;
    for (const char* model : {"pentagon", "48"})
        for (const char* mode : {"fast", "slow"}) {
            SCOPED_TRACE(std::string(model) + ", " + mode);
            const std::array<std::string, 3> dump = accelerated_and_real_time_dumps(
                "GAME.TAP", image, std::string("--model ") + model + " --tape-mode " + mode, ACCELERATED_BY,
                REAL_TIME_BY);
            EXPECT_EQ(at(dump[0], 0x8F00, 1), "\x5A") << "accelerated: loaded";
            EXPECT_EQ(at(dump[1], 0x8F00, 1), std::string(1, '\0')) << "real time: not yet";
            EXPECT_EQ(at(dump[2], 0x8F00, 1), "\x5A") << "real time: loaded later";
            EXPECT_EQ(at(dump[0], 0x9000, game.size()), game);
            EXPECT_EQ(at(dump[2], 0x9000, game.size()), game);
            if (std::string(model) == "pentagon") {
                EXPECT_EQ(at(dump[0], 0x8000, 0x4000), at(dump[2], 0x8000, 0x4000))
                    << "the loader, its registers and the game, as in real time";
            }
        }
}

}  // namespace
