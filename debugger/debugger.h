// Single-step debugger panel.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/z80.h"

struct Spectrum;

// Shows the panel for the instruction at r.pc (the machine's registers as the processor has them)
// and waits for a key: Enter or Space step one instruction (single_step stays set), Escape or F7
// let the program run on (single_step cleared).
void debugger_enter(Spectrum& m, Z80Regs& r);

constexpr int DEBUGGER_CODE_BYTES = 5;
constexpr size_t DEBUGGER_FLAG_TEXT_SIZE = 9;
constexpr size_t DEBUGGER_REGISTER_TEXT_SIZE = 512;
constexpr size_t DEBUGGER_AY_TEXT_SIZE = 160;

// The bytes at pc, pc+1, ..., pc+4 (addresses wrap at 64 KB), read as the processor reads them.
void debugger_read_code(Spectrum& m, uint32_t pc, uint8_t code[DEBUGGER_CODE_BYTES]);

// "SZ-H-VNC" with '-' for every clear bit of f (bits 5 and 3 always show '-').
void debugger_format_flags(uint32_t f, char out[DEBUGGER_FLAG_TEXT_SIZE]);

// The panel's register text: the instruction at PC disassembled from code, the flags, the register
// pairs, the processor state, the T-state count t and the code bytes, one item a line.
void debugger_format_registers(const Z80Regs& r, const uint8_t code[DEBUGGER_CODE_BYTES], int32_t t,
                               char* out, size_t size);

// The AY registers R0 to R14, one a line.
void debugger_format_ay(const uint8_t ay[16], char* out, size_t size);
