// Loading through the tape signal, typed into BASIC in the headless runner: a ".TAP" image played
// in SIGNAL mode loads what FAST mode loads, and a TZX with a BASIC loader, a machine-code loader
// of its own timings and a turbo block loads in all three modes on the 48K and the 128K, and with
// accelerated loading in fewer frames, to the same bytes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "tests/support/test_support.h"
#include "tests/tape/tape_test_support.h"

using namespace tape_test;

namespace {

constexpr size_t BANK = 16384;

std::string pattern(int n, int mul, int add) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(i * mul + add));
    return s;
}

// A header of type 3 (bytes) for `length` bytes at `start`.
std::string code_header(const char* name, uint16_t length, uint16_t start) {
    std::string h(1, '\x03');
    std::string padded(name);
    padded.resize(10, ' ');
    h += padded;
    h += bytes({length & 0xFF, length >> 8, start & 0xFF, start >> 8, 0x00, 0x80});
    return h;
}

// What a RAM dump (eight banks in bank order) holds from `address` in the 0x8000-0xBFFF page.
std::string at(const std::string& dump, uint16_t address, size_t n) {
    if (dump.size() != 8 * BANK) return "no dump";
    return dump.substr(2 * BANK + (address - 0x8000u), n);
}

TEST(TapeSignalEndToEnd, TapInSignalModeLoadsWhatFastModeLoads) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    const std::string code = pattern(300, 37, 11);
    const std::string tape = tap_block(0x00, code_header("BYTES", 300, 0x8000)) + tap_block(0xFF, code);
    for (const char* model : {"48", "128"}) {
        std::string loaded[2];
        for (int signal = 0; signal < 2; ++signal) {
            SCOPED_TRACE(std::string(model) + "K, " + (signal ? "signal" : "fast"));
            RomWorkdir dir;
            write_file(dir.path() + "/tape/IN.TAP", tape);
            const std::string args =
                std::string("--model ") + model + " --tape tape/IN.TAP --tape-mode " +
                (signal ? "signal" : "fast") +
                " --frames 900 --dump-ram ram.bin --keys 'wait:150 text:load ctrl+p wait:10 "
                "ctrl+p text:code enter wait:700'";
            std::string err;
            ASSERT_EQ(run_headless(dir.path(), args, nullptr, &err), 0) << err;
            loaded[signal] = at(read_file(dir.path() + "/ram.bin"), 0x8000, 300);
            EXPECT_EQ(loaded[signal], code);
        }
        EXPECT_EQ(loaded[1], loaded[0]);
    }
}

TEST(TapeSignalEndToEnd, ABasicProgramOnATapLoadsInSignalModeAndRuns) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    // 10 BORDER 1: BORDER 2: GO TO 10, autostarting at line 10: the border is blue or red once it
    // runs. Its tape ends on a pulse of the low level, which only the pause after it closes.
    const std::string line =
        bytes({0xE7, 0x31, 0x0E, 0x00, 0x00, 0x01, 0x00, 0x00, 0x3A, 0xE7, 0x32, 0x0E, 0x00, 0x00,
               0x02, 0x00, 0x00, 0x3A, 0xEC, 0x31, 0x30, 0x0E, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x0D});
    const std::string program = bytes({0x00, 0x0A, static_cast<int>(line.size()), 0x00}) + line;
    std::string header = program_header("loop", static_cast<uint16_t>(program.size()));
    header[13] = 10;  // autostart line
    header[14] = 0;
    RomWorkdir dir;
    write_file(dir.path() + "/tape/LOOP.TAP", tap_block(0x00, header) + tap_block(0xFF, program));
    std::string out, err;
    ASSERT_EQ(run_headless(dir.path(), "--model 48 --frames 1500 --tape-mode signal --regs tape/LOOP.TAP",
                           &out, &err),
              0)
        << err;
    const bool running =
        out.find("\"border\": 1") != std::string::npos || out.find("\"border\": 2") != std::string::npos;
    EXPECT_TRUE(running) << out;
}

// The root mean square of a 16-bit WAV's samples after its 44-byte header (0 when there are none).
double wav_rms(const std::string& wav) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 44; i + 1 < wav.size(); i += 2, ++n) {
        const double v =
            static_cast<int16_t>(static_cast<uint8_t>(wav[i]) | static_cast<uint8_t>(wav[i + 1]) << 8);
        sum += v * v;
    }
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

