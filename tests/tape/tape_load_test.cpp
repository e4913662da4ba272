// Loading ".TAP" blocks through the trap at the ROM loader's edge routine, fast and slow.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "pc/dos_file.h"
#include "pc/pc.h"
#include "tape/tape.h"
#include "tests/support/test_host.h"
#include "tests/support/test_support.h"
#include "tests/tape/tape_test_support.h"
#include "ui/dialogs.h"
#include "ui/tape_menu.h"

using namespace tape_test;

namespace {

// The loader's stack pointer when the trap is reached. EDGE_RETURN lies at this address and
// TAPE_RETURN two bytes above it. A fast load takes both off and ends with SP at STACK + 4; a slow
// call answers one edge, takes the first and ends at STACK + 2.
constexpr uint16_t STACK = 0xFF00;
constexpr uint16_t EDGE_RETURN = 0x056F;  // where LD-BYTES's first call of the edge routine returns
constexpr uint16_t TAPE_RETURN = 0x053F;  // the ROM's common return routine, under it
constexpr uint32_t AF_AT_TRAP = 0x1234;   // whatever the loader left in AF

// 17 bytes, the length the loader asks for in DE when it wants a header. With flag, checksum and
// length field the block takes 21 bytes in the file.
const std::string header_data = program_header("PROGRAM", 5);
const std::string data = "ABCDE";

// Works in a directory of its own and writes the test's image there as "tape/T.TAP", so the tape
// is opened by name as a user's choice would be. The tests then call the trap directly with
// registers made up by loader_regs(); no ROM code is run.
class TapeLoad : public FreshMachineTest {
   protected:
    TapeLoad() : FreshMachineTest(MODEL_48K) {}

    void use_tape(const std::string& image) {
        write_file("tape/T.TAP", image);
        // The ASSERT leaves this helper only, so a test goes on after a failure here and its own
        // checks on `tape_file` report it.
        ASSERT_EQ(tape_choose_file(spectrum, "tape/T.TAP"), 1);
    }

    // The registers as the ROM's loading routine leaves them at the edge routine.
    Z80Regs loader_regs(uint8_t wanted, bool load, uint16_t de, uint16_t ix) {
        Z80Regs r{};
        r.af = AF_AT_TRAP;
        r.af_alt = static_cast<uint32_t>(wanted << 8) | (load ? 0x01 : 0x00);
        // BC, DE and IX come back unchanged from a fast load, and the test compares them. A BC
        // other than zero makes a cleared register visible.
        r.bc = 0xB2CD;
        r.de = de;
        r.ix = ix;
        r.sp = STACK;
        r.pc = TAPE_LOAD_TRAP;
        push_words(STACK, {EDGE_RETURN, TAPE_RETURN});
        return r;
    }

