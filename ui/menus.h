// Main menu, option menus and function keys.
#pragma once
#include "machine/machine_state.h"

int main_menu(Spectrum& m);
int check_function_keys(Spectrum& m);
int menu_reset(Spectrum& m);
void menu_sound_device(Spectrum& m);
void menu_load_mode(Spectrum& m);
// The blocks of the tape, the next one marked; the chosen one becomes the next.
void menu_tape_blocks(Spectrum& m);
void menu_video_mode(Spectrum& m);
void menu_debugger(Spectrum& m);
int menu_load_snapshot(Spectrum& m);
int menu_reload_snapshot(Spectrum& m);
// Chooses a POK file and shows its trainers: Enter writes a trainer's pokes into RAM (asking for
// the values it leaves to the user) or, when it is ticked, puts the old bytes back.
void menu_pokes(Spectrum& m);
// The main menu's RZX entry: asks for a file name and starts recording into it (in the snapshot
// directory, .RZX added to a name without it), or stops the playback or recording under way.
void menu_rzx(Spectrum& m);
// Shows what the RZX session has to tell the user (on the status line and on stderr), if anything.
void show_rzx_notice();
