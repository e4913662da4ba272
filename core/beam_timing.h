// The ULA's timing state within a frame, which the processor reaches on every bus cycle: where the
// processor's bus cycle stands, the ULA's fetch progress, the border changes and the held
// interrupt. The machine's functions that work on it are in machine/beam.h.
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

    // The ULA's timing of the model; with `exact` clear each screen line is captured at its end
    // and the border sampled once a line.
    bool exact = false;
    int32_t first_contended = -1;  // -1: no contention
    int32_t fetch_origin = 0;      // T-state of the first pixel fetch of screen line 0
    bool paired_cells = true;      // two cells each 8 T-states (else one each 4)
    int32_t picture_offset = -2;   // from the first fetch to the border's block at pixel (0, 0)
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
