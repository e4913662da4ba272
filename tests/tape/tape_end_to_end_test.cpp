// Loading and saving through the ROM's own LOAD and SAVE, typed into BASIC in the headless runner.
// The free ROM's BASIC takes keywords typed letter by letter; the quote is SYMBOL SHIFT + P, which
// the PC's Ctrl gives.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"
#include "tests/tape/tape_test_support.h"

using namespace tape_test;

namespace {

// The line number is stored high byte first (0x00, 0x0A is 10), but the length after it is low
// byte first. That length, 6, counts from 0xF5 up to and including the closing 0x0D, so the whole
// line takes 10 bytes, the length passed to program_header.
const std::string program = bytes({0x00, 0x0A, 0x06, 0x00, 0xF5, '"', 'H', 'I', '"', 0x0D});  // 10 PRINT "HI"

std::string code_bytes() {
    std::string s;
    // The values wrap modulo 256 and, since 37 is odd, repeat only after 256 bytes, so a load that
    // is a few bytes out of place cannot match. A length of 300 also needs both bytes of the
    // header's length field.
    for (int i = 0; i < 300; ++i) s.push_back(static_cast<char>(i * 37 + 11));
    return s;
}

std::string program_tape() { return tap_block(0x00, program_header("HELLO", 10)) + tap_block(0xFF, program); }

std::string code_tape() {
    std::string header(1, '\x03');
    // The name is padded to ten characters so that the fields after it keep their fixed offsets: 1
    // + 10 + 6 bytes make the 17 of a header. The length 300 is 0x012C, written as 0x2C, 0x01.
    header += "BYTES     ";
    header += bytes({300 & 0xFF, 300 >> 8, 0x00, 0x80, 0x00, 0x80});  // length, start 32768
    return tap_block(0x00, header) + tap_block(0xFF, code_bytes());
}

constexpr size_t BANK = 16384;

// The BASIC program in a dump of the eight RAM banks: PROG (23635) gives its address in bank 5.
std::string program_in(const std::string& dump, size_t length) {
    if (dump.size() != 8 * BANK) return "no dump";
    const std::string bank5 = dump.substr(5 * BANK, BANK);
    // Bank 5 is seen from 0x4000 and 23635 is 0x5C53, hence the offset 0x1C53. The casts keep a
    // byte above 0x7F from being sign-extended into the address.
    const size_t prog = static_cast<uint8_t>(bank5[0x1C53]) | static_cast<uint8_t>(bank5[0x1C54]) << 8;
    // Checked before the subtraction, which would wrap for an address below 0x4000. A text is
    // returned instead, so the caller's comparison fails and shows the reason.
    if (prog < 0x4000 || prog - 0x4000 + length > BANK) return "PROG out of bank 5";
    return bank5.substr(prog - 0x4000, length);
}

const char* const load_keys = "wait:150 text:load ctrl+p wait:10 ctrl+p enter wait:300";
const char* const load_code_keys = "wait:150 text:load ctrl+p wait:10 ctrl+p text:code enter wait:300";

struct LoadCase {
    const char* model;
    const char* mode;
    bool code;
};

TEST(TapeEndToEnd, LoadTypedInBasicLoadsProgramsAndCode) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    const LoadCase cases[] = {
        {"48", "fast", false},  {"48", "fast", true},  {"48", "slow", false},  {"48", "slow", true},
        {"128", "fast", false}, {"128", "fast", true}, {"128", "slow", false}, {"128", "slow", true},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(std::string(c.model) + "K, " + c.mode + (c.code ? ", code" : ", program"));
        RomWorkdir dir;
        write_file(dir.path() + "/tape/IN.TAP", c.code ? code_tape() : program_tape());
        const std::string args = std::string("--model ") + c.model + " --tape tape/IN.TAP --tape-mode " +
                                 c.mode + " --frames 600 --dump-ram ram.bin --keys '" +
                                 (c.code ? load_code_keys : load_keys) + "'";
        std::string err;
        ASSERT_EQ(run_headless(dir.path(), args, nullptr, &err), 0) << err;
        const std::string dump = read_file(dir.path() + "/ram.bin");
        ASSERT_EQ(dump.size(), 8 * BANK);
        if (c.code) {
            // The dump is in order of bank number, so bank 2 starts at offset 2 * 16384.
            EXPECT_EQ(dump.substr(2 * BANK, 300), code_bytes()) << "at 32768, in bank 2";
        } else {
            EXPECT_EQ(program_in(dump, program.size()), program);
        }
    }
}

TEST(TapeEndToEnd, SaveTypedInBasicWritesATapeThatLoadsBack) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    for (const char* model : {"48", "128"}) {
        SCOPED_TRACE(std::string(model) + "K");
        RomWorkdir dir;
        write_file(dir.path() + "/tape/IN.TAP", program_tape());
        // Load the program, SAVE "NAME", a key to start the tape; the header's dialog gets the file
        // name, the data block's takes the name it offers.
        const std::string save_keys =
            "wait:150 text:load ctrl+p wait:10 ctrl+p enter wait:100 "
            "text:save ctrl+p wait:10 text:NAME ctrl+p enter wait:50 enter text:NAME enter wait:200 enter "
            "wait:100";
        std::string err;
        ASSERT_EQ(run_headless(dir.path(),
                               std::string("--model ") + model + " --tape tape/IN.TAP --frames 900 --keys '" +
                                   save_keys + "'",
                               nullptr, &err),
                  0)
            << err;

        const std::string saved = read_file(dir.path() + "/tape/NAME.TAP");
        // The header block is 2 length bytes, flag, 17 bytes and checksum, 21 in all; the data
        // block adds 4 to the 10 bytes of the program, giving 35. It is an ASSERT because the
        // substr calls and saved[20] below rely on this size.
        ASSERT_EQ(saved.size(), 21u + program.size() + 4) << "a header block and a data block";
        const std::string header = saved.substr(3, 17);
        EXPECT_EQ(saved.substr(0, 3), bytes({19, 0, 0x00}));
        EXPECT_EQ(header.substr(0, 11), std::string(1, '\0') + "NAME      ") << "a program named NAME";
        EXPECT_EQ(header.substr(11, 2), bytes({10, 0})) << "its length";
        EXPECT_EQ(static_cast<uint8_t>(saved[20]), xor_of(0x00, header));
        EXPECT_EQ(saved.substr(21), tap_block(0xFF, program));

        // The first run asked for no dump, so the ram.bin read below can only come from this one.
        ASSERT_EQ(run_headless(dir.path(),
                               std::string("--model ") + model +
                                   " --tape tape/NAME.TAP --frames 600 --dump-ram ram.bin --keys '" +
                                   load_keys + "'",
                               nullptr, &err),
                  0)
            << err;
        EXPECT_EQ(program_in(read_file(dir.path() + "/ram.bin"), program.size()), program);
    }
}

}  // namespace
