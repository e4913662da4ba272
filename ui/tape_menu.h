// The tape's actions in the menus and on the function keys: choosing a tape file, rewinding it,
// playing and stopping it as a signal, each with its message on the status line.
#pragma once

struct Spectrum;

// Chooses a tape file with the file selector (the menu's "select tape"). A chosen file that cannot
// be opened leaves no tape, without a message.
void tape_select(Spectrum& m);
// Reads the chosen tape again from its start (REWIND <<), or says there is none.
void tape_rewind(Spectrum& m);
// Play / stop of the tape as a signal (Alt+F7 and the main menu), with a message.
void tape_play_stop(Spectrum& m);
