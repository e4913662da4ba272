// Temporary definitions until tapes land.
#include "tape/tape.h"
// Tape requests have no effect here: the traps leave the registers unchanged and tape_file stays
// null.
FILE* tape_file;
int tape_load_mode = 2, edge_count, bit_mask = 0x80, block_bytes_left = 1, current_byte;
int tape_list_cursor, tape_list_top;
void tape_load_trap(Z80Regs&) {}
void tape_save_trap(Z80Regs&) {}
void tape_rewind() {}
void tape_select() {}
// 0 tells the caller that no tape was opened, whatever the path.
int tape_choose_file(const char*) { return 0; }
void tape_close() {}
