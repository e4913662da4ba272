// Tape loading from and saving to ".TAP" images.
#pragma once
#include <cstdio>

#include "core/z80.h"

extern FILE* tape_file;
extern int tape_load_mode;  // 2 fast, 3 slow
extern int edge_count;
extern int bit_mask;
extern int block_bytes_left;
extern int current_byte;
extern int tape_list_cursor;
extern int tape_list_top;

void tape_load_trap(Z80Regs& r);
void tape_save_trap(Z80Regs& r);
void tape_rewind();
void tape_select();
// Chooses path as the tape, as tape_select does once a file is chosen. Returns 1 if it opened.
int tape_choose_file(const char* path);
void tape_close();
