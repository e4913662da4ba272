#include "debugger/disassembler.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Example {
    std::vector<uint8_t> bytes;
    uint32_t address;
    const char* text;
    int length;
};

// Disassembles bytes (padded with zeros to eight) at address into text.
int run(const std::vector<uint8_t>& bytes, uint32_t address, std::string& text) {
    uint8_t code[8] = {};
    for (size_t i = 0; i < bytes.size() && i < sizeof code; ++i) code[i] = bytes[i];
    char buffer[64];
    const int length = disassemble(code, buffer, address);
    text = buffer;
    return length;
}

TEST(Disassembler, Examples) {
    const Example cases[] = {
        {{0x00}, 0x1234, "nop", 1},
        {{0x76}, 0x1234, "halt", 1},
        {{0xC7}, 0x1234, "rst    00h", 1},
        {{0xFF}, 0x1234, "rst    38h", 1},
        {{0x08}, 0x1234, "ex     af,af'", 1},
        {{0xD9}, 0x1234, "exx", 1},
        {{0xE9}, 0x1234, "jp     (hl)", 1},
        {{0xE3}, 0x1234, "ex     (sp),hl", 1},
        {{0xC5, 0x34, 0x12}, 0x1234, "push   bc", 1},
        {{0xCD, 0x34, 0x12}, 0x1234, "call   $1234", 3},
        {{0x01, 0x34, 0x12}, 0x1234, "ld     bc,$1234", 3},
        {{0x3E, 0x0A}, 0x1234, "ld     a,$0a", 2},
        {{0x36, 0xFF}, 0x1234, "ld     (hl),$ff", 2},
        {{0x22, 0xCD, 0xAB}, 0x1234, "ld     ($abcd),hl", 3},
        {{0xD3, 0xFE}, 0x1234, "out    ($fe),a", 2},
        {{0xDB, 0x1F}, 0x1234, "in     a,($1f)", 2},
        {{0xC6, 0x01}, 0x1234, "add    a,$01", 2},
        {{0xCE, 0x01}, 0x1234, "adc    a,$01", 2},
        {{0xD6, 0x10}, 0x1234, "sub    $10", 2},
        {{0xDE, 0x10}, 0x1234, "sbc    a,$10", 2},
        {{0xFE, 0x80}, 0x1234, "cp     $80", 2},
        {{0x8F}, 0x1234, "adc    a,a", 1},
        {{0x96}, 0x1234, "sub    (hl)", 1},
        {{0x70}, 0x1234, "ld     (hl),b", 1},
        {{0xCD, 0x00, 0x80}, 0x1234, "call   $8000", 3},
        {{0xF4, 0x00, 0x80}, 0x1234, "call   p,$8000", 3},
        // Relative targets: backwards to itself, backwards across zero, forwards across 0xFFFF.
        {{0x18, 0xFE}, 0x8000, "jr     $8000", 2},
        {{0x10, 0x80}, 0x0000, "djnz   $ff82", 2},
        {{0x20, 0x7F}, 0xFFF0, "jr     nz,$0071", 2},
        {{0x38, 0x80}, 0x0080, "jr     c,$0002", 2},
        {{0x18, 0x00}, 0xFFFF, "jr     $0001", 2},
        {{0xCB, 0x30}, 0x1234, "sll    b", 2},
        {{0xCB, 0x36}, 0x1234, "sll    (hl)", 2},
        {{0xCB, 0x7E}, 0x1234, "bit    7,(hl)", 2},
        {{0xCB, 0xFF}, 0x1234, "set    7,a", 2},
        {{0xED, 0x43, 0x00, 0x80}, 0x1234, "ld     ($8000),bc", 4},
        {{0xED, 0x7B, 0x34, 0x12}, 0x1234, "ld     sp,($1234)", 4},
        {{0xED, 0x70}, 0x1234, "in     0,(c)", 2},
        {{0xED, 0x71}, 0x1234, "out    (c),0", 2},
        {{0xED, 0xB0}, 0x1234, "ldir", 2},
        {{0xED, 0x4D}, 0x1234, "reti", 2},
        // The repeated encodings the processor still runs print as data.
        {{0xED, 0x4C}, 0x1234, "db     $ed,$4c", 2},
        {{0xED, 0x7E}, 0x1234, "db     $ed,$7e", 2},
        {{0xED, 0x00}, 0x1234, "db     $ed,$00", 2},
        {{0xED, 0xFF}, 0x1234, "db     $ed,$ff", 2},
        {{0xDD, 0x21, 0x00, 0x40}, 0x1234, "ld     ix,$4000", 4},
        {{0xFD, 0x2A, 0x34, 0x12}, 0x1234, "ld     iy,($1234)", 4},
        {{0xDD, 0x29}, 0x1234, "add    ix,ix", 2},
        {{0xFD, 0x24}, 0x1234, "inc    iyh", 2},
        {{0xDD, 0x64}, 0x1234, "ld     ixh,ixh", 2},
        {{0xFD, 0x6C}, 0x1234, "ld     iyl,iyh", 2},
        {{0xDD, 0x2E, 0x99}, 0x1234, "ld     ixl,$99", 3},
        {{0xDD, 0xE9}, 0x1234, "jp     (ix)", 2},
        {{0xFD, 0xE3}, 0x1234, "ex     (sp),iy", 2},
        {{0xDD, 0x36, 0xFF, 0x12}, 0x1234, "ld     (ix-$01),$12", 4},
        // The longest line there is: 19 characters.
        {{0xDD, 0x36, 0x80, 0xFF}, 0x1234, "ld     (ix-$80),$ff", 4},
        {{0xFD, 0x7E, 0x80}, 0x1234, "ld     a,(iy-$80)", 3},
        {{0xDD, 0x86, 0x00}, 0x1234, "add    a,(ix+$00)", 3},
        {{0xDD, 0x77, 0x7F}, 0x1234, "ld     (ix+$7f),a", 3},
        {{0xDD, 0x00}, 0x1234, "db     $dd", 1},
        {{0xFD, 0x76}, 0x1234, "db     $fd", 1},
        {{0xDD, 0xDD}, 0x1234, "db     $dd", 1},
        {{0xFD, 0xED}, 0x1234, "db     $fd", 1},
        {{0xFD, 0xCB, 0x80, 0x7E}, 0x1234, "bit    7,(iy-$80)", 4},
        {{0xDD, 0xCB, 0x05, 0xC6}, 0x1234, "set    0,(ix+$05)", 4},
        {{0xFD, 0xCB, 0x7F, 0x36}, 0x1234, "sll    (iy+$7f)", 4},
        {{0xDD, 0xCB, 0xFF, 0x8E}, 0x1234, "res    1,(ix-$01)", 4},
        // The indexed bit forms with a register code: BIT tests the byte whatever the code, the others
        // leave their result in the register too (H and L themselves).
        {{0xDD, 0xCB, 0x05, 0x00}, 0x1234, "rlc    (ix+$05),b", 4},
        {{0xDD, 0xCB, 0x05, 0x47}, 0x1234, "bit    0,(ix+$05)", 4},
        {{0xFD, 0xCB, 0x80, 0xFF}, 0x1234, "set    7,(iy-$80),a", 4},
        {{0xDD, 0xCB, 0x7F, 0x8C}, 0x1234, "res    1,(ix+$7f),h", 4},
    };
    for (const Example& c : cases) {
        std::string text;
        const int length = run(c.bytes, c.address, text);
        EXPECT_EQ(text, c.text) << "first byte " << std::hex << int(c.bytes[0]) << " at " << c.address;
        EXPECT_EQ(length, c.length) << c.text;
        EXPECT_LE(text.size(), 19u) << c.text;
    }
}