    RomWorkdir dir_;
};

// Where the tape is after a fast load: a position in the file, or one of these.
constexpr long CLOSED = -1;  // end of tape reached: closed, "END OF TAPE"
constexpr long AT_END = -2;  // the file ended inside the block: left open at its end

// One fast load from memory and tape before to memory, carry and tape position after. For a
// VERIFY, `memory_before` is what the tape is compared with; for a LOAD it is empty and the memory
// is the zeros of a fresh machine.
struct FastCase {
    const char* what;
    std::string image;
    uint8_t wanted;
    bool load;  // LOAD, or VERIFY
    uint16_t de;
    std::string memory_before;  // at IX
    bool carry;
    std::string memory_after;  // at IX
    long position;
};

TEST_F(TapeLoad, FastModeLoadsOneBlockPerCall) {
    const std::string header = tap_block(0x00, header_data);
    const std::string block = tap_block(0xFF, data);
    const std::string damaged = tap_block(0xFF, data, 0x00);
    // 2 bytes of length, the flag, 5 of data and the checksum: 9. The tape must stand here after
    // the first block whether the loader took all of it, a part or none.
    const long after_block = static_cast<long>(block.size());
    // With DE at 8 and a block of 5 bytes, the checksum and the next block's length, 19 and 0, are
    // delivered as data; the carry is still set and the tape goes back to position 9. With the
    // file cut after "AB", one 0xFF is stored for the byte that is not there, and the load ends
    // without carry. After an empty block the flag is read from the next block's length, 7, which
    // is not 0xFF, and the tape stays at 2, so that the next block is not lost.
    const FastCase cases[] = {
        {"header wanted and found", header + block, 0x00, true, 17, "", true, header_data, 21},
        {"flag mismatch skips the block whole", block + header, 0x00, true, 17, "", false,
         std::string(17, '\0'), after_block},
        {"DE beyond the block reads on into the next", block + header, 0xFF, true, 8, "", true,
         data + bytes({xor_of(0xFF, data), 19, 0}), after_block},
        {"DE short of the block", block + header, 0xFF, true, 3, "", true, "ABC" + std::string(2, '\0'),
         after_block},
        {"damaged block is loaded but fails", damaged + header, 0xFF, true, 5, "", false, data, after_block},
        {"verify of equal memory", block + header, 0xFF, false, 5, data, true, data, after_block},
        {"verify of different memory writes nothing", block + header, 0xFF, false, 5, "ABXDE", false, "ABXDE",
         after_block},
        {"verify of a damaged block", damaged + header, 0xFF, false, 5, data, false, data, after_block},
        {"last block ends the tape", block, 0xFF, true, 5, "", true, data, CLOSED},
        {"file ends inside the data", bytes({0x20, 0, 0xFF, 'A', 'B'}), 0xFF, true, 5, "", false,
         "AB" + bytes({0xFF, 0, 0}), AT_END},
        {"file ends before the checksum", bytes({7, 0, 0xFF}) + data, 0xFF, true, 5, "", false, data, AT_END},
        {"file ends inside the length", bytes({7}), 0xFF, true, 0, "", false, "", AT_END},
        {"empty block: its flag is the next block's first byte", bytes({0, 0}) + block, 0xFF, true, 5, "",
         false, std::string(5, '\0'), 2},
    };
    for (const FastCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs zeroed memory, since the bytes that must stay unwritten are recognised
        // by being 0. The tape is chosen after that, on the new machine.
        test_support::fresh_machine(MODEL_48K);
        use_tape(c.image);
        std::memcpy(&spectrum.memory.ram[0x8000], c.memory_before.data(), c.memory_before.size());
        Z80Regs r = loader_regs(c.wanted, c.load, c.de, 0x8000);
        const Z80Regs before = r;

        tape_load_trap(spectrum, r);

        // The result lies in AF because the trap exchanges the pairs: A holds the wanted flag that
        // was in A', the flags other than carry come over unchanged, and AF' receives the loader's
        // AF. Carry alone tells success from failure.
        EXPECT_EQ(r.af & 0x01, c.carry ? 1u : 0u);
        EXPECT_EQ(r.af >> 8, c.wanted) << "AF and AF' are exchanged";
        EXPECT_EQ(r.af & 0xFE, before.af_alt & 0xFE);
        EXPECT_EQ(r.af_alt, AF_AT_TRAP);
        EXPECT_EQ(r.pc, TAPE_RETURN);
        EXPECT_EQ(r.sp, STACK + 4u);
        EXPECT_EQ(r.de, before.de);
        EXPECT_EQ(r.ix, before.ix);
        EXPECT_EQ(r.bc, before.bc);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(&spectrum.memory.ram[0x8000]), c.memory_after.size()),
            c.memory_after);
        // The byte just after the expected memory must still be 0, which catches a count that runs
        // one too far.
        EXPECT_EQ(spectrum.memory.ram[0x8000 + c.memory_after.size()], 0)
            << "nothing written beyond the bytes asked for";
        if (c.position == CLOSED) {
            EXPECT_EQ(tape_file, nullptr);
            EXPECT_STREQ(frontend.ui.message_text, "END OF TAPE");
            EXPECT_EQ(frontend.ui.message_colour, 10);
        } else if (c.position == AT_END) {
            ASSERT_NE(tape_file, nullptr);
            // The end-of-file mark tells this state from a tape that merely stands at its last
            // byte. The trap looks at it on the next call;
            // TrapDoesNothingWithoutTapeOrOutsideTheBasicRom covers that.
            EXPECT_TRUE(std::feof(tape_file));
            EXPECT_STREQ(frontend.ui.message_text, "PLAY >");
        } else {
            ASSERT_NE(tape_file, nullptr);
            EXPECT_EQ(std::ftell(tape_file), c.position);
            EXPECT_STREQ(frontend.ui.message_text, "PLAY >");
            EXPECT_EQ(frontend.ui.message_colour, 12);
            EXPECT_EQ(frontend.ui.message_frames, 10);
        }
    }
}

