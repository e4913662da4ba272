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
// Chooses path as the tape, as tape_select does once a file is chosen. Returns 1 if it opened; 0
// with the reason in dos_file_state otherwise (a path that does not fit tape_file_name included).
int tape_choose_file(const char* path);
// Makes an open stream of ".TAP" bytes the tape (a file, or bytes in memory through fmemopen); the
// tape owns it from now on and closes it at its end. Returns 1, or 0 for a null stream.
int tape_choose_stream(FILE* stream);
void tape_close();
