// Typing a command into the freshly reset machine for the user: the tape loading command that
// opening a tape file starts.
#pragma once
#include <cstdint>

struct Spectrum;

// How the ROMs in use take LOAD "": from the 128K editor's menu, as the keyword of one key, or
// spelt out letter by letter.
enum TapeLoadCommand { LOAD_BY_MENU, LOAD_BY_KEYWORD, LOAD_BY_LETTERS };

struct AutoType {
    const uint8_t (*keys)[2] = nullptr;  // each press: up to two keys as (row << 3 | bit) + 1, 0 for none
    int count = 0;
    int next = 0;          // the press to make next
    int frames = 0;        // frames spent in the current phase
    bool ready = false;    // the ROM has finished starting up
    bool holding = false;  // the current press is held
};
// The one instance is a part of the machine record: `Spectrum::autotype` (machine/machine_state.h).

// Which way the ROMs of the current model take the tape loading command.
int tape_load_command(const Spectrum& m);
// Starts typing LOAD "" (or choosing the menu's tape loader) once the ROM has started up. Call
// right after a model reset.
void autotype_load_tape(Spectrum& m);
// Whether typing is still under way.
bool autotype_busy(const Spectrum& m);
// Once per frame, with the keyboard rows being built: presses the keys being typed.
void autotype_update(Spectrum& m, uint8_t rows[8]);