TEST_F(TapeLoad, FastModeAddressesWrapAndRomWritesAreLost) {
    use_tape(tap_block(0xFF, "WXYZ"));
    const uint8_t rom0 = memory_tables.rom_slot1[0], rom1 = memory_tables.rom_slot1[1];
    // Four bytes from 0xFFFE go to 0xFFFE, 0xFFFF, 0x0000 and 0x0001. The last two fall in the
    // ROM, where the write is dropped, yet the load counts as a success: carry depends on the tape
    // and not on what the memory kept.
    Z80Regs r = loader_regs(0xFF, true, 4, 0xFFFE);
    tape_load_trap(spectrum, r);
    EXPECT_EQ(r.af & 0x01, 1u);
    EXPECT_EQ(spectrum.memory.ram[0xFFFE], 'W');
    EXPECT_EQ(spectrum.memory.ram[0xFFFF], 'X');
    EXPECT_EQ(memory_tables.rom_slot1[0], rom0);
    EXPECT_EQ(memory_tables.rom_slot1[1], rom1);
    EXPECT_EQ(ram_bank(spectrum.memory, 3)[0], 0) << "the address after 0xFFFF is 0x0000, not the next bank";
    EXPECT_EQ(ram_bank(spectrum.memory, 3)[1], 0);
}

TEST_F(TapeLoad, ConsecutiveLoadsReadConsecutiveBlocksThenTheTapeEnds) {
    use_tape(tap_block(0x00, header_data) + tap_block(0xFF, data));
    Z80Regs r = loader_regs(0x00, true, 17, 0x8000);
    tape_load_trap(spectrum, r);
    ASSERT_NE(tape_file, nullptr);
    r = loader_regs(0xFF, true, 5, 0x9000);
    tape_load_trap(spectrum, r);
    EXPECT_EQ(r.af & 0x01, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&spectrum.memory.ram[0x9000]), 5), data);
    EXPECT_EQ(tape_file, nullptr);
    EXPECT_STREQ(frontend.ui.message_text, "END OF TAPE");

    // With the tape gone the edge routine runs as it would with no tape playing.
    r = loader_regs(0xFF, true, 5, 0x9000);
    // All registers are compared at once. If PC stays at the trap address and nothing is popped,
    // the ROM's edge routine runs on and waits for a signal as on a machine with no tape file.
    const Z80Regs before = r;
    tape_load_trap(spectrum, r);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

// `tape_at_end` has a meaning only with `tape_open`: the file is open but has been read past its
// end. With `basic_rom` false the machine is reset to the 128K, whose editor ROM is paged in at
// the start and has other code at the trap's address.
struct InactiveCase {
    const char* what;
    int mode;
    bool basic_rom;
    bool tape_at_end;
    bool tape_open;
};

