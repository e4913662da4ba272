// Programs that race the beam, synchronised to the frame interrupt with IM 2 and exact delays: when
// an attribute write reaches the picture, what the floating bus carries, where border changes
// show; and the contention of single instructions and the length of the frame interrupt.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "display/vga_modes.h"
#include "machine/beam.h"
#include "machine/frame.h"
#include "pc/pc.h"
#include "pc/vga.h"
#include "tests/core/core_test_util.h"
#include "tests/support/test_host.h"
#include "ui/keyboard.h"

namespace {

using namespace core_test;

constexpr uint32_t HANDLER = 0xA000;
constexpr uint32_t RESULT = 0xB000;
// The interrupt is taken from HALT at the frame's start and costs 19 T-states in IM 2.
constexpr int32_t HANDLER_START = 19;

struct ModelBeam {
    int model;
    int32_t first_contended;
    int32_t line;
};
constexpr ModelBeam BEAM_48K = {MODEL_48K, 14335, 224};
constexpr ModelBeam BEAM_128K = {MODEL_128K, 14361, 228};

// Code in uncontended memory whose T-states are counted as it is emitted.
struct Code {
    std::vector<uint8_t> bytes;
    int32_t t = 0;

    Code& op(std::initializer_list<uint8_t> b, int32_t cost) {
        bytes.insert(bytes.end(), b);
        t += cost;
        return *this;
    }
    // Spends exactly n T-states (n a multiple of 4, or 6, 7 or at least 13), using B, D and E.
    void wait(int32_t n) {
        ASSERT_TRUE(n == 0 || n == 4 || n >= 6) << n;
        while (n > 3400) {
            op({0x06, 0xFF, 0x10, 0xFE}, 13 * 255 + 2);  // LD B,255; DJNZ $
            n -= 13 * 255 + 2;
        }
        if (n >= 60) {
            const int32_t k = (n - 20) / 13;
            op({0x06, static_cast<uint8_t>(k), 0x10, 0xFE}, 13 * k + 2);
            n -= 13 * k + 2;
        }
        if (n % 4 == 1 || n % 4 == 2) {
            op({0x13}, 6);  // INC DE
            n -= 6;
        }
        if (n % 4 == 3) {
            op({0x16, 0x00}, 7);  // LD D,0
            n -= 7;
        }
        ASSERT_TRUE(n >= 0 && n % 4 == 0) << n;
        for (; n > 0; n -= 4) op({0x00}, 4);
    }
    // Spends the T-states until the next instruction starts at T-state `at` of the frame.
    void until(int32_t at) { wait(at - (HANDLER_START + t)); }
};

class RacingTheBeam : public FreshMachineTest {
   protected:
    void SetUp() override {
        FreshMachineTest::SetUp();
        set_video_mode(5);
        set_palette();
    }

