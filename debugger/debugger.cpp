// Single-step debugger panel: the instruction about to run, the registers and the AY registers drawn
// over the left of the picture, then a wait for the step or leave key.
#include "debugger/debugger.h"

#include <cstdio>

#include "debugger/disassembler.h"
#include "display/renderer.h"
#include "display/vga_modes.h"
#include "machine/beam.h"
#include "machine/frame.h"
#include "machine/memory.h"
#include "pc/pc.h"
#include "pc/scan_codes.h"
#include "sound/ay.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"

namespace {

// The panel rectangle and where its two texts go.
constexpr int PANEL_X0 = 0, PANEL_Y0 = 20, PANEL_X1 = 90, PANEL_Y1 = 218;
constexpr int PANEL_COLOUR = 16;
constexpr int REGISTER_TEXT_X = 4, REGISTER_TEXT_Y = 24, REGISTER_INK = 0;
constexpr int AY_TEXT_X = 50, AY_TEXT_Y = 56, AY_INK = 15;

// The width of the instruction line: the longest disassembly.
constexpr int INSTRUCTION_WIDTH = DISASSEMBLY_TEXT_SIZE - 1;

// Waits for a key. Returns 1 to leave single-step mode, 0 to step.
int wait_for_step_or_leave() {
    for (;;) {
        if (pc_quit_requested()) return 1;
        if (key_held(SCAN_ESCAPE)) {
            while (key_held(SCAN_ESCAPE)) pc_idle();
            return 1;
        }
        if (key_held(SCAN_F7)) return 1;
        if (key_held(SCAN_ENTER)) {
            while (key_held(SCAN_ENTER)) pc_idle();
            return 0;
        }
        if (key_held(SCAN_SPACE)) return 0;
        pc_idle();
    }
}

}  // namespace

void debugger_read_code(Spectrum& m, uint32_t pc, uint8_t code[DEBUGGER_CODE_BYTES]) {
    for (int i = 0; i < DEBUGGER_CODE_BYTES; ++i)
        code[i] = static_cast<uint8_t>(mem_read(m, (pc + i) & 0xFFFF));
}

void debugger_format_flags(uint32_t f, char out[DEBUGGER_FLAG_TEXT_SIZE]) {
    static const char names[] = "SZ-H-VNC";
    for (int i = 0; i < 8; ++i) out[i] = (f & (0x80u >> i)) ? names[i] : '-';
    out[8] = '\0';
}

void debugger_format_registers(const Z80Regs& r, const uint8_t code[DEBUGGER_CODE_BYTES], int32_t t,
                               char* out, size_t size) {
    // disassemble may read four bytes whatever the instruction; the five code bytes cover that.
    char instruction[DISASSEMBLY_TEXT_SIZE];
    disassemble(code, instruction, r.pc & 0xFFFF);
    char flags[DEBUGGER_FLAG_TEXT_SIZE];
    debugger_format_flags(r.af & 0xFF, flags);
    const unsigned visible_r = (r.r & 0x7F) | (r.r_bit7 & 0x80);
    // The words are masked to their register widths so that the text keeps the panel's layout.
    std::snprintf(
        out, size,
        "%-*.*s\n\nFLAGS : %s\n\nAF : %04X\nBC : %04X\nDE : %04X\nHL : %04X\nIX : %04X\nIY : %04X\n"
        "PC : %04X\nSP : %04X\nAF' : %04X\nBC' : %04X\nDE' : %04X\nHL' : %04X\nHALT : %02X\nIM : %02X\n"
        "IFF1 : %02X\nIFF2 : %02X\nI : %02X\nR : %02X\nt-s : %d\n%02X %02X %02X %02X %02X",
        INSTRUCTION_WIDTH, INSTRUCTION_WIDTH, instruction, flags, r.af & 0xFFFF, r.bc & 0xFFFF, r.de & 0xFFFF,
        r.hl & 0xFFFF, r.ix & 0xFFFF, r.iy & 0xFFFF, r.pc & 0xFFFF, r.sp & 0xFFFF, r.af_alt & 0xFFFF,
        r.bc_alt & 0xFFFF, r.de_alt & 0xFFFF, r.hl_alt & 0xFFFF, r.halted & 0xFF, r.im & 0xFF, r.iff1 & 0xFF,
        r.iff2 & 0xFF, r.i & 0xFF, visible_r, static_cast<int>(t), code[0], code[1], code[2], code[3],
        code[4]);
}

void debugger_format_ay(const uint8_t ay[16], char* out, size_t size) {
    std::snprintf(
        out, size,
        "R00 : %02X\nR01 : %02X\nR02 : %02X\nR03 : %02X\nR04 : %02X\nR05 : %02X\nR06 : %02X\n"
        "R07 : %02X\nR08 : %02X\nR09 : %02X\nR10 : %02X\nR11 : %02X\nR12 : %02X\nR13 : %02X\nR14 : %02X",
        ay[0], ay[1], ay[2], ay[3], ay[4], ay[5], ay[6], ay[7], ay[8], ay[9], ay[10], ay[11], ay[12], ay[13],
        ay[14]);
}

void debugger_enter(Spectrum& m, Z80Regs& r) {
    uint8_t code[DEBUGGER_CODE_BYTES];
    debugger_read_code(m, r.pc, code);
    char register_text[DEBUGGER_REGISTER_TEXT_SIZE];
    debugger_format_registers(r, code, m.cpu.tstates, register_text, sizeof register_text);

    wait_vretrace();
    draw_box(PANEL_X0, PANEL_Y0, PANEL_X1, PANEL_Y1, PANEL_COLOUR);
    draw_text(REGISTER_TEXT_X, REGISTER_TEXT_Y, register_text, REGISTER_INK, PANEL_COLOUR);
    char ay_text[DEBUGGER_AY_TEXT_SIZE];
    debugger_format_ay(m.ay.regs, ay_text, sizeof ay_text);
    draw_text(AY_TEXT_X, AY_TEXT_Y, ay_text, AY_INK, PANEL_COLOUR);

    if (wait_for_step_or_leave()) {
        m.cpu.single_step = 0;
        draw_box(PANEL_X0, PANEL_Y0, PANEL_X1, PANEL_Y1, 0);
    }
    // The picture so far: the cells whose moment has come, which the ULA has fetched by now.
    beam_catch_up(m, m.cpu.tstates);
    render_frame(m);
}