TEST_F(TapeLoad, TrapDoesNothingWithoutTapeOrOutsideTheBasicRom) {
    const InactiveCase cases[] = {
        {"no tape, fast", 2, true, false, false},
        {"no tape, slow", 3, true, false, false},
        {"tape at its end, fast", 2, true, true, true},
        {"tape at its end, slow", 3, true, true, true},
        {"128K editor ROM paged in, fast", 2, false, false, true},
        {"128K editor ROM paged in, slow", 3, false, false, true},
    };
    for (const InactiveCase& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::fresh_machine(MODEL_48K);
        if (!c.basic_rom) machine_reset(spectrum, MODEL_128K);
        if (c.tape_open) {
            use_tape(c.tape_at_end ? bytes({7}) : tap_block(0xFF, data));
            if (c.tape_at_end) {
                // The image is a single byte, half of a length field. One load runs into the end
                // of the file there, which leaves the file open with its end mark set.
                Z80Regs drain = loader_regs(0xFF, true, 0, 0x8000);
                tape_load_trap(spectrum, drain);
                ASSERT_TRUE(tape_file && std::feof(tape_file));
            }
        }
        ASSERT_EQ(spectrum.memory.paging_rom, c.basic_rom ? 1 : 0);
        frontend.settings.tape_load_mode = c.mode;
        // Position, registers, the 64K of memory and the slow loader's edge count are all noted
        // before the call, since a trap that returned with the right registers could still have
        // taken a byte from the tape.
        const long position = tape_file ? std::ftell(tape_file) : 0;
        Z80Regs r = loader_regs(0xFF, true, 5, 0x8000);
        const std::vector<uint8_t> memory(spectrum.memory.ram, spectrum.memory.ram + 0x10000);
        const Z80Regs before = r;
        const int edges = spectrum.tape.edge_count;

        tape_load_trap(spectrum, r);

        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
        EXPECT_EQ(std::vector<uint8_t>(spectrum.memory.ram, spectrum.memory.ram + 0x10000), memory);
        EXPECT_EQ(spectrum.tape.edge_count, edges);
        if (tape_file) {
            EXPECT_EQ(std::ftell(tape_file), position);
        }
    }
}

// One call of the edge routine in slow mode: checks the return and gives B.
uint8_t slow_call() {
    Z80Regs r{};
    // The flags go in as 0xC6, with several bits set and carry clear. Getting 0x01 back shows that
    // carry was set and the others were cleared, not just left alone.
    r.af = 0xFFC6;
    // B is the loader's measure of the pulse. The trap answers a long pulse by raising it to 0xFF
    // and a short one by leaving the 0xB2 as it was, so the returned B is the whole answer.
    r.bc = 0xB200;
    r.sp = STACK;
    r.pc = TAPE_LOAD_TRAP;
    push_words(STACK, {EDGE_RETURN, TAPE_RETURN});
    tape_load_trap(spectrum, r);
    EXPECT_EQ(r.af & 0xFF, 0x01u) << "an edge found, every other flag clear";
    EXPECT_EQ(r.pc, EDGE_RETURN);
    EXPECT_EQ(r.sp, STACK + 2u);
    return static_cast<uint8_t>(r.bc >> 8);
}

// Runs one block's calls of the edge routine and gives the bytes the pulses stand for.
struct SlowBlock {
    int leader_long = 0;  // leader calls answered with a long pulse
    int sync_short = 0;   // sync calls with B left alone
    std::string received;
};

SlowBlock receive_slow_block(size_t bytes_expected) {
    SlowBlock got;
    // The order of calls is fixed: 520 for the leader, 2 for sync, then 16 for each byte, two
    // edges per bit. A block with 3 bytes after its length takes 522 + 48 = 570 calls.
    for (int i = 0; i < 520; ++i) got.leader_long += slow_call() == 0xFF;
    for (int i = 0; i < 2; ++i) got.sync_short += slow_call() == 0xB2;
    for (size_t i = 0; i < bytes_expected; ++i) {
        int byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            // The first edge of a pair carries the bit, the highest first, so the byte is built by
            // shifting left. The second is short whatever the bit is.
            byte = (byte << 1) | (slow_call() == 0xFF ? 1 : 0);
            EXPECT_EQ(slow_call(), 0xB2) << "the second edge of a bit is left short";
        }
        got.received.push_back(static_cast<char>(byte));
    }
    return got;
}

