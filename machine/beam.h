// The ULA's clockwork within a frame: where the processor's bus cycles fall, when the ULA fetches
// each screen cell, what the floating bus carries, the border changes with their T-states, and how
// long the frame interrupt is held.
#pragma once
#include <cstdint>

#include "core/beam_timing.h"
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

// Sets the ULA timing of the model just reset (frame_tstates and line_tstates already set) and
// starts a fresh frame.
void beam_reset(const BeamModel& m);

// Brings the capture buffers up to T-state t: every cell whose fetch moment is at or before t is
// copied from the displayed screen as it is now.
void beam_catch_up(int32_t t);

// T-state of the pixel fetch of cell c of screen line y (the ULA's attribute fetch follows one later,
// the Pentagon's comes with it; the capture takes both at this moment).
inline int32_t beam_cell_offset(int c) {
    return spectrum.beam.paired_cells ? (c >> 1) * 8 + (c & 1) * 2 : c * 4;
}
inline int32_t beam_fetch_moment(int y, int c) {
    return spectrum.beam.fetch_origin + y * spectrum.beam.line_tstates + beam_cell_offset(c);
}

// Before the processor writes byte `offset` (0-6911) of the displayed screen at T-state t: the
// cells that show the byte and whose fetch moment has passed but that are not yet copied are
// brought in first (with everything before them). Cells still to be fetched will see the write,
// and cells copied already keep what the ULA fetched.
void beam_screen_write(uint32_t offset, int32_t t);
inline void beam_before_screen_write(uint32_t offset, int32_t t) {
    if (t >= spectrum.beam.next_fetch) z80::bus->screen_write(offset, t);  // beam_screen_write
}

// Whether beam_screen_write has anything to bring in for the byte: one of the cells that show it
// is not copied yet and its fetch moment has come.
inline bool beam_write_needs_catch_up(uint32_t offset, int32_t t) {
    int first_line, last_line;
    const int c = static_cast<int>(offset & 31);
    if (offset < 6144) {
        first_line = last_line =
            static_cast<int>(((offset >> 5) & 0xC0) | ((offset >> 2) & 0x38) | ((offset >> 8) & 7));
    } else {
        first_line = static_cast<int>((offset - 6144) >> 5) * 8;
        last_line = first_line + 7;
    }
    if (last_line * 32 + c < spectrum.beam.fetch_line * 32 + spectrum.beam.fetch_cell)
        return false;                              // copied already
    return beam_fetch_moment(first_line, c) <= t;  // or still to come
}

// The byte the ULA is fetching at T-state t (pixel or attribute), 0xFF between fetches.
uint8_t beam_floating_bus(int32_t t);

// Records a border colour change at T-state t; a colour equal to the trace's last is no change.
void beam_border_change(int32_t t, uint32_t colour);

// At the start of a frame: no cell fetched yet, the border trace begun with the current colour.
void beam_begin_frame();
// At the end of a frame: all remaining cells fetched and the border trace handed to the renderer.
void beam_end_frame();
