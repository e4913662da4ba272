// Memory map of the emulated machine: the RAM banks, the contention tables' building, the paging
// latch. The processor's bus cycles on it are core/memory_bus.h's.
#pragma once
#include <cstdint>

#include "core/memory_bus.h"
#include "core/z80.h"
#include "machine/beam.h"
#include "machine/machine_state.h"
#include "machine/port_table.h"

// A 16 KB RAM bank (0-7) of the machine's memory.
inline uint8_t* ram_bank(MemoryState& mem, int bank) { return mem.ram + bank_offset[bank & 7]; }
inline const uint8_t* ram_bank(const MemoryState& mem, int bank) { return mem.ram + bank_offset[bank & 7]; }

// Fills contention_table (and the idle tables from it) for machine m's frame and line lengths: the
// delays 6, 5, 4, 3, 2, 1, 0, 0 over each 8 T-states of the 128 T-states of each of the 192 screen
// lines, from T-state first_contended on (each line line_tstates later); no delays at all when
// first_contended is negative.
void build_contention_table(const Spectrum& m, int32_t first_contended);
// The table build_contention_table makes for this first contended T-state and m's frame clock,
// built once for each and copied on every later call (a model reset).
void set_contention_table(const Spectrum& m, int32_t first_contended);

// The paging latch on the bus (port 0x7FFD).
extern const PortModule paging_module;