struct SlowCase {
    const char* what;
    std::string block;  // the whole block, length field included
};

TEST_F(TapeLoad, SlowModeSendsLeaderSyncAndEveryBitOfTheBlock) {
    // The sizes cover the borders of the byte count. A block of one byte has no checksum to end
    // on, and an empty block has to go from the sync straight to the next leader without sending a
    // bit.
    const SlowCase cases[] = {
        {"block of 19 starting with 0xA5", tap_block(0xA5, header_data)},
        {"block of flag and checksum only", tap_block(0xFF, "")},
        {"block of one byte (no checksum)", bytes({1, 0, 0x5A})},
        {"empty block", bytes({0, 0})},
    };
    for (const SlowCase& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::fresh_machine(MODEL_48K);
        frontend.settings.tape_load_mode = 3;
        // Another block follows so that the tape does not end, and the call after the block can be
        // seen to begin a new leader.
        use_tape(c.block + tap_block(0x00, "next"));
        spectrum.ula.border_colour = 0x05050505;
        const SlowBlock got = receive_slow_block(c.block.size() - 2);
        EXPECT_EQ(got.leader_long, 520);
        EXPECT_EQ(got.sync_short, 2);
        EXPECT_EQ(got.received, c.block.substr(2));
        EXPECT_EQ(spectrum.tape.edge_count, 0) << "the block is done: the next call starts a leader";
        EXPECT_STREQ(frontend.ui.message_text, "");
        // Set to a value other than 0 again, because the block's own edges have been changing the
        // border. The first leader edge must bring it to 0.
        spectrum.ula.border_colour = 0x05050505;
        EXPECT_EQ(slow_call(), 0xFF);
        EXPECT_EQ(spectrum.tape.edge_count, 1);
        EXPECT_EQ(spectrum.ula.border_colour, 0u);
        EXPECT_STREQ(frontend.ui.message_text, "PLAY >\nSEARCHING...");
        EXPECT_EQ(frontend.ui.message_colour, 12);
    }
}

TEST_F(TapeLoad, SlowModeByteA5IsLongShortLongShortShortLongShortLong) {
    frontend.settings.tape_load_mode = 3;
    // Two bytes follow the length, flag and checksum. While the flag is being sent one byte is
    // left, hence the "1" in the status line.
    use_tape(tap_block(0xA5, ""));
    for (int i = 0; i < 522; ++i) slow_call();
    std::vector<int> first_edges;
    for (int i = 0; i < 8; ++i) {
        first_edges.push_back(slow_call() == 0xFF);
        slow_call();
    }
    EXPECT_EQ(first_edges, (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1}));
    EXPECT_STREQ(frontend.ui.message_text, "PLAY >\nLOADING : 1");
    EXPECT_EQ(frontend.ui.message_colour, 12);
}

