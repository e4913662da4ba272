#include "debugger/debugger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display/renderer.h"
#include "display/vga_modes.h"
#include "machine/frame.h"
#include "machine/memory.h"
#include "pc/pc.h"
#include "pc/vga.h"
#include "sound/ay.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/test_host.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"

namespace {

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

Z80Regs sample_regs() {
    Z80Regs r{};
    r.af = 0x1241;
    r.bc = 0x2345;
    r.de = 0x3456;
    r.hl = 0x4567;
    r.ix = 0x5678;
    r.iy = 0x6789;
    r.pc = 0xFFFE;
    r.sp = 0x789A;
    r.af_alt = 0x89AB;
    r.bc_alt = 0x9ABC;
    r.de_alt = 0xABCD;
    r.hl_alt = 0xBCDE;
    r.iff1 = 0;
    r.iff2 = 1;
    r.halted = 1;
    r.im = 2;
    r.i = 0x3F;
    r.r = 0x1FF;
    r.r_bit7 = 0x80;
    return r;
}

std::string register_text(const Z80Regs& r, const uint8_t (&code)[DEBUGGER_CODE_BYTES], int32_t t) {
    char out[DEBUGGER_REGISTER_TEXT_SIZE];
    debugger_format_registers(r, code, t, out, sizeof out);
    return out;
}

TEST(DebuggerText, Flags) {
    struct Case {
        uint32_t f;
        const char* text;
    };
    const Case cases[] = {
        {0x41, "-Z-----C"},
        {0x00, "--------"},
        {0xFF, "SZ-H-VNC"},
        // The two undocumented bits never show.
        {0x28, "--------"},
        {0x94, "S--H-V--"},
    };
    for (const Case& c : cases) {
        char text[DEBUGGER_FLAG_TEXT_SIZE];
        std::memset(text, 'x', sizeof text);
        debugger_format_flags(c.f, text);
        EXPECT_STREQ(text, c.text) << std::hex << c.f;
    }
}

TEST(DebuggerText, WholeRegisterText) {
    const uint8_t code[DEBUGGER_CODE_BYTES] = {0xDD, 0x36, 0x80, 0xFF, 0x00};
    EXPECT_EQ(register_text(sample_regs(), code, 12345),
              "ld     (ix-$80),$ff\n\nFLAGS : -Z-----C\n\nAF : 1241\nBC : 2345\nDE : 3456\nHL : 4567\n"
              "IX : 5678\nIY : 6789\nPC : FFFE\nSP : 789A\nAF' : 89AB\nBC' : 9ABC\nDE' : ABCD\nHL' : BCDE\n"
              "HALT : 01\nIM : 02\nIFF1 : 00\nIFF2 : 01\nI : 3F\nR : FF\nt-s : 12345\nDD 36 80 FF 00");
    // 24 lines: 192 pixels in the panel.
    EXPECT_EQ(split_lines(register_text(sample_regs(), code, 0)).size(), 24u);
}

// The instruction line is exactly 19 characters wide, however long the disassembly.
TEST(DebuggerText, InstructionLinePadding) {
    struct Case {
        uint8_t code[DEBUGGER_CODE_BYTES];
        const char* line;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x00, 0x00}, "nop                "},
        {{0xDD, 0x36, 0x80, 0xFF, 0x00}, "ld     (ix-$80),$ff"},
        {{0xDD, 0xCB, 0x05, 0x00, 0x00}, "rlc    (ix+$05),b  "},
        {{0x18, 0xFE, 0x00, 0x00, 0x00}, "jr     $fffe       "},
    };
    for (const Case& c : cases) {
        Z80Regs r = sample_regs();
        const std::string line = split_lines(register_text(r, c.code, 0))[0];
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(line.size(), 19u);
    }
}