// Checks one instruction against the rules every line obeys: at most 19 characters with nothing
// written past the terminator, lower case only (no place holder left over), operands in column 8,
// a length of 1 to 4, bytes past that length make no difference to the text (but for the byte that
// shows a lone index prefix to have no meaning), and each byte inside it does (but for the opcode
// byte of an undefined indexed bit form, whose line does not show it).
void check_instruction(const uint8_t (&code)[8], uint32_t address) {
    char buffer[64];
    std::memset(buffer, 0x55, sizeof buffer);
    const int length = disassemble(code, buffer, address);
    const std::string where = [&] {
        char s[64];
        std::snprintf(s, sizeof s, "bytes %02x %02x %02x %02x", code[0], code[1], code[2], code[3]);
        return std::string(s);
    }();
    const size_t n = strnlen(buffer, sizeof buffer);
    ASSERT_LE(n, 19u) << where;
    for (size_t i = n + 1; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x55) << where;
    const std::string text(buffer);
    ASSERT_FALSE(text.empty()) << where;
    for (char c : text) ASSERT_FALSE(std::isupper(static_cast<unsigned char>(c))) << where << ": " << text;
    const size_t blank = text.find(' ');
    if (blank != std::string::npos) {
        ASSERT_LE(blank, 5u) << text;
        ASSERT_EQ(text.find_first_not_of(' ', blank), 7u) << text;
    }
    ASSERT_GE(length, 1) << where;
    ASSERT_LE(length, 4) << where;

    // A prefix shown alone is told apart by the byte after it.
    const bool lone_prefix = length == 1 && (code[0] == 0xDD || code[0] == 0xFD);
    // An indexed BIT reads as the same line whatever its register code (bits 0-2 of the fourth byte).
    const bool indexed_bit = length == 4 && (code[0] == 0xDD || code[0] == 0xFD) && (code[3] >> 6) == 1;
    for (int k = 1; k < 8; ++k) {
        uint8_t changed[8];
        std::memcpy(changed, code, sizeof changed);
        changed[k] ^= 0x01;
        char other[64];
        disassemble(changed, other, address);
        if (k >= length) {
            if (!(lone_prefix && k == 1)) {
                ASSERT_EQ(text, other) << where << ": byte " << k << " lies past the instruction";
            }
        } else if (!(indexed_bit && k == 3)) {
            ASSERT_NE(text, other) << where << ": byte " << k << " belongs to the instruction";
        }
    }
}

// Operand patterns that reach both signs and both ends of a byte.
constexpr uint8_t patterns[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};

TEST(Disassembler, EveryOpcodeObeysTheLineRules) {
    for (int first = 0; first < 256; ++first)
        for (uint8_t p : patterns) {
            const uint8_t code[8] = {uint8_t(first), p, uint8_t(p ^ 0x5A), p, 0, 0, 0, 0};
            check_instruction(code, 0x8000);
        }
    for (int prefix : {0xCB, 0xED, 0xDD, 0xFD})
        for (int second = 0; second < 256; ++second)
            for (uint8_t p : patterns) {
                const uint8_t code[8] = {uint8_t(prefix), uint8_t(second), p, uint8_t(p ^ 0xA5), 0, 0, 0, 0};
                check_instruction(code, 0xFFFF);
            }
    for (int prefix : {0xDD, 0xFD})
        for (int fourth = 0; fourth < 256; ++fourth)
            for (uint8_t p : patterns) {
                const uint8_t code[8] = {uint8_t(prefix), 0xCB, p, uint8_t(fourth), 0, 0, 0, 0};
                check_instruction(code, 0);
            }
}

}  // namespace