// The status line has to come back in two situations: when its time has almost run out and when
// another message has taken its place. The calls are counted exactly, because the number shown
// changes with the first edge of each byte.
TEST_F(TapeLoad, SlowModeShowsItsStatusLineAgainAfterAnotherMessageAtEveryEdge) {
    frontend.settings.tape_load_mode = 3;
    use_tape(tap_block(0xA5, std::string(300, 'x')));
    for (int i = 0; i < 3; ++i) slow_call();
    frontend.ui.message_frames = 1;
    slow_call();
    EXPECT_STREQ(frontend.ui.message_text, "PLAY >\nSEARCHING...");
    EXPECT_EQ(frontend.ui.message_frames, 100) << "each edge renews the line";
    show_message("SNAPSHOT SAVED", 10);
    slow_call();
    EXPECT_STREQ(frontend.ui.message_text, "PLAY >\nSEARCHING...");
    EXPECT_EQ(frontend.ui.message_colour, 12);
    // Five leader calls have been made by now, so these finish the leader and the sync. The block
    // has 302 bytes, flag and checksum included, and the first edge of the flag takes one off:
    // 301.
    for (int i = 0; i < 522 - 5; ++i) slow_call();
    slow_call();  // the first bit of the flag: the length's 302 bytes, one taken
    EXPECT_STREQ(frontend.ui.message_text, "PLAY >\nLOADING : 301");
    // 15 calls complete the flag and 16 send one data byte. The number falls when a byte begins,
    // so it reads 300 until the next byte's first edge makes it 299.
    for (int i = 0; i < 15 + 16; ++i) slow_call();  // the flag's other bits and a data byte
    EXPECT_STREQ(frontend.ui.message_text, "PLAY >\nLOADING : 300");
    show_message("PLAY >\nLOADING : 3000", 12);  // a line that only starts like the right one
    slow_call();
    slow_call();
    EXPECT_STREQ(frontend.ui.message_text, "PLAY >\nLOADING : 299");
    EXPECT_EQ(frontend.ui.message_frames, 100);
}

TEST_F(TapeLoad, SlowModeEndsTheTapeAtTheNextSync) {
    frontend.settings.tape_load_mode = 3;
    use_tape(tap_block(0xFF, ""));
    receive_slow_block(2);
    // After the block the slow loader sends another full leader before it looks at the file. It
    // reads the next length at the first sync call, and the tape is closed there. A fast load
    // closes it together with the last block.
    for (int i = 0; i < 520; ++i) slow_call();
    ASSERT_NE(tape_file, nullptr);
    slow_call();
    EXPECT_EQ(tape_file, nullptr);
    EXPECT_STREQ(frontend.ui.message_text, "END OF TAPE");
    EXPECT_EQ(frontend.ui.message_colour, 10);
}

TEST_F(TapeLoad, NewTapeDuringTheLastByteStartsCleanly) {
    // The rewind comes while the last byte of the block is being sent: the count of bytes left is
    // then 0, which must not be taken as the end of the new tape's first block.
    frontend.settings.tape_load_mode = 3;
    const std::string block = tap_block(0xFF, "Q");
    use_tape(block);
    // The block has 3 bytes after its length. These calls send the leader, the sync, the flag and
    // "Q", and 3 of the 16 edges of the checksum, so no byte is left to fetch while bits are still
    // to be sent.
    for (int i = 0; i < 522 + 2 * 16 + 3; ++i) slow_call();
    tape_rewind(spectrum);
    EXPECT_STREQ(frontend.ui.message_text, "REWIND <<");
    const SlowBlock got = receive_slow_block(block.size() - 2);
    EXPECT_EQ(got.leader_long, 520);
    EXPECT_EQ(got.received, block.substr(2));
}

TEST_F(TapeLoad, RewindReopensTheChosenTape) {
    tape_rewind(spectrum);
    EXPECT_EQ(tape_file, nullptr);
    EXPECT_STREQ(frontend.ui.message_text, "NO TAPE FILE");
    EXPECT_EQ(frontend.ui.message_colour, 10);

    use_tape(tap_block(0xFF, data));
    Z80Regs r = loader_regs(0xFF, true, 5, 0x8000);
    tape_load_trap(spectrum, r);
    ASSERT_EQ(tape_file, nullptr) << "the one block ends the tape";
    // The tape was closed at its end, but the name stays in the settings, and rewinding opens the
    // file by that name again.
    tape_rewind(spectrum);
    ASSERT_NE(tape_file, nullptr);
    EXPECT_EQ(std::ftell(tape_file), 0);
    EXPECT_STREQ(frontend.ui.message_text, "REWIND <<");
    EXPECT_EQ(frontend.ui.message_colour, 12);
    r = loader_regs(0xFF, true, 5, 0x9000);
    tape_load_trap(spectrum, r);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&spectrum.memory.ram[0x9000]), 5), data);

    // With the file removed the name leads nowhere, so rewinding must leave no tape open and say
    // so, as it does when none was chosen.
    std::filesystem::remove("tape/T.TAP");
    tape_rewind(spectrum);
    EXPECT_EQ(tape_file, nullptr);
    EXPECT_STREQ(frontend.ui.message_text, "NO TAPE FILE");
}