TEST(TapeSignalEndToEnd, TheSignalIsHeardOnTheExactSoundDevice) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    // While the ROM waits for the header the program makes no sound of its own: what is heard in
    // SIGNAL mode is the tape.
    double rms[2];
    for (int signal = 0; signal < 2; ++signal) {
        SCOPED_TRACE(signal ? "signal" : "fast");
        RomWorkdir dir;
        write_file(dir.path() + "/tape/IN.TAP", tap_block(0x00, code_header("BYTES", 300, 0x8000)));
        const std::string args =
            std::string("--model 48 --sound-device 7 --tape tape/IN.TAP --tape-mode ") +
            (signal ? "signal" : "fast") +
            " --frames 300 --wav out.wav --keys 'wait:150 text:load ctrl+p wait:10 ctrl+p "
            "text:code enter wait:140'";
        std::string err;
        ASSERT_EQ(run_headless(dir.path(), args, nullptr, &err), 0) << err;
        rms[signal] = wav_rms(read_file(dir.path() + "/out.wav"));
    }
    EXPECT_GT(rms[1], 100.0) << "the leader's tone";
    EXPECT_GT(rms[1], 10 * rms[0]);
}

// A loader of its own, in the manner of the ROM's: edges found by sampling EAR in a counted
// loop, a leader of 256 long pulses, a short sync pulse, then bits measured over their two
// pulses. It loads LENGTH bytes after a flag byte to 0x9000 and leaves 0x5A at 0x8F00 when the
// checksum matched (0xEE when loading failed). Its counts suit pulses of about half the ROM's
// lengths, so neither the ROM's loader nor a trap could read the block.
constexpr uint16_t LOADER_AT = 0x8000;
constexpr uint16_t DEST = 0x9000;
constexpr uint16_t STATUS = 0x8F00;
constexpr int PILOT_MIN = 28;  // edge counts: a leader pulse counts 34-39
constexpr int SYNC_MAX = 14;   // a sync pulse about 8
constexpr int THRESHOLD = 28;  // two pulses of a 0 bit count 14-19, of a 1 bit 34-42

