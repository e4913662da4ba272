// The ULA's clockwork within a frame: where the processor's bus cycles fall, when the ULA fetches
// each screen cell, what the floating bus carries, the border changes with their T-states, and how
// long the frame interrupt is held.
#pragma once
#include <cstdint>

// One change of the border colour, at the T-state at which the OUT wrote it.
struct BorderChange {
    int32_t t;
    uint32_t colour;  // colour 0-7 in all four bytes, as border_colour
};

constexpr int BORDER_CHANGES_MAX = 8192;

// The border colour of a frame: the colour it started with and its changes in time order. With
// `timed` clear the frame's border is drawn from the per-line table instead.
struct BorderTrace {
    bool timed = false;
    uint32_t start_colour = 0;
    uint32_t last_colour = 0;  // the colour after the last change
    int count = 0;
    int32_t picture_origin = 0;  // T-state at which the beam draws screen pixel (0, 0)
    int32_t line_tstates = 0;
    BorderChange changes[BORDER_CHANGES_MAX];
};

struct BeamTiming {
    // T-state at which the processor's next bus cycle begins. The frame loop sets it to `tstates` at
    // each instruction's start; every fetch (4 T-states), memory access (3) and I/O cycle (4) moves
    // it on, and a contention delay moves it and `tstates` alike. So an access is contended at the
    // T-state at which it really happens, not at the end of its instruction.
    int32_t access = 0;
    // T-state of the last T-state of the last I/O cycle: the moment at which port_in samples the
    // data bus and port_out's write takes effect.
    int32_t io_moment = 0;

    // The ULA's timing of the model; `exact` is clear for the Pentagon, which keeps capturing each
    // screen line at its end.
    bool exact = false;
    int32_t first_contended = -1;  // -1: no contention
    int32_t fetch_origin = 0;      // T-state of the first pixel fetch of screen line 0
    int32_t line_tstates = 224;
    int32_t interrupt_length = 32;  // T-states the frame interrupt is held

    // Fetch progress of this frame: the cells before (fetch_line, fetch_cell) are in the capture
    // buffers; next_fetch is the T-state of the next cell's pixel fetch (INT32_MAX when all are in).
    int fetch_line = 0;
    int fetch_cell = 0;
    int32_t next_fetch = INT32_MAX;

    // The interrupt request still held at the start of a frame because IFF1 was clear (INT_NONE
    // when there is none).
    int held_request = -1;

    BorderTrace border;  // this frame's, being recorded
    BorderTrace shown;   // the last whole frame's, which the renderer draws
};

extern BeamTiming beam;

// Sets the ULA timing of the model just reset (frame_tstates and line_tstates already set) and
// starts a fresh frame.
void beam_reset(int32_t first_contended, int32_t interrupt_length, bool exact);

// Brings the capture buffers up to T-state t: every cell whose fetch moment is at or before t is
// copied from the displayed screen as it is now.
void beam_catch_up(int32_t t);

// T-state of the pixel fetch of cell c of screen line y (its attribute follows one later).
inline int32_t beam_fetch_moment(int y, int c) {
    return beam.fetch_origin + y * beam.line_tstates + (c >> 1) * 8 + (c & 1) * 2;
}

// Before the processor writes byte `offset` (0-6911) of the displayed screen at T-state t: the
// cells that show the byte and whose fetch moment has passed but that are not yet copied are
// brought in first (with everything before them). Cells still to be fetched will see the write,
// and cells copied already keep what the ULA fetched.
void beam_screen_write(uint32_t offset, int32_t t);
inline void beam_before_screen_write(uint32_t offset, int32_t t) {
    if (t >= beam.next_fetch) beam_screen_write(offset, t);
}

// The byte the ULA is fetching at T-state t (pixel or attribute), 0xFF between fetches.
uint8_t beam_floating_bus(int32_t t);

// Records a border colour change at T-state t; a colour equal to the trace's last is no change.
void beam_border_change(int32_t t, uint32_t colour);

// At the start of a frame: no cell fetched yet, the border trace begun with the current colour.
void beam_begin_frame();
// At the end of a frame: all remaining cells fetched and the border trace handed to the renderer.
void beam_end_frame();
