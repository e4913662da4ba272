// The ULA's clockwork within a frame: where the processor's bus cycles fall, when the ULA fetches
// each screen cell, what the floating bus carries, the border changes with their T-states, and how
// long the frame interrupt is held.
#pragma once
#include <cstdint>

#include "core/beam_timing.h"
#include "core/memory_bus.h"
#include "core/z80.h"
#include "machine/machine_state.h"

// The video timing of a model.
struct BeamModel {
    int32_t first_contended;   // T-state of the first contended cycle, -1 for none
    int32_t first_fetch;       // T-state of the screen's first pixel fetch
    int32_t interrupt_length;  // T-states the frame interrupt is held
    bool exact;                // screen cells fetched at their T-states (else each line at its end)
    bool paired_cells;         // two cells in each 8 T-states (the ULA), else one every 4 T-states
    int32_t picture_offset;    // T-states from the first fetch to the border's block at pixel (0, 0)
};

// Sets the ULA timing of machine m's model just reset (frame_tstates and line_tstates already set) and
// starts a fresh frame.
void beam_reset(Spectrum& m, const BeamModel& model);

// Brings the capture buffers up to T-state t: every cell whose fetch moment is at or before t is
// copied from the displayed screen as it is now.
void beam_catch_up(Spectrum& m, int32_t t);

// Before the processor writes byte `offset` (0-6911) of the displayed screen at T-state t (the
// bus's screen_write, from beam_before_screen_write in core/memory_bus.h): the cells that show the
// byte and whose fetch moment has passed but that are not yet copied are brought in first (with
// everything before them). Cells still to be fetched will see the write, and cells copied already
// keep what the ULA fetched.
void beam_screen_write(Spectrum& m, uint32_t offset, int32_t t);

// The byte the ULA is fetching at T-state t (pixel or attribute), 0xFF between fetches.
uint8_t beam_floating_bus(const Spectrum& m, int32_t t);

// Records a border colour change at T-state t; a colour equal to the trace's last is no change.
void beam_border_change(Spectrum& m, int32_t t, uint32_t colour);

// At the start of a frame: no cell fetched yet, the border trace begun with the current colour.
void beam_begin_frame(Spectrum& m);
// At the end of a frame: all remaining cells fetched and the border trace handed to the renderer.
void beam_end_frame(Spectrum& m);