// The R line combines the counted low seven bits with the separately kept bit 7.
TEST(DebuggerText, RefreshRegisterAsTheProgramSeesIt) {
    struct Case {
        uint32_t r, r_bit7;
        const char* line;
    };
    const Case cases[] = {
        {0x1FF, 0x80, "R : FF"},
        {0x1FF, 0x00, "R : 7F"},
        {0x80, 0x00, "R : 00"},
        {0x05, 0xFF, "R : 85"},
    };
    const uint8_t code[DEBUGGER_CODE_BYTES] = {};
    for (const Case& c : cases) {
        Z80Regs r = sample_regs();
        r.r = c.r;
        r.r_bit7 = c.r_bit7;
        EXPECT_EQ(split_lines(register_text(r, code, 0))[21], c.line);
    }
}

TEST(DebuggerText, NegativeTstatesInDecimal) {
    const uint8_t code[DEBUGGER_CODE_BYTES] = {};
    EXPECT_EQ(split_lines(register_text(sample_regs(), code, -7))[22], "t-s : -7");
}

// The code bytes wrap from the top of memory into the ROM.
TEST(DebuggerText, CodeBytesWrapAtTopOfMemory) {
    test_support::clear_machine();
    const uint8_t saved_rom[3] = {memory_tables.rom_slot0[0], memory_tables.rom_slot0[1],
                                  memory_tables.rom_slot0[2]};
    ram_bank(spectrum.memory, 0)[0x3FFE] = 0xDD;
    ram_bank(spectrum.memory, 0)[0x3FFF] = 0x21;
    memory_tables.rom_slot0[0] = 0x34;
    memory_tables.rom_slot0[1] = 0x12;
    memory_tables.rom_slot0[2] = 0x76;
    uint8_t code[DEBUGGER_CODE_BYTES];
    debugger_read_code(spectrum, 0xFFFE, code);
    Z80Regs r = sample_regs();
    r.pc = 0xFFFE;
    const std::vector<std::string> lines = split_lines(register_text(r, code, 0));
    EXPECT_EQ(lines[0], "ld     ix,$1234    ");
    EXPECT_EQ(lines[23], "DD 21 34 12 76");
    std::memcpy(memory_tables.rom_slot0, saved_rom, sizeof saved_rom);
}

TEST(DebuggerText, AyRegistersUpToR14) {
    uint8_t ay[16];
    for (int i = 0; i < 16; ++i) ay[i] = static_cast<uint8_t>(0x11 * i);
    char out[DEBUGGER_AY_TEXT_SIZE];
    debugger_format_ay(ay, out, sizeof out);
    const std::vector<std::string> lines = split_lines(out);
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "R00 : 00");
    EXPECT_EQ(lines[9], "R09 : 99");
    EXPECT_EQ(lines[14], "R14 : EE");
}

// A test host that changes key_state at given turns (each poll or idle is one turn).
class ScriptedHost : public TestHost {
   public:
    struct Event {
        int turn;
        int code;  // scan code, or -1 for a quit request
        uint8_t held;
    };
    explicit ScriptedHost(std::vector<Event> events) : events_(std::move(events)) {
        on_turn = [this] { advance(); };
        advance();
    }
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;
    int turn() const { return turn_; }
    bool gave_up() const { return gave_up_; }
    // Called at every turn, before the events of the turn.
    void (*observer)(int turn) = nullptr;

   private:
    void advance() {
        if (observer) observer(turn_);
        while (next_ < events_.size() && events_[next_].turn <= turn_) {
            const Event& e = events_[next_++];
            if (e.code < 0)
                pc_request_quit();
            else
                key_state[e.code] = e.held;
        }
        // A wait that never ends would hang the test: end it as a closed window would.
        if (++turn_ > 100000 && !gave_up_) {
            gave_up_ = true;
            pc_request_quit();
        }
    }
    std::vector<Event> events_;
    size_t next_ = 0;
    int turn_ = 0;
    bool gave_up_ = false;
};

constexpr int ESC = 0x01, ENTER = 0x1C, SPACE = 0x39, F7 = 0x41, KEY_A = 0x1E;

struct KeyCase {
    const char* name;
    std::vector<ScriptedHost::Event> events;
    int single_step_after;
    // Keys still held when the debugger returns, and the turn it must not return before.
    std::vector<int> still_held;
    int not_before;
};

