// One-instruction Z80 disassembler.
#pragma once
#include <cstdint>

extern const char* const mnemonics_main[256];
extern const char* const mnemonics_cb[256];
extern const char* const mnemonics_ed[256];
extern const char* const mnemonics_index[256];
extern const char* const mnemonics_index_cb[256];

int disassemble(const uint8_t* code, char* text, uint32_t address);