std::string custom_loader(uint16_t length) {
    return bytes({
        0xF3,                                         // 8000 di
        0xDD, 0x21,          DEST & 0xFF, DEST >> 8,  // 8001 ld ix,DEST
        0x11, length & 0xFF, length >> 8,             // 8005 ld de,length
        0xDB, 0xFE,                                   // 8008 in a,(0xfe)
        0x4F,                                         // 800A ld c,a          c: the last level, in bit 6
        0x26, 0x00,                                   // 800B leader: ld h,0
        0x06, 0x00,                                   // 800D lp: ld b,0
        0xCD, 0x71,          0x80,                    // 800F call edge
        0x30, 0xF7,                                   // 8012 jr nc,leader
        0x78,                                         // 8014 ld a,b
        0xFE, PILOT_MIN,                              // 8015 cp PILOT_MIN
        0x38, 0xF2,                                   // 8017 jr c,leader     too short for the leader
        0x24,                                         // 8019 inc h
        0x20, 0xF1,                                   // 801A jr nz,lp        256 leader pulses in a row
        0x06, 0x00,                                   // 801C sy: ld b,0
        0xCD, 0x71,          0x80,                    // 801E call edge
        0x30, 0xE8,                                   // 8021 jr nc,leader
        0x78,                                         // 8023 ld a,b
        0xFE, SYNC_MAX,                               // 8024 cp SYNC_MAX
        0x30, 0xF4,                                   // 8026 jr nc,sy        still the leader
        0x06, 0x00,                                   // 8028 ld b,0
        0xCD, 0x71,          0x80,                    // 802A call edge       the sync's second pulse
        0x30, 0xDC,                                   // 802D jr nc,leader
        0xCD, 0x5B,          0x80,                    // 802F call rdbyte     the flag
        0x30, 0x23,                                   // 8032 jr nc,fail
        0x65,                                         // 8034 ld h,l          the checksum so far
        0xCD, 0x5B,          0x80,                    // 8035 loop: call rdbyte
        0x30, 0x1D,                                   // 8038 jr nc,fail
        0xDD, 0x75,          0x00,                    // 803A ld (ix+0),l
        0xDD, 0x23,                                   // 803D inc ix
        0x7C,                                         // 803F ld a,h
        0xAD,                                         // 8040 xor l
        0x67,                                         // 8041 ld h,a
        0x1B,                                         // 8042 dec de
        0x7A,                                         // 8043 ld a,d
        0xB3,                                         // 8044 or e
        0x20, 0xEE,                                   // 8045 jr nz,loop
        0xCD, 0x5B,          0x80,                    // 8047 call rdbyte     the checksum
        0x30, 0x0B,                                   // 804A jr nc,fail
        0x7C,                                         // 804C ld a,h
        0xAD,                                         // 804D xor l
        0x20, 0x07,                                   // 804E jr nz,fail
        0x3E, 0x5A,                                   // 8050 ld a,0x5a
        0x32, STATUS & 0xFF, STATUS >> 8,             // 8052 store: ld (STATUS),a
        0xFB,                                         // 8055 ei
        0xC9,                                         // 8056 ret
        0x3E, 0xEE,                                   // 8057 fail: ld a,0xee
        0x18, 0xF7,                                   // 8059 jr store
        0x2E, 0x01,                 // 805B rdbyte: ld l,1   a marker bit that leaves after 8 bits
        0x06, 0x00,                 // 805D rb: ld b,0
        0xCD, 0x71,          0x80,  // 805F call edge
        0xD0,                       // 8062 ret nc
        0xCD, 0x71,          0x80,  // 8063 call edge
        0xD0,                       // 8066 ret nc
        0x78,                       // 8067 ld a,b
        0xFE, THRESHOLD,            // 8068 cp THRESHOLD
        0x3F,                       // 806A ccf             carry: a 1 bit
        0xCB, 0x15,                 // 806B rl l
        0x30, 0xEE,                 // 806D jr nc,rb
        0x37,                       // 806F scf
        0xC9,                       // 8070 ret
        0x3E, 0x01,                 // 8071 edge: ld a,1
        0x3D,                       // 8073 dec a
        0x20, 0xFD,                 // 8074 jr nz,8073
        0xA7,                       // 8076 and a           no edge yet: carry clear
        0x04,                       // 8077 es: inc b
        0xC8,                       // 8078 ret z           B ran out: no edge
        0xDB, 0xFE,                 // 8079 in a,(0xfe)
        0xA9,                       // 807B xor c
        0xE6, 0x40,                 // 807C and 0x40
        0x28, 0xF7,                 // 807E jr z,es
        0x79,                       // 8080 ld a,c
        0x2F,                       // 8081 cpl
        0x4F,                       // 8082 ld c,a
        0x37,                       // 8083 scf
        0xC9,                       // 8084 ret
    });
}

// 10 LOAD "" CODE : RANDOMIZE USR 32768
const std::string basic_loader = bytes({0x00, 0x0A, 19,  0x00, 0xEF, '"',  '"',  0xAF, ':',  0xF9, 0xC0, '3',
                                        '2',  '7',  '6', '8',  0x0E, 0x00, 0x00, 0x00, 0x80, 0x00, 0x0D});

// A program header that starts the program at line 10.
std::string autostart_header(const char* name, uint16_t length) {
    std::string h = program_header(name, length);
    h[13] = 10;
    h[14] = 0;
    return h;
}

// A BASIC loader that loads the machine-code loader and runs it, then the game as a turbo block.
std::string game_tape(const std::string& loader, const std::string& game) {
    const TurboTimings turbo{1800, 450, 500, 500, 1000, 1600};
    return tzx(
        tzx_standard(tap_block(0x00, autostart_header("LOADER", static_cast<uint16_t>(basic_loader.size()))),
                     500) +
        tzx_standard(tap_block(0xFF, basic_loader), 500) +
        tzx_standard(tap_block(0x00, code_header("TURBO", static_cast<uint16_t>(loader.size()), LOADER_AT)),
                     500) +
        tzx_standard(tap_block(0xFF, loader), 200) +
        tzx_turbo(turbo, with_flag_and_checksum(0xFF, game), 1000));
}