    // A fresh machine whose main program waits in HALT with IM 2 on, the vector pointing at the
    // handler, which ends in EI; RET. Border black.
    static void install(int model, const Code& handler) {
        bare_machine(model);
        poke(CODE, {0xED, 0x5E, 0x3E, 0x90, 0xED, 0x47, 0xFB, 0x76, 0x18, 0xFD});  // IM 2 ... HALT; JR -3
        poke(0x90FF, {HANDLER & 0xFF, HANDLER >> 8});
        for (size_t i = 0; i < handler.bytes.size(); ++i) spectrum.memory.ram[HANDLER + i] = handler.bytes[i];
        poke(HANDLER + static_cast<uint32_t>(handler.bytes.size()), {0xFB, 0xC9});  // EI; RET
        spectrum.cpu.regs.pc = CODE;
        spectrum.cpu.regs.sp = 0xF000;
        spectrum.ula.border_colour = 0;
        std::memset(&spectrum.ula.capture, 0, sizeof spectrum.ula.capture);
    }
    // The frame that sets up, then `frames` frames that each begin in the handler.
    static void run(int frames) {
        for (int f = 0; f <= frames; ++f) run_frame();
    }
};

// Colour number in video memory of pixel x (0-351) of the drawn row of scanline s.
int drawn_pixel(int s, int x) {
    return vga_plane_byte(
        x & 3,
        static_cast<uint32_t>(frontend.screen.picture_origin +
                              (s - frontend.screen.first_border_line) * frontend.screen.vga_stride + x / 4));
}

TEST_F(RacingTheBeam, ScreenWriteShowsThisFrameOnlyBeforeTheFetchOfItsCell) {
    // The ULA fetches the bytes of cells 2k and 2k + 1 in the group of 8 T-states that begins 8k
    // after the line's first contended T-state; a write into that group waits for the contention
    // and so comes after the fetch. A write whose bus cycle begins before the group shows at once.
    struct Case {
        uint32_t address;
        int cell;
        bool attribute;
    } cases[] = {{0x5800, 0, true}, {0x5803, 3, true}, {0x581E, 30, true}, {0x4005, 5, false}};
    for (const ModelBeam& m : {BEAM_48K, BEAM_128K}) {
        for (const Case& c : cases) {
            const int32_t group = m.first_contended + 8 * (c.cell / 2);
            for (int32_t write = group - 2; write <= group + 3; ++write) {
                SCOPED_TRACE(::testing::Message()
                             << "model " << m.model << " cell " << c.cell << " write at " << write);
                Code h;
                h.op({0x21, static_cast<uint8_t>(c.address), static_cast<uint8_t>(c.address >> 8)}, 10);
                h.op({0x3E, 0x3F}, 7);
                h.until(write - 4);  // LD (HL),A writes 4 T-states after its start
                h.op({0x77}, 7);
                install(m.model, h);
                run(1);
                const uint8_t(&rows)[192][32] =
                    c.attribute ? spectrum.ula.capture.attrs : spectrum.ula.capture.pixels;
                EXPECT_EQ(rows[0][c.cell], write < group ? 0x3F : 0x00);
                if (c.attribute) {
                    EXPECT_EQ(rows[1][c.cell], 0x3F);  // the next line fetches it again
                }
                EXPECT_EQ(rows[0][c.cell ^ 1], 0x00);
                run_frame();  // the frame after shows it whatever the moment
                EXPECT_EQ(rows[0][c.cell], 0x3F);
            }
        }
    }
}

TEST_F(RacingTheBeam, FloatingBusCarriesTheByteBeingFetched) {
    // IN A,(FF) samples the bus in the last T-state of its I/O cycle, 10 after its start. In each
    // group the bus carries pixel, attribute, pixel, attribute from T-state 3, then 0xFF for four.
    struct Case {
        int32_t line;
        int32_t offset;  // from the line's first contended T-state
        uint8_t expected;
    } cases[] = {
        {0, 2, 0xFF},   {0, 3, 0x11},   {0, 4, 0x44},   {0, 5, 0x22},   {0, 6, 0x55},
        {0, 7, 0xFF},   {0, 10, 0xFF},  {0, 11, 0x33},  {0, 12, 0x66},  {1, 3, 0x77},
        {0, 131, 0xFF}, {191, 3, 0x88}, {192, 3, 0xFF}, {-20, 3, 0xFF},
    };
    for (const ModelBeam& m : {BEAM_48K, BEAM_128K}) {
        for (const Case& c : cases) {
            const int32_t sample = m.first_contended + c.line * m.line + c.offset;
            SCOPED_TRACE(::testing::Message() << "model " << m.model << " sample at " << sample);
            Code h;
            h.op({0xAF}, 4);  // XOR A: the port's high byte is 0, uncontended
            h.until(sample - 10);
            h.op({0xDB, 0xFF}, 11);                        // IN A,(FF)
            h.op({0x32, RESULT & 0xFF, RESULT >> 8}, 13);  // LD (RESULT),A
            install(m.model, h);
            poke(0x4000, {0x11, 0x22, 0x33});
            poke(0x5800, {0x44, 0x55, 0x66});
            poke(0x4100, {0x77});  // screen line 1
            poke(0x57E0, {0x88});  // screen line 191
            run(1);
            EXPECT_EQ(spectrum.memory.ram[RESULT], c.expected);
        }
    }
}

TEST_F(RacingTheBeam, BorderChangesShowFromTheNextEightPixelPosition) {
    // Six OUTs 18 T-states apart on scanline 40 (in the top border), at each phase against the
    // ULA's 4 T-state grid; and one OUT in the right border of scanline 100, whose next line's left
    // border is in the new colour throughout. A row's pixel x is drawn at T-state
    // (first contended + 1) + (row - 64) * line + (x - 48) / 2.
    for (const ModelBeam& m : {BEAM_48K, BEAM_128K}) {
        const int32_t origin = m.first_contended + 1;
        const int32_t row40 = origin + (40 - 64) * m.line - 24;
        for (int32_t phase = 0; phase < 4; ++phase) {
            SCOPED_TRACE(::testing::Message() << "model " << m.model << " phase " << phase);
            const int32_t first_out = row40 + 30 + phase;
            Code h;
            h.until(first_out - 10 - 7);
            for (uint8_t colour = 1; colour <= 6; ++colour) {
                h.op({0x3E, colour}, 7);  // LD A,colour
                h.op({0xD3, 0xFE}, 11);   // OUT (FE),A: written 10 T-states after its start
            }
            install(m.model, h);
            run(1);
            for (int b = 0; b < 44; ++b) {
                const int32_t drawn = row40 + 4 * b;
                int expected = 0;
                for (int k = 0; k < 6; ++k)
                    if (first_out + 18 * k <= drawn) expected = k + 1;
                ASSERT_EQ(drawn_pixel(40, 8 * b), expected) << "block " << b;
                ASSERT_EQ(drawn_pixel(40, 8 * b + 7), expected) << "block " << b;
            }
            // Before the first change the block lies in the row's 8-pixel grid: 30 T-states in is
            // pixel 60, so the first change shows from pixel 64 or, from phase 3 on, 72.
            EXPECT_EQ(drawn_pixel(40, 63), 0);
            EXPECT_EQ(drawn_pixel(40, phase <= 2 ? 64 : 72), 1);
            EXPECT_EQ(drawn_pixel(39, 200), 0);
            EXPECT_EQ(drawn_pixel(41, 0), 6);
        }
        for (int32_t d = 0; d < 4; ++d) {
            SCOPED_TRACE(::testing::Message() << "model " << m.model << " right border, " << d);
            const int32_t row100 = origin + (100 - 64) * m.line - 24;
            const int32_t out = row100 + 24 + 128 + 8 + d;  // 8 + d T-states into the right border
            Code h;
            h.until(out - 10 - 7);
            h.op({0x3E, 0x05}, 7);
            h.op({0xD3, 0xFE}, 11);
            install(m.model, h);
            run(1);
            const int first_new = 304 + (d == 0 ? 16 : 24);
            EXPECT_EQ(drawn_pixel(100, first_new - 1), 0);
            EXPECT_EQ(drawn_pixel(100, first_new), 5);
            EXPECT_EQ(drawn_pixel(100, 351), 5);
            EXPECT_EQ(drawn_pixel(100, 0), 0);
            EXPECT_EQ(drawn_pixel(101, 0), 5);
            EXPECT_EQ(drawn_pixel(101, 47), 5);
            EXPECT_EQ(drawn_pixel(99, 351), 0);
        }
    }
}

TEST_F(RacingTheBeam, PerLineBorderTableStaysAsTheLinesTickedIt) {
    Code h;
    h.until(30000);
    h.op({0x3E, 0x02}, 7);
    h.op({0xD3, 0xFE}, 11);
    install(MODEL_48K, h);
    std::memset(spectrum.ula.border_colours, 0, sizeof spectrum.ula.border_colours);
    run(1);
    // The OUT runs from 30007 to 30018 and crosses the boundary of tick 134 (134 * 224 - 8 = 30008),
    // so that tick comes after it and samples the new colour; tick 133 the old.
    EXPECT_EQ(spectrum.ula.border_colours[133], 0u);
    EXPECT_EQ(spectrum.ula.border_colours[134], 0x02020202u);
    EXPECT_EQ(spectrum.ula.border_colours[310], 0x02020202u);
}

TEST_F(RacingTheBeam, ShadowScreenSwitchedMidFrameSplitsThePicture) {
    // 128K: the latch write that shows bank 7 comes in the right border of screen line 100, so
    // lines 0-100 come from bank 5 and lines 101-191 from bank 7.
    Code h;
    h.op({0x01, 0xFD, 0x7F}, 10);  // LD BC,7FFD
    h.op({0x3E, 0x08}, 7);         // LD A,08
    const int32_t write = BEAM_128K.first_contended + 100 * BEAM_128K.line + 140;
    h.until(write - 11);  // OUT (C),A: its I/O cycle's last T-state 11 after its start
    h.op({0xED, 0x79}, 12);
    install(MODEL_128K, h);
    for (int i = 0; i < 6144; ++i) {
        ram_bank(spectrum.memory, 5)[i] = 0x55;
        ram_bank(spectrum.memory, 7)[i] = 0xAA;
    }
    run(1);
    EXPECT_EQ(spectrum.memory.paging_screen, 1);
    for (int y : {0, 99, 100}) EXPECT_EQ(spectrum.ula.capture.pixels[y][31], 0x55) << y;
    for (int y : {101, 191}) EXPECT_EQ(spectrum.ula.capture.pixels[y][0], 0xAA) << y;
}

// The Pentagon's border changes show at their T-states as on the Spectrums, in blocks of 8 pixels (4
// T-states) aligned to the picture: an OUT whose I/O cycle begins in T-states 17987-17990 of a line
// (224 per line from the first fetch's) shows from the block at the picture's pixel 0 on, as Fuse 1.6
// draws the same program. (Its border was once drawn one colour a scanline, then from 2 T-states
// before the first fetch.)
TEST_F(RacingTheBeam, PentagonBorderChangesShowAtTheirTStates) {
    struct Case {
        int32_t io_start;  // of scanline 40 (screen line -24), whose drawn pixel 48 is the picture's 0
        int first_new;     // drawn pixel from which the new colour shows
    } cases[] = {{17987 + 19 * 4, 48 + 19 * 8}, {17990 + 19 * 4, 48 + 19 * 8}, {17986 + 19 * 4, 48 + 18 * 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.io_start);
        Code h;
        h.until(c.io_start + (40 - 64) * 224 - 7 - 7);  // LD A,3; OUT (FE),A: the I/O cycle 7 in
        h.op({0x3E, 0x03}, 7);
        h.op({0xD3, 0xFE}, 11);
        install(MODEL_PENTAGON, h);
        run(1);
        EXPECT_TRUE(spectrum.beam.shown.timed);
        EXPECT_EQ(drawn_pixel(39, 351), 0);
        EXPECT_EQ(drawn_pixel(40, 0), 0);
        EXPECT_EQ(drawn_pixel(40, c.first_new - 1), 0);
        EXPECT_EQ(drawn_pixel(40, c.first_new), 3);
        EXPECT_EQ(drawn_pixel(40, 351), 3);
        EXPECT_EQ(drawn_pixel(41, 0), 3);
    }
}

// A HALT-synchronised program on the Pentagon writes a screen byte with LD (nn),A so that its write
// cycle begins at a chosen T-state: a write beginning at 17988 + 224 y + 4 c still reaches cell c of
// line y, pixel or attribute, one beginning a T-state later does not, as in Fuse 1.6 with the same
// program.
TEST_F(RacingTheBeam, PentagonWritesMeetEachCellsFetch) {
    struct Case {
        int y, c;
        bool attribute;
    } cases[] = {{0, 0, false},    {0, 1, false}, {0, 2, false}, {0, 31, false}, {5, 7, false},
                 {191, 31, false}, {0, 0, true},  {8, 3, true},  {100, 31, true}};
    for (const Case& k : cases) {
        for (int late = 0; late <= 1; ++late) {
            SCOPED_TRACE(::testing::Message()
                         << "line " << k.y << " cell " << k.c << (k.attribute ? " attribute" : "")
                         << (late ? " a T-state late" : ""));
            const uint32_t at =
                k.attribute ? 0x5800 + 32 * (k.y / 8) + k.c
                            : 0x4000 + ((k.y & 0xC0) << 5) + ((k.y & 7) << 8) + ((k.y & 0x38) << 2) + k.c;
            const int32_t write = 17988 + 224 * k.y + 4 * k.c + late;
            Code h;
            h.op({0x3E, 0x5A}, 7);  // LD A,5A
            h.until(write - 10);    // LD (nn),A: its write cycle 10 in
            h.op({0x32, static_cast<uint8_t>(at & 0xFF), static_cast<uint8_t>(at >> 8)}, 13);
            install(MODEL_PENTAGON, h);
            run(1);
            const uint8_t seen =
                k.attribute ? spectrum.ula.capture.attrs[k.y][k.c] : spectrum.ula.capture.pixels[k.y][k.c];
            EXPECT_EQ(seen, late ? 0x00 : 0x5A);
        }
    }
}

// The T-states after an opcode fetch that put IR on the address bus are contended when I points
// into contended memory (0x40-0x7F; 0xC0-0xFF with a contended bank paged on the 128K), each where it
// falls: from uncontended code, the first of them at the screen's first contended T-state (delay 6,
// then none at the next).
TEST(BeamContention, IrTStatesAreContendedWhenIPointsAtContendedMemory) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        int32_t ir_at;  // T-states from the start to the first IR T-state
        int32_t cost;   // without contention
    } cases[] = {
        {"INC BC", {0x03}, 4, 6},        {"LD SP,HL", {0xF9}, 4, 6},
        {"PUSH BC", {0xC5}, 4, 11},      {"RET NZ not taken", {0xC0}, 4, 5},
        {"RST 38", {0xFF}, 4, 11},       {"DJNZ not taken", {0x10, 0x00}, 4, 8},
        {"LD A,I", {0xED, 0x57}, 8, 9},  {"LD I,A", {0xED, 0x47}, 8, 9},
        {"INC IX", {0xDD, 0x23}, 8, 10},
    };
    struct Setting {
        int model;
        uint32_t i, latch;
        int32_t first_contended, delay;
    } settings[] = {
        {MODEL_48K, 0x40, 0, 14335, 6},  {MODEL_48K, 0x7F, 0, 14335, 6},  {MODEL_48K, 0x3F, 0, 14335, 0},
        {MODEL_48K, 0x80, 0, 14335, 0},  {MODEL_48K, 0xC0, 0, 14335, 0},  {MODEL_128K, 0xC0, 7, 14361, 6},
        {MODEL_128K, 0xC0, 2, 14361, 0}, {MODEL_128K, 0x55, 0, 14361, 6}, {MODEL_PENTAGON, 0x40, 0, 14335, 0},
    };
    for (const Setting& m : settings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", model " << m.model << ", I " << m.i);
            bare_machine(m.model);
            if (m.model == MODEL_128K) port_out(spectrum, 0x7FFD, m.latch);
            for (size_t k = 0; k < c.code.size(); ++k) spectrum.memory.ram[CODE + k] = c.code[k];
            spectrum.cpu.regs.pc = CODE;
            spectrum.cpu.regs.sp = 0x9000;
            spectrum.cpu.regs.bc = 0x0100;             // B = 1: DJNZ falls through
            spectrum.cpu.regs.af = (m.i << 8) | 0x40;  // Z set: RET NZ not taken; A = I for LD I,A
            spectrum.cpu.regs.i = m.i;
            const int32_t start = m.first_contended - c.ir_at;
            spectrum.cpu.tstates = start;
            z80::instruction_step();
            EXPECT_EQ(spectrum.cpu.tstates - start, c.cost + m.delay);
        }
    }
}

