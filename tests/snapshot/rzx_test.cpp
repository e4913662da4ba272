// RZX input recordings: the reader's view of good files and its refusals of bad ones (which change
// nothing), and a program of our own recorded while its inputs steer it, then played back: the same
// RAM and registers at the end, whatever the keys do meanwhile; a program that reads more or fewer
// ports than recorded loses sync once, with the frame named, and playback stops.
#include "snapshot/rzx.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/fetch_watch.h"
#include "core/z80.h"
#include "machine/input_log.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "pc/dos_file.h"
#include "pc/pc.h"
#include "snapshot/rzx_session.h"
#include "snapshot/snapshot.h"
#include "tape/tape.h"
#include "tests/core/core_test_util.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/test_host.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put_dword(Bytes& v, uint32_t w) {
    for (int k = 0; k < 4; ++k) v.push_back(static_cast<uint8_t>(w >> (8 * k)));
}

Bytes block(uint8_t id, const Bytes& body) {
    Bytes v = {id};
    put_dword(v, static_cast<uint32_t>(body.size() + 5));
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes v;
    for (const Bytes& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

const Bytes HEADER = {'R', 'Z', 'X', '!', 0, 13, 0, 0, 0, 0};

Bytes snapshot_block(const Bytes& data, uint32_t flags = 0, uint32_t claimed = 0xFFFFFFFF) {
    Bytes body;
    put_dword(body, flags);
    for (const uint8_t c : {'s', 'z', 'x', '\0'}) body.push_back(c);
    put_dword(body, claimed == 0xFFFFFFFF ? static_cast<uint32_t>(data.size()) : claimed);
    body.insert(body.end(), data.begin(), data.end());
    return block(0x30, body);
}

Bytes input_block(uint32_t frames, const Bytes& data, uint32_t flags = 0) {
    Bytes body;
    put_dword(body, frames);
    body.push_back(0);
    put_dword(body, 0);
    put_dword(body, flags);
    body.insert(body.end(), data.begin(), data.end());
    return block(0x80, body);
}

Bytes zlib(const Bytes& plain) {
    uLongf n = compressBound(static_cast<uLong>(plain.size()));
    Bytes out(n);
    compress2(out.data(), &n, plain.data(), static_cast<uLong>(plain.size()), 9);
    out.resize(n);
    return out;
}

// Frames as the file holds them: fetches, reads, values.
const Bytes TWO_FRAMES = {100, 0, 2, 0, 0x11, 0x22, 50, 0, 0xFF, 0xFF};

TEST(RzxReader, ReadsFramesRepeatsSegmentsAndACutLastBlock) {
    const Bytes snap = {'Z', 'X', 'S', 'T'};
    RzxRecording r;
    const Bytes file =
        cat({HEADER, block(0x10, Bytes(24, 'Q')), block(0x20, Bytes(8, 0)), snapshot_block(snap),
             input_block(2, TWO_FRAMES), input_block(1, zlib({7, 0, 0xFF, 0xFF}), 2),
             snapshot_block(zlib(snap), 2, 4), input_block(1, {9, 0, 1, 0, 0x33})});
    ASSERT_EQ(rzx_parse(file, r), "");
    EXPECT_EQ(r.creator, std::string(20, 'Q'));
    ASSERT_EQ(r.segments.size(), 2u);
    EXPECT_EQ(r.frame_count, 4u);
    EXPECT_FALSE(r.cut_short);
    const RzxSegment& s = r.segments[0];
    EXPECT_EQ(s.extension, "szx");
    EXPECT_EQ(s.snapshot, snap);
    ASSERT_EQ(s.frames.size(), 3u);
    EXPECT_EQ(s.frames[0].fetches, 100);
    EXPECT_EQ(s.frames[1].fetches, 50);
    // The repeats take the values of the frame before, in the next block too.
    for (const RzxFrame& f : s.frames) {
        ASSERT_EQ(f.count, 2u);
        EXPECT_EQ(s.inputs[f.first], 0x11);
        EXPECT_EQ(s.inputs[f.first + 1], 0x22);
    }
    EXPECT_EQ(r.segments[1].snapshot, snap) << "a compressed snapshot expands";
    EXPECT_EQ(r.segments[1].inputs, Bytes{0x33});

    // A writer stopped within its last block: the blocks before it are read.
    Bytes cut = cat({HEADER, snapshot_block(snap), input_block(2, TWO_FRAMES), input_block(2, TWO_FRAMES)});
    cut.resize(cut.size() - 3);
    ASSERT_EQ(rzx_parse(cut, r), "");
    EXPECT_TRUE(r.cut_short);
    EXPECT_EQ(r.frame_count, 2u);

    // What QORVAN writes reads back as it was, repeats and all.
    const std::vector<RzxFrame> frames = {{10, 0, 2}, {20, 2, 2}, {30, 4, 0}};
    const Bytes values = {1, 2, 1, 2};
    const Bytes written = cat({rzx_start_bytes(snap, "szx"), rzx_input_block(frames, values, 123)});
    ASSERT_EQ(rzx_parse(written, r), "");
    ASSERT_EQ(r.segments.size(), 1u);
    ASSERT_EQ(r.segments[0].frames.size(), 3u);
    EXPECT_EQ(r.creator, "QORVAN");
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(r.segments[0].frames[k].fetches, frames[k].fetches);
        EXPECT_EQ(r.segments[0].frames[k].count, frames[k].count);
    }
    EXPECT_EQ(r.segments[0].inputs, (Bytes{1, 2})) << "the second frame is a repeat";
}

TEST(RzxReader, BadFilesAreRefusedWithTheReason) {
    const Bytes snap = {'Z', 'X', 'S', 'T'};
    Bytes long_creator = block(0x10, Bytes(1, 0));
    Bytes short_length = cat({HEADER, snapshot_block(snap)});
    short_length[11] = 3;  // the snapshot block claims 3 bytes
    struct Case {
        const char* what;
        Bytes file;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", {}, "no \"RZX!\" signature"},
        {"version 1", {'R', 'Z', 'X', '!', 1, 0, 0, 0, 0, 0}, "RZX version 1.0"},
        {"no snapshot", HEADER, "no snapshot to start from"},
        {"length under the header", short_length, "less than its own header"},
        {"short creator", cat({HEADER, long_creator}), "too short for a creator"},
        {"external snapshot", cat({HEADER, snapshot_block(snap, 1)}), "outside the recording"},
        {"huge snapshot", cat({HEADER, snapshot_block(snap, 0, 100u << 20)}), "more than"},
        {"snapshot length lies", cat({HEADER, snapshot_block(snap, 0, 5)}), "where it holds 4"},
        {"snapshot bomb", cat({HEADER, snapshot_block(zlib(Bytes(65536, 0)), 2, 1000)}), "does not expand"},
        {"input first", cat({HEADER, input_block(1, {1, 0, 0, 0})}), "before any snapshot"},
        {"absurd frame count", cat({HEADER, snapshot_block(snap), input_block(0xFFFFFFFF, {})}),
         "more than a recording may hold"},
        {"reads past the block", cat({HEADER, snapshot_block(snap), input_block(1, {1, 0, 5, 0, 1})}),
         "claims 5 port reads where the block holds 1"},
        {"fewer frames than claimed", cat({HEADER, snapshot_block(snap), input_block(3, TWO_FRAMES)}),
         "ends in frame 3 of the 3"},
        {"bytes after the frames", cat({HEADER, snapshot_block(snap), input_block(1, TWO_FRAMES)}),
         "bytes after the last of its 1 frames"},
        {"encrypted", cat({HEADER, snapshot_block(snap), input_block(1, {1, 0, 0, 0}, 1)}), "encrypted"},
        {"frames bomb", cat({HEADER, snapshot_block(snap), input_block(1, zlib(Bytes(1u << 20, 0)), 2)}),
         "do not expand"},
        {"broken stream", cat({HEADER, snapshot_block(snap), input_block(1, {0x78, 0x9C, 1, 2, 3}, 2)}),
         "do not expand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RzxRecording r;
        r.creator = "untouched";
        const std::string why = rzx_parse(c.file, r);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(r.creator, "untouched");
    }
}

// A program that waits for each frame's interrupt, reads the keyboard row of A to G, keeps each
// reading at 0x9000 on and counts at 0xA000 the frames in which A was down. The interrupt's
// handler in the ROM is EI; RET.
const std::initializer_list<uint8_t> steered_program = {
    0x21, 0x00, 0x90,  // LD HL,0x9000
    0xFB,              // loop: EI
    0x76,              // HALT
    0x01, 0xFE, 0xFD,  // LD BC,0xFDFE
    0xED, 0x78,        // IN A,(C)
    0x77,              // LD (HL),A
    0x23,              // INC HL
    0xE6, 0x01,        // AND 1
    0x20, 0x07,        // JR NZ,skip
    0x3A, 0x00, 0xA0,  // LD A,(0xA000)
    0x3C,              // INC A
    0x32, 0x00, 0xA0,  // LD (0xA000),A
    0x18, 0xEA,        // skip: JR loop
};
constexpr uint32_t IN_AT = 0x8008;  // the program's IN A,(C)
constexpr int FRAMES = 120;
constexpr uint8_t SCAN_A = 0x1E;

class RzxSession : public FreshMachineTest {
   protected:
    void SetUp() override {
        FreshMachineTest::SetUp();
        rom_saved[0] = memory_tables.rom48_image[0x38];
        rom_saved[1] = memory_tables.rom48_image[0x39];
        memory_tables.rom48_image[0x38] = 0xFB;  // EI
        memory_tables.rom48_image[0x39] = 0xC9;  // RET
        // One file per test: ctest runs the tests of this suite side by side.
        path = std::string(::testing::TempDir()) + "rzx_session_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".rzx";
    }
    void TearDown() override {
        rzx_stop();
        rzx_take_notice();
        memory_tables.rom48_image[0x38] = rom_saved[0];
        memory_tables.rom48_image[0x39] = rom_saved[1];
        std::remove(path.c_str());
        FreshMachineTest::TearDown();
    }
    // The program on a fresh 48K machine, from its start.
    static void start_program() {
        test_support::fresh_machine(MODEL_48K);
        core_test::poke(core_test::CODE, steered_program);
        spectrum.cpu.regs.pc = core_test::CODE;
        spectrum.cpu.regs.sp = 0xF000;
        spectrum.cpu.regs.im = 1;
    }
    // Records the program for FRAMES frames, A held down in every third; with reset_at, the machine
    // is reset there and the program started again (the recording goes on from a snapshot). The
    // file's bytes.
    Bytes record(int reset_at = -1) {
        start_program();
        EXPECT_EQ(rzx_record(spectrum, path.c_str()), 1) << dos_last_error_text();
        EXPECT_TRUE(rzx_recording());
        for (int f = 0; f < FRAMES; ++f) {
            if (f == reset_at) {
                start_program();
                spectrum.memory.ram[0xA000] = 100;
            }
            const_cast<uint8_t&>(key_state[SCAN_A]) = f % 3 == 0;
            rzx_run_frame(spectrum);
        }
        rzx_stop();
        EXPECT_EQ(rzx_take_notice(), "");
        const std::string text = read_file(path);
        return Bytes(text.begin(), text.end());
    }
    // Plays the file until it ends, every key of the Spectrum's held down meanwhile (the PC's from 1
    // to the space bar); the frames it ran.
    int play(const Bytes& file, void (*meddle)() = nullptr) {
        EXPECT_EQ(snapshot_load(spectrum, "game.rzx", file), 1) << dos_last_error_text();
        if (meddle) meddle();
        for (int code = 0x02; code <= 0x39; ++code) const_cast<uint8_t&>(key_state[code]) = 1;
        int frames = 0;
        while (rzx_playing() && frames < 2 * FRAMES) {
            if (frames == 5) {
                EXPECT_EQ(rzx_progress(), "PLAYBACK: FRAME 6 OF " + std::to_string(rzx_frames_total()));
            }
            rzx_run_frame(spectrum);
            ++frames;
        }
        std::memset(const_cast<uint8_t*>(key_state), 0, sizeof key_state);
        return frames;
    }
    uint8_t rom_saved[2] = {};
    std::string path;
};

TEST_F(RzxSession, RecordedRunPlaysBackToTheSameMachine) {
    const Bytes file = record();
    // The inputs steered the program: every third frame's reading has A down.
    EXPECT_EQ(spectrum.memory.ram[0xA000], FRAMES / 3);
    EXPECT_EQ(spectrum.memory.ram[0x9000] & 1, 0);
    EXPECT_EQ(spectrum.memory.ram[0x9001] & 1, 1);
    const std::vector<uint8_t> ram_live(spectrum.memory.ram, spectrum.memory.ram + 65536);
    const Z80Regs regs_live = spectrum.cpu.regs;

    RzxRecording r;
    ASSERT_EQ(rzx_parse(file, r), "");
    EXPECT_EQ(r.frame_count, static_cast<size_t>(FRAMES));
    EXPECT_EQ(r.segments[0].extension, "szx");

    EXPECT_EQ(play(file), FRAMES);
    EXPECT_EQ(rzx_take_notice(), "RZX playback finished (" + std::to_string(FRAMES) + " frames)");
    EXPECT_EQ(std::memcmp(spectrum.memory.ram, ram_live.data(), ram_live.size()), 0) << "RAM differs";
    for (auto [name, field] : {std::pair{"pc", &Z80Regs::pc},
                               {"sp", &Z80Regs::sp},
                               {"af", &Z80Regs::af},
                               {"bc", &Z80Regs::bc},
                               {"de", &Z80Regs::de},
                               {"hl", &Z80Regs::hl},
                               {"iff1", &Z80Regs::iff1},
                               {"halted", &Z80Regs::halted}})
        EXPECT_EQ(spectrum.cpu.regs.*field, regs_live.*field) << name;
    EXPECT_EQ(spectrum.cpu.regs.r & 0x7F, regs_live.r & 0x7F);
    EXPECT_TRUE(z80::fetch_watched(TAPE_LOAD_TRAP)) << "the tape's traps are back";
    EXPECT_EQ(input_log.mode, INPUT_LIVE);

    // Debian's rzxcheck reads the whole file (and finds no signature, as none is written).
    if (std::system("command -v rzxcheck >/dev/null 2>&1") == 0) {
        const std::string out = std::string(::testing::TempDir()) + "rzxcheck.txt";
        std::system(("rzxcheck '" + path + "' >'" + out + "' 2>&1").c_str());
        const std::string said = read_file(out);
        std::remove(out.c_str());
        EXPECT_NE(said.find("no key ID found"), std::string::npos) << said;
        EXPECT_EQ(said.find("error"), std::string::npos) << said;
    }
}

// A reset while recording goes into the file as a second snapshot, from which the recording goes
// on; it plays back to the same machine, from the start or from the second snapshot.
TEST_F(RzxSession, RecordingGoesOnFromASnapshotAfterAReset) {
    const Bytes file = record(60);
    EXPECT_GT(spectrum.memory.ram[0xA000], 100);
    const std::vector<uint8_t> ram_live(spectrum.memory.ram, spectrum.memory.ram + 65536);
    RzxRecording r;
    ASSERT_EQ(rzx_parse(file, r), "");
    ASSERT_EQ(r.segments.size(), 2u);
    EXPECT_EQ(r.segments[0].frames.size(), 60u);
    EXPECT_EQ(r.segments[1].frames.size(), static_cast<size_t>(FRAMES - 61))
        << "the reset's frame is left out";

    play(file);
    EXPECT_EQ(std::memcmp(spectrum.memory.ram, ram_live.data(), ram_live.size()), 0);
    rzx_take_notice();

    ASSERT_EQ(snapshot_load(spectrum, "game.rzx", file), 1);
    EXPECT_EQ(rzx_snapshot_count(), 2u);
    EXPECT_EQ(rzx_snapshot_first_frame(1), 60u);
    ASSERT_EQ(rzx_play_from_snapshot(spectrum, 1), 1);
    EXPECT_EQ(rzx_progress(), "PLAYBACK: FRAME 61 OF " + std::to_string(FRAMES - 1));
    for (int k = 0; k < FRAMES && rzx_playing(); ++k) rzx_run_frame(spectrum);
    EXPECT_EQ(std::memcmp(spectrum.memory.ram, ram_live.data(), ram_live.size()), 0);
}

TEST_F(RzxSession, ProgramThatReadsOtherwiseLosesSyncOnce) {
    const Bytes file = record();
    struct Case {
        const char* what;
        void (*meddle)();
        const char* notice;
    };
    const Case cases[] = {
        {"a second read",
         [] {
             core_test::poke(IN_AT + 2, {0xED, 0x78});
         },
         "RZX playback lost sync at frame 2: the program read more ports than recorded"},
        {"no read",
         [] {
             core_test::poke(IN_AT, {0x00, 0x00});
         },
         "RZX playback lost sync at frame 2: the program read fewer ports than recorded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first frame ends in the HALT, before the first read.
        EXPECT_EQ(play(file, c.meddle), 2);
        EXPECT_EQ(rzx_take_notice(), c.notice);
        EXPECT_EQ(rzx_take_notice(), "") << "told once";
        EXPECT_FALSE(rzx_playing());
        EXPECT_EQ(input_log.mode, INPUT_LIVE);
        run_frame();  // the machine runs on as it is
    }
}

// A recording that cannot be used leaves the machine as it was: the reader's refusal, and an
// embedded snapshot that its own reader refuses.
TEST_F(RzxSession, RefusedRecordingChangesNothing) {
    machine_reset(spectrum, MODEL_128K);
    spectrum.memory.ram[0x8000] = 0x5A;
    spectrum.cpu.regs.pc = 0x1234;
    const std::vector<uint8_t> before(spectrum.memory.ram, spectrum.memory.ram + 65536);
    const Bytes bad_snapshot =
        cat({HEADER, snapshot_block({'Z', 'X', 'S', 'T', 1, 4, 1, 0}), input_block(1, {1, 0, 0, 0})});
    for (const Bytes& file : {Bytes{'R', 'Z', 'X', '!'}, bad_snapshot}) {
        EXPECT_EQ(snapshot_load(spectrum, "bad.rzx", file), 0);
        EXPECT_EQ(dos_file_state.last_error, DOS_ERROR_UNUSABLE);
        EXPECT_FALSE(rzx_playing());
        EXPECT_EQ(std::memcmp(spectrum.memory.ram, before.data(), before.size()), 0);
        EXPECT_EQ(spectrum.cpu.regs.pc, 0x1234u);
        EXPECT_EQ(spectrum.model, MODEL_128K);
    }
}

}  // namespace