TEST(DebuggerKeys, StepOrLeave) {
    const KeyCase cases[] = {
        {"escape leaves after its release", {{0, ESC, 1}, {50, ESC, 0}}, 0, {}, 50},
        {"f7 leaves without waiting", {{0, F7, 1}, {50, F7, 0}}, 0, {F7}, 0},
        {"enter steps after its release", {{0, ENTER, 1}, {50, ENTER, 0}}, 1, {}, 50},
        {"space steps without waiting", {{0, SPACE, 1}}, 1, {SPACE}, 0},
        {"leaving is tested first", {{0, SPACE, 1}, {0, F7, 1}}, 0, {SPACE, F7}, 0},
        {"other keys do nothing", {{0, KEY_A, 1}, {40, ENTER, 1}, {60, ENTER, 0}}, 1, {KEY_A}, 60},
        {"a quit request leaves", {{30, -1, 0}}, 0, {}, 30},
    };
    for (const KeyCase& c : cases) {
        test_support::clear_machine();
        ScriptedHost host(c.events);
        pc_init(&host);
        Z80Regs r = sample_regs();
        r.pc = 0x8000;
        const Z80Regs before = r;
        spectrum.cpu.single_step = 1;
        debugger_enter(spectrum, r);
        EXPECT_FALSE(host.gave_up()) << c.name;
        EXPECT_EQ(spectrum.cpu.single_step, c.single_step_after) << c.name;
        EXPECT_GE(host.turn(), c.not_before) << c.name;
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << c.name << ": registers changed";
        for (int code = 0; code < 128; ++code) {
            const bool expected =
                std::find(c.still_held.begin(), c.still_held.end(), code) != c.still_held.end();
            EXPECT_EQ(key_state[code] != 0, expected) << c.name << ": key " << code;
        }
        pc_init(nullptr);  // drops the host and any quit request
        pc_shutdown();
    }
    test_support::clear_machine();
}

PcPicture picture_while_waiting;

// The panel covers the left of the picture while the debugger waits, and leaving restores the
// picture as it was.
TEST(DebuggerKeys, PanelShownWhileWaitingAndGoneAfter) {
    test_support::clear_machine();
    ScriptedHost host({{10, ESC, 1}, {20, ESC, 0}});
    host.observer = [](int turn) {
        if (turn == 5) vga_picture(picture_while_waiting);
    };
    pc_init(&host);
    set_video_mode(5);
    set_palette();
    std::memset(spectrum.ula.capture.pixels, 0xAA, sizeof spectrum.ula.capture.pixels);
    std::memset(spectrum.ula.capture.attrs, 0x38, sizeof spectrum.ula.capture.attrs);
    for (uint32_t& c : spectrum.ula.border_colours) c = 1;
    render_frame(spectrum);
    PcPicture before;
    vga_picture(before);
    ASSERT_FALSE(before.text_mode);
    ASSERT_GT(before.width, 120);

    Z80Regs r = sample_regs();
    r.pc = 0x8000;
    spectrum.cpu.single_step = 1;
    picture_while_waiting = PcPicture{};
    debugger_enter(spectrum, r);
    EXPECT_EQ(spectrum.cpu.single_step, 0);
    PcPicture after;
    vga_picture(after);

    ASSERT_EQ(picture_while_waiting.width, before.width);
    ASSERT_EQ(picture_while_waiting.height, before.height);
    int changed = 0, changed_right = 0;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x) {
            const size_t i = static_cast<size_t>(y) * before.width + x;
            if (picture_while_waiting.pixels[i] != before.pixels[i]) {
                ++changed;
                // The register text may run a few columns past the panel's right edge, not more.
                if (x >= 120) ++changed_right;
            }
        }
    EXPECT_GT(changed, 80 * 180);
    EXPECT_EQ(changed_right, 0);
    EXPECT_TRUE(after.pixels == before.pixels);

    pc_init(nullptr);
    pc_shutdown();
    test_support::clear_machine();
}

}  // namespace