TEST_F(TapeLoad, ChoosingAFileRefusesWhatCannotBeATape) {
    use_tape(tap_block(0xFF, data));
    struct Case {
        const char* what;
        std::string path;
        int result;
        // True if the path given is stored as the tape's name, which happens even when the file
        // cannot be opened; the old tape is closed then. False if the path does not fit the
        // buffer: name and open tape both stay as they were.
        bool name_kept;
    };
    std::filesystem::create_directory("tape/DIR.TAP");
    const Case cases[] = {
        {"missing file", "tape/NONE.TAP", 0, true},
        {"a directory", "tape/DIR.TAP", 0, true},
        {"path longer than the name buffer", "tape/" + std::string(300, 'A') + ".TAP", 0, false},
        {"an ordinary file", "tape/T.TAP", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(tape_choose_file(spectrum, "tape/T.TAP"), 1);
        // The pointer itself is compared later. It shows that the old file was left open, not
        // closed and opened once more.
        FILE* const old = tape_file;
        EXPECT_EQ(tape_choose_file(spectrum, c.path.c_str()), c.result);
        if (c.name_kept) {
            EXPECT_EQ(std::string(frontend.settings.tape_file_name), c.path);
            EXPECT_EQ(tape_file != nullptr, c.result == 1);
        } else {
            EXPECT_STREQ(frontend.settings.tape_file_name, "tape/T.TAP")
                << "an over-long path changes nothing";
            EXPECT_EQ(tape_file, old);
        }
    }
}

TEST_F(TapeLoad, ChoosingAFileResetsTheSlowLoader) {
    frontend.settings.tape_load_mode = 3;
    use_tape(tap_block(0xFF, data));
    // 522 calls pass the leader and the sync, and 8 more send four bits of the flag. Choosing the
    // tape again must put both the edge count and the bit mask back, or the new block would start
    // in the middle of a byte.
    for (int i = 0; i < 530; ++i) slow_call();
    ASSERT_EQ(tape_choose_file(spectrum, "tape/T.TAP"), 1);
    EXPECT_EQ(spectrum.tape.edge_count, 0);
    EXPECT_EQ(spectrum.tape.bit_mask, 0x80);
    const SlowBlock got = receive_slow_block(data.size() + 2);
    EXPECT_EQ(got.received, tap_block(0xFF, data).substr(2));
}

}  // namespace