TEST(TapeSignalEndToEnd, TzxWithBasicLoaderCustomLoaderAndTurboBlockLoadsInEveryModeAndModel) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    const std::string game = pattern(700, 53, 7);
    const std::string loader = custom_loader(static_cast<uint16_t>(game.size()));
    ASSERT_EQ(loader.size(), 0x85u);
    const std::string image = game_tape(loader, game);
    for (const char* model : {"48", "128"}) {
        for (const char* mode : {"fast", "slow", "signal"}) {
            SCOPED_TRACE(std::string(model) + "K, " + mode);
            RomWorkdir dir;
            write_file(dir.path() + "/tape/GAME.TZX", image);
            const std::string args =
                std::string("--model ") + model + " --tape tape/GAME.TZX --tape-mode " + mode +
                " --frames 1300 --dump-ram ram.bin --keys 'wait:150 text:load ctrl+p wait:10 "
                "ctrl+p enter wait:1100'";
            std::string err;
            ASSERT_EQ(run_headless(dir.path(), args, nullptr, &err), 0) << err;
            const std::string dump = read_file(dir.path() + "/ram.bin");
            EXPECT_EQ(at(dump, LOADER_AT, loader.size()), loader) << "the loader, through the ROM";
            EXPECT_EQ(at(dump, STATUS, 1), std::string(1, '\x5A')) << "the loader's checksum matched";
            EXPECT_EQ(at(dump, DEST, game.size()), game) << "the game, through the loader";
        }
    }
}

// The loader above, its registers kept at 0x8F10 once it has loaded (SP, HL, BC, DE, IX, AF, R), so
// that a load can be compared with another one whole.
std::string loader_keeping_registers(uint16_t length) {
    const std::string loader = custom_loader(length);
    return loader.substr(0, 0x52) + bytes({0xCD, 0x85, 0x80}) + loader.substr(0x55) +  // store: call keep
           bytes({0x32, STATUS & 0xFF, STATUS >> 8}) +                  // 8085 keep: ld (STATUS),a
           keep_registers_at_8f10() + bytes({0x2A, 0x12, 0x8F, 0xC9});  // ld hl,(0x8f12), ret
}

// The loader's time between its reads of the port is taken back with accelerated loading (the
// default), its edge loop's rounds and its work between edges, so the game is in by a frame count
// at which the real-time load is far from done. What the loader computed is the same: on the
// Pentagon, which has no contention, to the last register it kept; on the 48K, whose port reads are
// contended in the screen's lines, the bytes (its edge counts may differ by one or two, as they do
// for a load started at another moment).
TEST(TapeSignalEndToEnd, AnEdgeLoopLoaderAcceleratedLoadsTheSameInFewerFrames) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    const std::string game = pattern(700, 53, 7);
    const std::string loader = loader_keeping_registers(static_cast<uint16_t>(game.size()));
    const std::string image = game_tape(loader, game);
    // In FAST mode the ROM's blocks load at once; the turbo block then takes about 185 frames in real
    // time, 31 accelerated.
    constexpr int ACCELERATED_BY = 260, REAL_TIME_BY = 450;
    for (const char* model : {"pentagon", "48"}) {
        SCOPED_TRACE(model);
        const std::array<std::string, 3> dump = accelerated_and_real_time_dumps(
            "GAME.TZX", image, std::string("--model ") + model, ACCELERATED_BY, REAL_TIME_BY);
        EXPECT_EQ(at(dump[0], STATUS, 1), "\x5A") << "accelerated: loaded";
        EXPECT_EQ(at(dump[1], STATUS, 1), std::string(1, '\0')) << "real time: not yet";
        EXPECT_EQ(at(dump[2], STATUS, 1), "\x5A") << "real time: loaded later";
        EXPECT_EQ(at(dump[0], DEST, game.size()), game);
        EXPECT_EQ(at(dump[2], DEST, game.size()), game);
        if (std::string(model) == "pentagon") {
            EXPECT_EQ(at(dump[0], LOADER_AT, 0x4000), at(dump[2], LOADER_AT, 0x4000))
                << "the loader, its registers and the game, as in real time";
        }
    }
}

}  // namespace