// On the 128K a read of the latch's port pages in what the bus carried (0xFF in the border: bank 7,
// contended). The instruction after it in the same run of the frame loop meets the contention of
// its IR T-states with I pointing at 0xC000.
TEST(BeamContention, IrContentionFollowsALatchPagedByAPortRead) {
    bare_machine(MODEL_128K);
    port_out(spectrum, 0x7FFD, 0);
    poke(CODE, {0xED, 0x78, 0x03});  // IN A,(C); INC BC
    spectrum.cpu.regs.pc = CODE;
    spectrum.cpu.regs.bc = 0x7FFD;
    spectrum.cpu.regs.i = 0xC0;
    const int32_t first_contended = 14361;
    const int32_t start = first_contended - 4 - 12;  // INC BC's IR T-state at the first contended one
    spectrum.cpu.tstates = start;
    spectrum.cpu.run_limit = first_contended - 4;
    do {
        z80::run_threaded();
    } while (spectrum.cpu.tstates <= spectrum.cpu.run_limit);
    spectrum.cpu.run_limit = INT32_MIN;
    EXPECT_EQ(spectrum.memory.paging_ram_page, 7);
    EXPECT_EQ(spectrum.cpu.tstates - start, 12 + 6 + 6);
}

TEST(BeamContention, SingleInstructionsCostTheirDelayAtEachOffsetOfAGroup) {
    // LD A,(HL) from uncontended code reads 4 T-states after its start: 4 + 3 + the delay there.
    const int32_t pattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    for (const ModelBeam& m : {BEAM_48K, BEAM_128K}) {
        for (int32_t line : {0, 1, 191}) {
            for (int32_t k = -1; k <= 8; ++k) {
                const int32_t read = m.first_contended + line * m.line + k;
                SCOPED_TRACE(::testing::Message() << "model " << m.model << " read at " << read);
                bare_machine(m.model);
                poke(CODE, {0x7E});
                spectrum.cpu.regs.pc = CODE;
                spectrum.cpu.regs.hl = 0x4000;
                spectrum.cpu.tstates = read - 4;
                z80::instruction_step();
                const int32_t delay = k >= 0 && k < 8 ? pattern[k] : k == 8 ? 6 : 0;
                EXPECT_EQ(spectrum.cpu.tstates - (read - 4), 7 + delay);
            }
        }
        // The screen's right border and the lines below it are free.
        for (int32_t read : {m.first_contended + 128, m.first_contended + 192 * m.line}) {
            bare_machine(m.model);
            poke(CODE, {0x7E});
            spectrum.cpu.regs.pc = CODE;
            spectrum.cpu.regs.hl = 0x4000;
            spectrum.cpu.tstates = read - 4;
            z80::instruction_step();
            EXPECT_EQ(spectrum.cpu.tstates - (read - 4), 7) << read;
        }
    }
    bare_machine(MODEL_PENTAGON);
    for (int32_t start = 14000; start < 14600; ++start) {
        poke(CODE, {0x7E});
        spectrum.cpu.regs.pc = CODE;
        spectrum.cpu.regs.hl = 0x4000;
        spectrum.cpu.tstates = start;
        z80::instruction_step();
        ASSERT_EQ(spectrum.cpu.tstates - start, 7) << start;
    }
}

