// Tape loading from and saving to ".TAP" images.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/z80.h"

extern FILE* tape_file;
extern int tape_load_mode;  // 2 fast, 3 slow, 4 signal (TAPE_MODE_SIGNAL)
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

// Play / stop of the tape as a signal (Alt+F7 and the main menu), with a message.
void tape_play_stop();
// Moves the tape to block `index` of the deck, stopped (the block list). Returns 1 if it did.
int tape_move_to_block(size_t index);

// The frame has lasted `length` T-states: the tape plays to its end, auto-play looks at the reads.
void tape_frame_end(int32_t length);
