// Tape loading from and saving to ".TAP" images.
#pragma once
#include <cstdio>

#include "core/z80.h"
#include "machine/spectrum.h"

extern FILE* tape_file;
inline int& tape_load_mode = spectrum.settings.tape_load_mode;  // a LoadingMode
inline int& edge_count = spectrum.tape.edge_count;
inline int& bit_mask = spectrum.tape.bit_mask;
inline int& block_bytes_left = spectrum.tape.block_bytes_left;
inline int& current_byte = spectrum.tape.current_byte;
inline int& tape_list_cursor = spectrum.ui.tape_list_cursor;
inline int& tape_list_top = spectrum.ui.tape_list_top;

void tape_load_trap(Z80Regs& r);
void tape_save_trap(Z80Regs& r);
void tape_rewind();
void tape_select();
// Chooses path as the tape, as tape_select does once a file is chosen. Returns 1 if it opened.
int tape_choose_file(const char* path);
void tape_close();
