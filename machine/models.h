// Machine models, ROMs, start-up and shutdown.
#pragma once
#include <cstdint>

#include "machine/machine_state.h"

enum MachineModel { MODEL_128K = 2, MODEL_48K = 3, MODEL_PENTAGON = 4 };

// The processor's clock of a model, in Hz: 3546900 on the 128K, 3500000 on the 48K and the
// Pentagon.
int32_t model_clock_hz(int model);

// The three ROM files, in the order start-up reads them.
extern const char* const rom_file_names[3];

// Checks that every ROM file can be opened; prints each failure with the way to get the free set.
// Returns 1 when all three open.
int check_rom_files();

void emulator_startup(Spectrum& m);
void emulator_shutdown();
// Reset into the model: a fresh machine record (what a reset leaves as it was is carried over:
// the RAM, the ULA, the tape in the recorder, the frame loop's run control),
// then the model's set-up and each port module's reset.
void machine_reset(Spectrum& m, int model);
void reset_128k(Spectrum& m);
void reset_48k(Spectrum& m);
void reset_pentagon(Spectrum& m);
void roms_128k(Spectrum& m);
void roms_48k(Spectrum& m);

// Fills the ROM slots and the contention table for m's model and frame clock, touching nothing
// else: what a machine state taken back needs besides its own record.
void model_tables(const Spectrum& m);