namespace {

// The only input is the key presses typed, one delivered each time the program waits. When they
// are used up the host presses Escape, which ends every dialog.
class TapeSelect : public FreshMachineTest {
   protected:
    TapeSelect() : FreshMachineTest(MODEL_48K, TestHost::WhenScriptEnds::press_escape) {}
    void SetUp() override {
        FreshMachineTest::SetUp();
        std::snprintf(frontend.settings.tape_dir, NAME_BUFFER_SIZE, "tape");
        // Name and list position are emptied so that the keys typed in a test start from the top
        // of the list, whatever was chosen before.
        frontend.settings.tape_file_name[0] = 0;
        frontend.ui.tape_list_cursor = 0;
        frontend.ui.tape_list_top = 0;
        write_file("tape/GAME.TAP", tap_block(0xFF, "game"));
        // The list shows tape images only. If this file were listed too, one "down" would not be
        // sure to reach GAME.TAP.
        write_file("tape/NOTES.TXT", "not a tape");
    }
    RomWorkdir dir_;
};

TEST_F(TapeSelect, ChosenFileBecomesTheTapeFromItsStart) {
    host.type("down");  // past "<<" to the only tape image
    host.type("enter");
    tape_select(spectrum);
    // The host presses Escape when the typed keys run out, which would also end the dialog. A
    // count of 0 shows that Enter closed it.
    EXPECT_EQ(host.escapes, 0);
    ASSERT_NE(tape_file, nullptr);
    const std::string name = frontend.settings.tape_file_name;
    // The dialog gives a longer path than the test wrote, and its beginning depends on the working
    // directory, so the end alone is compared.
    EXPECT_EQ(name.substr(name.size() - std::strlen("/tape/GAME.TAP")), "/tape/GAME.TAP");
    EXPECT_EQ(std::ftell(tape_file), 0);
    EXPECT_EQ(frontend.ui.tape_list_cursor, 1) << "the list position is kept for the next time";
}

TEST_F(TapeSelect, EscapeKeepsTheTapeWhereItWas) {
    write_file("tape/OLD.TAP", tap_block(0x00, "a") + tap_block(0xFF, "b"));
    ASSERT_EQ(tape_choose_file(spectrum, "tape/OLD.TAP"), 1);
    // One byte is read so that the position is 1. A tape that was closed and opened again would
    // stand at 0.
    std::fgetc(tape_file);
    FILE* const old = tape_file;
    host.type("esc");
    tape_select(spectrum);
    EXPECT_EQ(tape_file, old);
    EXPECT_EQ(std::ftell(tape_file), 1);
    EXPECT_STREQ(frontend.settings.tape_file_name, "tape/OLD.TAP");
}

}  // namespace

namespace {

class TapeChoice : public FreshMachineTest {
   protected:
    TapeChoice() : FreshMachineTest(MODEL_48K) {}
};

TEST_F(TapeChoice, ReasonsForTapesThatCannotBeUsed) {
    RomWorkdir dir;
    // 5 + 260 + 4 = 269 characters, above the 255 that the reason names.
    const std::string long_path = "tape/" + std::string(260, 'x') + ".TAP";
    std::filesystem::create_directories("tape/DIR.TAP");
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here.
    // The kind of file therefore has to be found out without such a wait, or this test would hang.
    ASSERT_EQ(mkfifo("tape/PIPE.TAP", 0600), 0);
    struct {
        std::string path;
        const char* reason;
    } cases[] = {{long_path, "path longer than 255 bytes"},
                 {"tape/DIR.TAP", "not a regular file"},
                 {"tape/PIPE.TAP", "not a regular file"},
                 {"tape/NONE.TAP", std::strerror(ENOENT)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tape_choose_file(spectrum, c.path.c_str()), 0);
        EXPECT_EQ(tape_file, nullptr);
        EXPECT_STREQ(dos_last_error_text(), c.reason);
    }
}

TEST_F(TapeChoice, TapeFromBytesInMemory) {
    // fmemopen() reads from the caller's bytes and makes no copy, so they must live as long as the
    // stream. Static storage keeps them past the end of the test. The const_cast is needed for the
    // call's signature alone, as the stream is opened for reading.
    static const std::string image = tape_test::tap_block(0xFF, "mem");
    std::FILE* stream = fmemopen(const_cast<char*>(image.data()), image.size(), "rb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(tape_choose_stream(spectrum, stream), 1);
    Z80Regs l{};
    // Wanted flag 0xFF with carry set, a LOAD. Together with DE, IX and the two return addresses
    // this is all the load needs from the registers.
    l.af_alt = 0xFF01;
    l.de = 3;
    l.ix = 0xA000;
    l.sp = 0xFF00;
    push_words(0xFF00, {0x056F, 0x053F});
    tape_load_trap(spectrum, l);
    EXPECT_EQ(l.af & 0x01, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&spectrum.memory.ram[0xA000]), 3), "mem");
    EXPECT_EQ(tape_file, nullptr) << "the end of the tape closes it";
    EXPECT_EQ(tape_choose_stream(spectrum, nullptr), 0);
    pc_shutdown();
}

}  // namespace