TEST(BeamContention, EachBusCycleOfAnInstructionAtItsOwnMoment) {
    // 48K, code at 0x8000 (or 0x4000), the operands in bank 5 from the first contended T-state
    // (14335) on. The comments give the moments of the contended cycles and their delays; the
    // T-states in which an instruction holds a contended address on the bus without a cycle of its
    // own are contended one by one.
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        int32_t start;
        int32_t cost;
        uint32_t code_at = CODE;
    } cases[] = {
        {"PUSH BC", {0xC5}, 14330, 11 + 6 + 5},              // writes at +5 (14335: 6) and 14344 (5)
        {"PUSH BC", {0xC5}, 14329, 11 + 0 + 4},              // 14334 (0) and 14337 (4)
        {"RST 38", {0xFF}, 14330, 11 + 6 + 5},               // as PUSH
        {"INC (HL)", {0x34}, 14331, 11 + 6 + 5},             // read at +4 (6), hl:1 at 14344 (5), write (0)
        {"CALL nn", {0xCD, 0x00, 0x90}, 14324, 17 + 6 + 5},  // writes at +11 (14335: 6), 14344 (5)
        {"LD (IX+0),n", {0xDD, 0x36, 0x00, 0x55}, 14319, 19 + 6},  // write at +16
        {"LD (IX+0),n", {0xDD, 0x36, 0x00, 0x55}, 14318, 19},
        {"LD A,(IX+0)", {0xDD, 0x7E, 0x00}, 14319, 19 + 6},           // read at +16
        {"RLC (HL)", {0xCB, 0x06}, 14327, 15 + 6 + 5},                // read at +8, hl:1, write
        {"RLC (IX+0)", {0xDD, 0xCB, 0x00, 0x06}, 14319, 23 + 6 + 5},  // read at +16, ii+d:1, write
        // reads at 14335 (6) and 14344 (5), sp+1:1 at 14352 (5), writes at 14358 (0) and 14361 (4),
        // sp:1 at 14368 (5) and 14374 (0)
        {"EX (SP),HL", {0xE3}, 14331, 19 + 6 + 5 + 5 + 4 + 5},
        // LDI from 0x8100 to 0x4000: write at 14335 (6), de:1 at 14344 (5) and 14350 (0)
        {"LDI", {0xED, 0xA0}, 14324, 16 + 6 + 5},
        // JR from 0x4000: fetch at 14335 (6), d at 14345 (4), then d's address for 5 T-states:
        // 14352 (5), 14358 (0), 14359 (6), 14366 (0), 14367 (6)
        {"JR at 0x4000", {0x18, 0x00}, 14335, 12 + 6 + 4 + 5 + 6 + 6, 0x4000},
        {"JR", {0x18, 0x00}, 14335, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " at " << c.start);
        bare_machine(MODEL_48K);
        for (size_t k = 0; k < c.code.size(); ++k) spectrum.memory.ram[c.code_at + k] = c.code[k];
        spectrum.cpu.regs.pc = c.code_at;
        spectrum.cpu.regs.hl = 0x4000;
        spectrum.cpu.regs.ix = 0x4000;
        spectrum.cpu.regs.sp = c.code[0] == 0xE3 ? 0x4000 : 0x4002;
        spectrum.cpu.regs.de = 0x4000;
        spectrum.cpu.regs.bc = 0x0002;
        if (c.code[0] == 0xED) spectrum.cpu.regs.hl = 0x8100;
        spectrum.cpu.tstates = c.start;
        z80::instruction_step();
        EXPECT_EQ(spectrum.cpu.tstates - c.start, c.cost);
    }
}

