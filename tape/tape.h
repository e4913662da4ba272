// Tape loading from and saving to ".TAP" images.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/z80.h"
#include "machine/machine_state.h"

extern FILE* tape_file;

// The ROM's addresses where the traps take over: LD-EDGE-1 (the loader's edge routine) and the
// start of the saving routine. The traps run when the processor is about to fetch from them, with
// the machine's registers in `r`.
constexpr uint32_t TAPE_LOAD_TRAP = 0x05E7;
constexpr uint32_t TAPE_SAVE_TRAP = 0x04D0;
void tape_load_trap(Spectrum& m, Z80Regs& r);
void tape_save_trap(Spectrum& m, Z80Regs& r);

// These work on the machine's tape: its deck (m.tape_deck) and the slow trap's place (m.tape).
//
// Reads the chosen tape (tape_file_name) again and puts it at its start. Returns 1 if it opened; 0
// with no tape otherwise (after a message from the reading, for a file it could not use).
int tape_reopen(Spectrum& m);
// Chooses path as the tape, as the tape menu's file selector does. Returns 1 if it opened; 0
// with the reason in dos_file_state otherwise (a path that does not fit tape_file_name included).
int tape_choose_file(Spectrum& m, const char* path);
// Makes an open stream of a tape image the tape (a file, or bytes in memory through fmemopen); the
// tape owns it from now on and closes it at its end. Returns 1, or 0 for a null stream or an image
// that cannot be used (the stream is then closed).
int tape_choose_stream(Spectrum& m, FILE* stream);
void tape_close();

// Starts the tape playing as a signal from the present moment of the machine.
void tape_play(Spectrum& m);
// Moves the tape to block `index` of the deck, stopped (the block list). Returns 1 if it did.
int tape_move_to_block(Spectrum& m, size_t index);

// The frame has lasted `length` T-states: the tape plays to its end, auto-play looks at the reads.
void tape_frame_end(Spectrum& m, int32_t length);
