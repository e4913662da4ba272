// Opening a file named on the command line or dropped on the window: a tape is chosen as F2 would
// choose it and LOAD "" is typed for the user after a reset; a snapshot is loaded as F3 would; a
// disk is booted.
#pragma once
#include <string>

struct Spectrum;

enum FileKind { FILE_UNKNOWN, FILE_TAPE, FILE_SNAPSHOT, FILE_DISK };

// The kind of a file by its name's extension, in any case.
int file_kind(const char* path);

// Checks that path names a regular file of a kind we open. Returns 1, or 0 with the reason.
int file_usable(const char* path, std::string& reason);

// Opens path as its kind says. With autoload a tape is followed by a reset into the current model
// and the tape loading command; without, it is only chosen. A disk image goes into drive A and is
// booted (disk_open_and_boot). Returns 1, or 0 with the reason.
int open_file(Spectrum& m, const char* path, bool autoload, std::string& reason);

// At a frame end: opens a file dropped on the window since the last one, telling the user on the
// screen when it cannot be used. Returns 1 if the machine changed (a snapshot or a reset).
int open_dropped_file(Spectrum& m);

// The window's title for the program last loaded (the tape chosen or the snapshot loaded, by its
// file name) and the model: "QORVAN — game.tzx (48K)", or "QORVAN (128K)" before anything is.
std::string window_title(const Spectrum& m);
// The path of the program last loaded (the tape chosen or the snapshot loaded), "" before any.
std::string last_program(const Spectrum& m);
// The regular file beside program (in its directory) with its name but the extension given, in
// any case ("GAME.POK" beside "game.z80"); "" when there is none.
std::string file_beside(const std::string& program, const char* extension);
// At a frame end: gives the host the title when it changed.
void update_window_title(const Spectrum& m);
