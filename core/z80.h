// Z80 register block, frame clock, frame loop and interrupt.
#pragma once
#include <cstdint>

#include "core/bus.h"
#include "core/processor_side.h"
#include "core/z80_regs.h"

// The processor's state is the machine record's `processor.cpu` (CpuState, core/cpu_state.h), which
// the core reaches as `processor.cpu` (core/processor_side.h). While
// the frame loop runs instructions it works on a copy of PC, R, A, F, HL and the clocks (z80::Core,
// core/z80_internal.h), which it writes back there before anything outside the processor runs.

constexpr int INT_NONE = -1;

// The opcode fetches of the instructions run (prefixes and a halted processor's NOPs included, the
// interrupt's acknowledge not), as a count that wraps: the difference of two is the fetches between
// them. Read outside the frame loop's chain, where R is in the register block.
inline uint32_t fetch_count(const ProcessorSide& p) { return p.cpu.regs.r + p.cpu.fetch_offset; }

// The processor's power-on registers and clock, on the side given.
void z80_reset(ProcessorSide& p);
void z80_set_regs(ProcessorSide& p, const Z80Regs& from);
void z80_get_regs(const ProcessorSide& p, Z80Regs& to);

// The frame loop and what runs inside it work on the one machine's side, `processor`, which the
// handlers reach as a constant address: run_frame, run_counted_frame, run_emulation, the frame's
// interrupt (z80_interrupt) and the NMI (z80_nmi), which run through the handlers' working state
// (z80::Core), and instruction_step (core/step.h).
int run_frame();
// A frame of a recorded run: instruction by instruction until `fetches` opcode fetches (as
// fetch_count counts them) have run since it began, then the frame-end work and the interrupt as
// run_frame's. A frame that the count ends before its T-states are up has its remaining scanlines
// worked at once and the next begins at T-state 0; one that runs past them carries the excess
// over as run_frame does. Returns emulator_running.
int run_counted_frame(uint32_t fetches);
void run_emulation();
void z80_interrupt(int request);
// The non-maskable interrupt, taken between instructions: PC pushed, on to 0x0066.
void z80_nmi();