TEST(BeamContention, InputOutputByTheRulesOfPortAndHighByte) {
    // IN A,(C) begins its I/O cycle 8 T-states after its start, here at the first contended T-state
    // of the 48K (14335) or 1 before it.
    struct Case {
        uint32_t port;
        int32_t io_start;
        int32_t cost;
    } cases[] = {
        {0x40FE, 14335, 12 + 6},      // C:1 (6), C:3 at 14342 (0)
        {0x40FF, 14335, 12 + 6 + 6},  // C:1 at 14335 (6), 14342 (0), 14343 (6), 14350 (0)
        {0x80FE, 14334, 12 + 6},      // N:1, C:3 at 14335 (6)
        {0x80FE, 14335, 12 + 5},      // N:1, C:3 at 14336 (5)
        {0x80FF, 14335, 12},          // N:4
        {0x7FFF, 14340, 12 + 1 + 6},  // C:1 at 14340 (1), 14342 (0), 14343 (6), 14350 (0)
        {0x00FE, 14341, 12},          // N:1, C:3 at 14342 (0)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << "port " << c.port << std::dec << " at " << c.io_start);
        bare_machine(MODEL_48K);
        poke(CODE, {0xED, 0x78});
        spectrum.cpu.regs.pc = CODE;
        spectrum.cpu.regs.bc = c.port;
        spectrum.cpu.tstates = c.io_start - 8;
        z80::instruction_step();
        EXPECT_EQ(spectrum.cpu.tstates - (c.io_start - 8), c.cost);
    }
}

