// The ULA's clockwork within a frame. Each screen line's fetches take the first 128 T-states from
// the line's first contended T-state: in every group of 8 the ULA reads the pixel byte and the
// attribute byte of one cell, then of the next, in T-states 3 to 6 of the group (14338 to 14341 for
// the first cells of the 48K's screen, 14364 to 14367 on the 128K), and rests in the other four. The
// Pentagon's video controller contends nothing; it reads one cell every 4 T-states from its first
// fetch, 17989 T-states (80 lines and 69 T-states) after the interrupt (see models.cpp).
// The capture is caught up lazily: only when the displayed screen is written, the screen bank is
// switched, a line ends or the frame ends are the cells whose moment has passed copied over.
#include "machine/beam.h"

#include <cstring>

#include "core/z80.h"
#include "machine/frame.h"
#include "machine/memory.h"
#include "machine/ports.h"

namespace {

constexpr int SCREEN_LINES = 192;
constexpr int CELLS = 32;

int interleaved(int y) { return (y & 0xC0) + 8 * (y & 7) + ((y >> 3) & 7); }

const uint8_t* displayed_screen(const Spectrum& m) {
    return ram_bank(m.memory, m.memory.paging_screen ? 7 : 5);
}

int32_t fetch_moment(int y, int c) { return beam_fetch_moment(y, c); }

// Copies n cells (1 to 32) as at most two overlapping moves of a fixed size, which stay in line: a
// library call for the few cells of a line's part costs more than the copy.
inline void copy_cells(uint8_t* to, const uint8_t* from, int n) {
    if (n >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

}  // namespace

void beam_begin_frame(Spectrum& m) {
    m.beam.fetch_line = 0;
    m.beam.fetch_cell = 0;
    m.beam.next_fetch = m.beam.exact ? fetch_moment(0, 0) : INT32_MAX;
    m.beam.border.timed = m.beam.exact;
    m.beam.border.start_colour = m.ula.border_colour;
    m.beam.border.last_colour = m.ula.border_colour;
    m.beam.border.count = 0;
    m.beam.border.picture_origin = m.beam.fetch_origin + m.beam.picture_offset;
    m.beam.border.line_tstates = m.beam.line_tstates;
}

void beam_reset(Spectrum& m, const BeamModel& model) {
    m.beam.exact = model.exact;
    m.beam.first_contended = model.first_contended;
    m.beam.fetch_origin = model.first_fetch;
    m.beam.paired_cells = model.paired_cells;
    m.beam.picture_offset = model.picture_offset;
    m.beam.line_tstates = m.cpu.line_tstates;
    m.beam.interrupt_length = model.interrupt_length;
    m.beam.held_request = INT_NONE;
    m.beam.access = m.cpu.tstates;
    m.beam.shown.timed = false;
    m.beam.shown.count = 0;
    beam_begin_frame(m);
}

void beam_catch_up(Spectrum& m, int32_t t) {
    if (t < m.beam.next_fetch || !m.beam.exact) return;  // no cell due yet
    // The progress in locals: the capture buffers lie in the machine record too, and the compiler
    // would read the beam's fields again after every copy.
    const uint8_t* screen = displayed_screen(m);
    const int32_t line_tstates = m.beam.line_tstates;
    const bool pairs = m.beam.paired_cells;
    int y = m.beam.fetch_line;
    int from = m.beam.fetch_cell;
    int32_t line_origin = m.beam.fetch_origin + y * line_tstates;  // fetch moment of the line's cell 0
    while (y < SCREEN_LINES) {
        const int32_t rel = t - line_origin;
        if (rel < 0) break;
        // Cells of this line fetched by t: on the ULA two per whole group of 8, then the group's
        // first cell from its T-state 0 and the second from its T-state 2; else one per 4.
        int upto = rel >= 128 ? CELLS : pairs ? 2 * (rel >> 3) + ((rel & 7) >= 2 ? 2 : 1) : (rel >> 2) + 1;
        if (upto > CELLS) upto = CELLS;
        if (from == 0 && upto == CELLS) {
            // A whole line at once (the common case, a line's end): copies of a constant size.
            std::memcpy(m.ula.capture.pixels[y], screen + 32 * interleaved(y), CELLS);
            std::memcpy(m.ula.capture.attrs[y], screen + 6144 + 32 * (y / 8), CELLS);
        } else if (upto > from) {
            copy_cells(&m.ula.capture.pixels[y][from], screen + 32 * interleaved(y) + from, upto - from);
            copy_cells(&m.ula.capture.attrs[y][from], screen + 6144 + 32 * (y / 8) + from, upto - from);
        }
        if (upto < CELLS) {
            from = upto;
            break;
        }
        y += 1;
        from = 0;
        line_origin += line_tstates;
    }
    m.beam.fetch_line = y;
    m.beam.fetch_cell = from;
    m.beam.next_fetch = y < SCREEN_LINES ? line_origin + beam_cell_offset(from) : INT32_MAX;
}

void beam_screen_write(Spectrum& m, uint32_t offset, int32_t t) {
    if (beam_write_needs_catch_up(offset, t)) beam_catch_up(m, t);
}

uint8_t beam_floating_bus(const Spectrum& m, int32_t t) {
    const int32_t rel = t - m.beam.fetch_origin;
    if (!m.beam.exact || rel < 0) return 0xFF;
    const int y = rel / m.beam.line_tstates;
    const int x = rel % m.beam.line_tstates;
    if (y >= SCREEN_LINES || x >= 128 || (x & 7) >= 4) return 0xFF;
    const int c = (x >> 3) * 2 + ((x & 7) >> 1);
    const uint8_t* screen = displayed_screen(m);
    return (x & 1) ? screen[6144 + 32 * (y / 8) + c] : screen[32 * interleaved(y) + c];
}

void beam_border_change(Spectrum& m, int32_t t, uint32_t colour) {
    BorderTrace& b = m.beam.border;
    if (!b.timed) return;
    if (colour == b.last_colour) return;
    b.last_colour = colour;
    // A frame with more changes than the list holds keeps its last colour in the last entry.
    if (b.count == BORDER_CHANGES_MAX) {
        b.changes[b.count - 1].colour = colour;
        return;
    }
    b.changes[b.count++] = BorderChange{t, colour};
}

void beam_end_frame(Spectrum& m) {
    beam_catch_up(m, INT32_MAX);
    BorderTrace& s = m.beam.shown;
    const BorderTrace& b = m.beam.border;
    s.timed = b.timed;
    s.start_colour = b.start_colour;
    s.count = b.count;
    s.picture_origin = b.picture_origin;
    s.line_tstates = b.line_tstates;
    std::memcpy(s.changes, b.changes, sizeof(BorderChange) * static_cast<size_t>(b.count));
}
