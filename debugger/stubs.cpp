// Temporary definitions until the debugger lands.
#include "debugger/debugger.h"
#include "debugger/disassembler.h"
// Gives the debugger interface inert definitions: every mnemonic pointer is null, and disassembly
// yields empty text with length 1.
const char* const mnemonics_main[256] = {};
const char* const mnemonics_cb[256] = {};
const char* const mnemonics_ed[256] = {};
const char* const mnemonics_index[256] = {};
const char* const mnemonics_index_cb[256] = {};
int disassemble(const uint8_t*, char* text, uint32_t) { text[0] = 0; return 1; }
// Clears the stepping flag without waiting for a key, so the program runs on.
void debugger_enter(Z80Regs&) { single_step = 0; }