TEST(BeamInterrupt, HeldForItsLengthSoAnEiJustAfterTheFrameStartStillTakesIt) {
    // NOPs, EI, NOP, JR $ with IFF1 clear when the frame's interrupt came: the NOP after the EI must end
    // while the interrupt is still held (32 T-states on the 48K, 36 on the 128K and the Pentagon), that
    // is before its last T-state: a NOP ending at 32 on the 48K does not take it, one ending at 36 on
    // the 128K and the Pentagon neither, as Fuse 1.6 shows for the same program. (The 48K's once
    // did; the Pentagon's interrupt was once held 32 T-states.)
    struct Case {
        int model;
        int nops;
        bool taken;
    } cases[] = {
        {MODEL_48K, 5, true},   {MODEL_48K, 6, false},     {MODEL_128K, 6, true},
        {MODEL_128K, 7, false}, {MODEL_PENTAGON, 6, true}, {MODEL_PENTAGON, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << c.model << " nops " << c.nops);
        TestHost host;
        pc_init(&host);
        for (auto& k : key_state) k = 0;
        bare_machine(c.model);
        std::vector<uint8_t> code(static_cast<size_t>(c.nops), 0x00);
        for (uint8_t b : {0xFB, 0x00, 0x18, 0xFE}) code.push_back(b);  // EI; NOP; JR $
        for (size_t i = 0; i < code.size(); ++i) spectrum.memory.ram[CODE + i] = code[i];
        poke(0x90FF, {HANDLER & 0xFF, HANDLER >> 8});
        poke(HANDLER, {0x3E, 0x77, 0x32, RESULT & 0xFF, RESULT >> 8, 0x76});  // LD A,77; LD (RESULT),A; HALT
        spectrum.cpu.regs.pc = CODE;
        spectrum.cpu.regs.sp = 0xF000;
        spectrum.cpu.regs.im = 2;
        spectrum.cpu.regs.i = 0x90;
        z80_interrupt(255);  // IFF1 clear: the request stays held into the frame
        EXPECT_EQ(spectrum.cpu.tstates, 0);
        run_frame();
        EXPECT_EQ(spectrum.memory.ram[RESULT], c.taken ? 0x77 : 0x00);
        pc_shutdown();
        pc_init(nullptr);
    }
}

}  // namespace
