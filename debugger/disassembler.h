// One-instruction Z80 disassembler.
#pragma once
#include <cstdint>

extern const char* const mnemonics_main[256];
extern const char* const mnemonics_cb[256];
extern const char* const mnemonics_ed[256];
extern const char* const mnemonics_index[256];
extern const char* const mnemonics_index_cb[256];

// The longest line is 19 characters ("ld     (ix-$80),$ff"); a text buffer of this size always suffices.
constexpr int DISASSEMBLY_TEXT_SIZE = 20;

// Turns the instruction at code (at least four readable bytes) into one line of lower-case text and
// returns the number of bytes it occupies. address is the instruction's own address, used for the
// targets of relative jumps.
int disassemble(const uint8_t* code, char* text, uint32_t address);
