// Machine models, ROMs, start-up and shutdown.
#pragma once
#include <cstdint>

enum MachineModel { MODEL_128K = 2, MODEL_48K = 3, MODEL_PENTAGON = 4 };

extern int machine_model;
extern int first_screen_line;
extern int border_line_offset;

constexpr int NAME_BUFFER_SIZE = 256;
extern char tape_dir[NAME_BUFFER_SIZE];
extern char snap_dir[NAME_BUFFER_SIZE];
extern char tape_file_name[NAME_BUFFER_SIZE];
extern char snap_file_name[NAME_BUFFER_SIZE];
extern char tape_save_name[NAME_BUFFER_SIZE];
extern char snap_save_name[NAME_BUFFER_SIZE];

// The three ROM files, in the order start-up reads them.
extern const char* const rom_file_names[3];

// Checks that every ROM file can be opened; prints each failure with the way to get the free set.
// Returns 1 when all three open.
int check_rom_files();

void emulator_startup();
void emulator_shutdown();
void machine_reset(int model);
void reset_128k();
void reset_48k();
void reset_pentagon();
void roms_128k();
void roms_48k();
