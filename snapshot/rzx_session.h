// Playing RZX recordings and making them. While one plays, each frame is one of the recording's:
// its port reads take the recorded values and it ends after the recorded number of opcode fetches;
// keys, joystick and tape reach the program no more (the tape's traps are off). While one is made,
// each frame's fetches and port reads are kept and written out a second at a time. Either stops
// when the machine is replaced from outside (a reset or a snapshot: a recording goes on from it
// with a snapshot of its own).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "machine/machine_state.h"

// Starts playing the recording: its first snapshot is loaded. 1 on success; 0 with the reason in
// dos_file_state and the machine as it was.
int rzx_play(Spectrum& m, std::span<const uint8_t> bytes);
// Starts recording into path, from a snapshot of the machine taken at the end of the frame running
// (or now, outside one). 1 on success; 0 with the reason in dos_file_state.
int rzx_record(Spectrum& m, const char* path);
// Stops a recording (the frames kept so far are written) or a playback.
void rzx_stop();
bool rzx_playing();
bool rzx_recording();

// One frame: the recording's next while one plays, else run_frame (kept while one is made). The
// frame runs on the frame loop's one machine, which `m` is. Returns emulator_running.
int rzx_run_frame(Spectrum& m);

// What the user is to be told once, as a sentence (playback finished or lost sync, a recording
// failed); "" if nothing. Taking it clears it.
std::string rzx_take_notice();
// Where playback or recording stands, for the menu: "PLAYBACK: FRAME 12 OF 3000", "RECORDING:
// FRAME 40", or "".
std::string rzx_progress();
// Frames played so far, and the recording's whole count.
size_t rzx_frames_played();
size_t rzx_frames_total();
// The snapshots of the recording playing (0 while none plays), the frame number (from 0) at which
// each one's frames begin, and playing on from one of them: its snapshot is loaded and its first
// frame is next. 1 on success; 0 when it cannot be loaded (playback stops, with a notice).
size_t rzx_snapshot_count();
size_t rzx_snapshot_first_frame(size_t k);
int rzx_play_from_snapshot(Spectrum& m, size_t k);
