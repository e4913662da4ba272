// Draws the emulated picture, border and screen, into the unchained VGA memory once per frame,
// from what the scanline work captured: each screen line's pixel and attribute bytes and each
// scanline's border colour.
#include "display/renderer.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "display/vga_modes.h"
#include "machine/beam.h"
#include "machine/frame.h"
#include "pc/io.h"
#include "pc/vga.h"
#include "sound/ay.h"

namespace {

constexpr int SCREEN_LINES = 192;
constexpr int SCREEN_COLUMNS = 32;
constexpr int FIRST_SCREEN_SCANLINE = 64;
constexpr int LAST_SCREEN_SCANLINE = FIRST_SCREEN_SCANLINE + SCREEN_LINES - 1;
constexpr int BORDER_TABLE_LINES = 312;
constexpr int SIDE_BORDER_BYTES = 12;  // 48 pixels
constexpr int SCREEN_BYTES = 64;       // 256 pixels, two bytes per pixel byte and plane
constexpr int ROW_BYTES = 88;          // 352 pixels

void map_mask(int planes) { pc_outw(0x3C4, static_cast<uint16_t>((planes << 8) | 0x02)); }

uint32_t row_start(int scanline) {
    return static_cast<uint32_t>(frontend.screen.picture_origin +
                                 (scanline - frontend.screen.first_border_line) * frontend.screen.vga_stride);
}

// How this frame colours the cells: mono (ink 0 on paper 15 whatever the attribute), and whether
// the flashing cells show ink and paper swapped.
bool frame_mono;
bool frame_flash_inverted;

#if !defined(__SSE2__)
// The colours of each of the 256 attribute values in this frame's flash phase, in all eight bytes
// of a word: the paper, and ink XOR paper.
uint64_t paper_of[256];
uint64_t flip_of[256];
#endif

void choose_cell_colours(const Spectrum& m) {
    frame_mono = frontend.screen.mono_display != 0;
    frame_flash_inverted = (m.ula.flash_phase & 16) != 0;
#if !defined(__SSE2__)
    constexpr uint64_t ALL_BYTES = 0x0101010101010101;
    for (int a = 0; a < 256; ++a) {
        int ink = a & 7;
        int paper = (a >> 3) & 7;
        if (a & 0x40) {
            ink += 8;
            paper += 8;
        }
        if ((a & 0x80) && frame_flash_inverted) {
            const int t = ink;
            ink = paper;
            paper = t;
        }
        if (frame_mono) {
            ink = 0;
            paper = 15;
        }
        paper_of[a] = static_cast<uint64_t>(paper) * ALL_BYTES;
        flip_of[a] = static_cast<uint64_t>(ink ^ paper) * ALL_BYTES;
    }
#endif
}

constexpr int BLOCK_LINES = 64;

// The four planes' screen bytes of one block of screen lines: pixel 8j + k and 8j + 4 + k of each
// line in bytes 2j and 2j + 1 of its line in plane k.
uint8_t block_planes[4][BLOCK_LINES][SCREEN_BYTES];

#if defined(__SSE2__)
// Sixteen cells at a time: the paper and ink XOR paper of each cell from its attribute, then per
// plane each pixel byte twice over, its two pixels of that plane picked out as ink or paper.
// Builds line y of the block from screen line `line`.
inline void build_line(const uint8_t* pixels, const uint8_t* attrs, int line, int y) {
    const __m128i seven = _mm_set1_epi8(7), bright_bit = _mm_set1_epi8(0x40), eight = _mm_set1_epi8(8);
    const __m128i flash_bit = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i flash_swaps = frame_flash_inverted ? _mm_set1_epi8(-1) : _mm_setzero_si128();
    const __m128i fifteen = _mm_set1_epi8(15);
    __m128i bits[4];
    for (int k = 0; k < 4; ++k)
        bits[k] = _mm_set1_epi16(static_cast<short>(((0x08 >> k) << 8) | (0x80 >> k)));
    for (int g = 0; g < SCREEN_COLUMNS; g += 16) {
        const __m128i pix =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + line * SCREEN_COLUMNS + g));
        const __m128i attr =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(attrs + line * SCREEN_COLUMNS + g));
        __m128i paper, flip;
        if (frame_mono) {
            paper = fifteen;
            flip = fifteen;
        } else {
            const __m128i bright =
                _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(attr, bright_bit), bright_bit), eight);
            const __m128i ink = _mm_or_si128(_mm_and_si128(attr, seven), bright);
            paper = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(attr, 3), seven), bright);
            flip = _mm_xor_si128(ink, paper);
            const __m128i swapped =
                _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(attr, flash_bit), flash_bit), flash_swaps);
            paper = _mm_xor_si128(paper, _mm_and_si128(flip, swapped));
        }
        const __m128i pix_lo = _mm_unpacklo_epi8(pix, pix), pix_hi = _mm_unpackhi_epi8(pix, pix);
        const __m128i paper_lo = _mm_unpacklo_epi8(paper, paper), paper_hi = _mm_unpackhi_epi8(paper, paper);
        const __m128i flip_lo = _mm_unpacklo_epi8(flip, flip), flip_hi = _mm_unpackhi_epi8(flip, flip);
        for (int k = 0; k < 4; ++k) {
            const __m128i ink_lo = _mm_cmpeq_epi8(_mm_and_si128(pix_lo, bits[k]), bits[k]);
            const __m128i ink_hi = _mm_cmpeq_epi8(_mm_and_si128(pix_hi, bits[k]), bits[k]);
            uint8_t* out = &block_planes[k][y][2 * g];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_xor_si128(paper_lo, _mm_and_si128(flip_lo, ink_lo)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                             _mm_xor_si128(paper_hi, _mm_and_si128(flip_hi, ink_hi)));
        }
    }
}
#else
// The eight pixels of a pixel byte as 0xFF (ink) or 0x00 (paper), ordered by the plane they go
// to: bytes 2k and 2k + 1 are pixels k and 4 + k, the two bytes of that pixel byte in plane k.
struct PixelSpread {
    uint64_t word[256];
    constexpr PixelSpread() : word() {
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 4; ++k) {
                if ((b >> (7 - k)) & 1) word[b] |= uint64_t{0xFF} << (16 * k);
                if ((b >> (3 - k)) & 1) word[b] |= uint64_t{0xFF} << (16 * k + 8);
            }
    }
};
constexpr PixelSpread pixel_spread;

// Builds line y of the block from screen line `line`.
inline void build_line(const uint8_t* pixels, const uint8_t* attrs, int line, int y) {
    const uint8_t* p = pixels + line * SCREEN_COLUMNS;
    const uint8_t* a = attrs + line * SCREEN_COLUMNS;
    for (int j = 0; j < SCREEN_COLUMNS; ++j) {
        const uint64_t w = paper_of[a[j]] ^ (flip_of[a[j]] & pixel_spread.word[p[j]]);
        for (int k = 0; k < 4; ++k) {
            const uint16_t two = static_cast<uint16_t>(w >> (16 * k));
            std::memcpy(&block_planes[k][y][2 * j], &two, 2);
        }
    }
}
#endif

// The border colour in time, for drawing a frame's rows one after another: colour_at asks for
// T-states that never go back.
struct BorderWalk {
    const BorderTrace& trace;
    int next = 0;
    uint32_t colour;
    explicit BorderWalk(const BorderTrace& t) : trace(t), colour(t.start_colour) {}
    uint32_t colour_at(int32_t t) {
        while (next < trace.count && trace.changes[next].t <= t) colour = trace.changes[next++].colour;
        return colour;
    }
    // Whether the colour changes after T-state t up to and including T-state end.
    bool changes_by(int32_t end) const { return next < trace.count && trace.changes[next].t <= end; }
};

constexpr int BLOCK_PIXELS = 8;  // the border's resolution: 8 pixels, 4 T-states of the beam
constexpr int ROW_BLOCKS = ROW_BYTES * 4 / BLOCK_PIXELS;
constexpr int SIDE_BLOCKS = SIDE_BORDER_BYTES * 4 / BLOCK_PIXELS;
constexpr int ROW_WORDS = ROW_BYTES / 4;

// What the last frame drew into the VGA memory, row by row and line by line. While the memory still
// holds it (no one else drew since, and the picture lies where it lay), a border row or screen line
// that would come out the same is not written again: the memory already holds those bytes, so the
// write would store nothing.
struct LastDrawn {
    bool valid = false;
    uint64_t memory_changes = 0;  // vga_memory_changes() after that frame's drawing
    int first_border_line = 0;
    int last_border_line = 0;
    int picture_origin = 0;
    int vga_stride = 0;
    // Each scanline's border row: not drawn, one colour (row_colour), or mixed (row_words).
    enum RowKind : uint8_t { NOT_DRAWN, SOLID, MIXED };
    RowKind row_kind[BORDER_TABLE_LINES] = {};
    uint32_t row_colour[BORDER_TABLE_LINES] = {};
    uint32_t row_words[BORDER_TABLE_LINES][ROW_WORDS] = {};
    bool all_solid = false;  // whether every row drawn was one colour
    // The screen: the colouring and the capture it was drawn from.
    bool mono = false;
    bool flash_inverted = false;
    uint8_t capture[2 * SCREEN_LINES * SCREEN_COLUMNS] = {};
};
LastDrawn last_drawn;

// Whether the VGA memory holds what the last frame drew, where this frame would draw it: then only
// rows and lines that differ need to go out. The rows must lie apart and within the window, so that
// no row's bytes fall on another's.
bool last_drawing_held() {
    const LastDrawn& l = last_drawn;
    const int first = frontend.screen.first_border_line < 0 ? 0 : frontend.screen.first_border_line;
    const int last = frontend.screen.last_border_line >= BORDER_TABLE_LINES
                         ? BORDER_TABLE_LINES - 1
                         : frontend.screen.last_border_line;
    return l.valid && l.memory_changes == vga_memory_changes() && !vga_chain4() &&
           l.first_border_line == frontend.screen.first_border_line &&
           l.last_border_line == frontend.screen.last_border_line &&
           l.picture_origin == frontend.screen.picture_origin && l.vga_stride == frontend.screen.vga_stride &&
           frontend.screen.vga_stride >= ROW_BYTES && frontend.screen.picture_origin >= 0 &&
           int64_t{frontend.screen.picture_origin} +
                   int64_t{last - frontend.screen.first_border_line} * frontend.screen.vga_stride +
                   ROW_BYTES <=
               65536 &&
           first <= last;
}

void remember_geometry() {
    LastDrawn& l = last_drawn;
    l.first_border_line = frontend.screen.first_border_line;
    l.last_border_line = frontend.screen.last_border_line;
    l.picture_origin = frontend.screen.picture_origin;
    l.vga_stride = frontend.screen.vga_stride;
}

// Each row's border goes out as a string of 32-bit words of its colour: one colour per scanline
// from border_colours, or, for a frame whose border changes were timed, the colour of each 8-pixel
// block at the moment the beam draws it. With `held`, a row the same as the last frame's is skipped.
void draw_border(const Spectrum& m, bool held) {
    LastDrawn& l = last_drawn;
    const int first = frontend.screen.first_border_line < 0 ? 0 : frontend.screen.first_border_line;
    const int last = frontend.screen.last_border_line >= BORDER_TABLE_LINES
                         ? BORDER_TABLE_LINES - 1
                         : frontend.screen.last_border_line;
    const BorderTrace& trace = m.beam.shown;
    const bool timed = trace.timed && trace.count > 0;
    // A frame of one colour per row as the last one: the rows' colours decide.
    if (held && !timed && l.all_solid &&
        std::memcmp(&l.row_colour[first], &m.ula.border_colours[first],
                    sizeof(uint32_t) * static_cast<size_t>(last - first + 1)) == 0)
        return;
    BorderWalk walk(trace);
    uint32_t words[ROW_WORDS];
    l.all_solid = true;
    for (int s = first; s <= last; ++s) {
        uint32_t solid = 0;
        bool mixed = false;
        if (timed) {
            // T-state at which the beam draws the row's leftmost block.
            const int32_t t0 = trace.picture_origin + (s - FIRST_SCREEN_SCANLINE) * trace.line_tstates -
                               SIDE_BLOCKS * BLOCK_PIXELS / 2;
            solid = walk.colour_at(t0);
            if (walk.changes_by(t0 + (ROW_BLOCKS - 1) * BLOCK_PIXELS / 2)) {
                mixed = true;
                l.all_solid = false;
                // A byte is four pixels of one colour, so a block is two bytes.
                uint8_t* row = reinterpret_cast<uint8_t*>(words);
                for (int b = 0; b < ROW_BLOCKS; ++b) {
                    const uint8_t c = static_cast<uint8_t>(walk.colour_at(t0 + b * BLOCK_PIXELS / 2));
                    row[2 * b] = c;
                    row[2 * b + 1] = c;
                }
            }
        } else {
            solid = m.ula.border_colours[s];
        }
        if (!mixed) {
            if (held && l.row_kind[s] == LastDrawn::SOLID && l.row_colour[s] == solid) continue;
            for (uint32_t& w : words) w = solid;
            l.row_kind[s] = LastDrawn::SOLID;
            l.row_colour[s] = solid;
        } else {
            if (held && l.row_kind[s] == LastDrawn::MIXED &&
                std::memcmp(l.row_words[s], words, sizeof words) == 0)
                continue;
            l.row_kind[s] = LastDrawn::MIXED;
            std::memcpy(l.row_words[s], words, sizeof words);
        }
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
        const uint32_t d = row_start(s);
        if (s >= FIRST_SCREEN_SCANLINE && s <= LAST_SCREEN_SCANLINE) {
            pc_video_write_block(d, bytes, SIDE_BORDER_BYTES);
            pc_video_write_block(d + SIDE_BORDER_BYTES + SCREEN_BYTES,
                                 bytes + SIDE_BORDER_BYTES + SCREEN_BYTES, SIDE_BORDER_BYTES);
        } else {
            pc_video_write_block(d, bytes, ROW_BYTES);
        }
    }
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Whether the 32 bytes at a and b differ.
inline bool differ32(const uint8_t* a, const uint8_t* b) {
    return ((load64(a) ^ load64(b)) | (load64(a + 8) ^ load64(b + 8)) | (load64(a + 16) ^ load64(b + 16)) |
            (load64(a + 24) ^ load64(b + 24))) != 0;
}

// Whether any of the 32 attributes at a has FLASH set.
inline bool any_flash(const uint8_t* a) {
    return ((load64(a) | load64(a + 8) | load64(a + 16) | load64(a + 24)) & 0x8080808080808080) != 0;
}

// Which screen lines must go out: with `held`, those whose capture or colouring differs from what
// the last frame drew (a new flash phase only matters to lines with a flashing cell); otherwise
// all. The capture and colouring are remembered as drawn. Returns whether any line must.
bool choose_screen_lines(const uint8_t* capture, bool held, bool (&changed)[SCREEN_LINES]) {
    LastDrawn& l = last_drawn;
    constexpr size_t PIXEL_BYTES = SCREEN_LINES * SCREEN_COLUMNS;
    const uint8_t* attrs = capture + PIXEL_BYTES;
    const bool colouring_held = held && l.mono == frame_mono;
    const bool flash_held = frame_mono || l.flash_inverted == frame_flash_inverted;
    l.mono = frame_mono;
    l.flash_inverted = frame_flash_inverted;
    if (colouring_held && flash_held && std::memcmp(l.capture, capture, sizeof l.capture) == 0) return false;
    bool any = false;
    for (int y = 0; y < SCREEN_LINES; ++y) {
        const size_t at = static_cast<size_t>(y) * SCREEN_COLUMNS;
        uint8_t* last_pixels = l.capture + at;
        uint8_t* last_attrs = l.capture + PIXEL_BYTES + at;
        const bool differs = !colouring_held || differ32(last_pixels, capture + at) ||
                             differ32(last_attrs, attrs + at) || (!flash_held && any_flash(attrs + at));
        changed[y] = differs;
        if (differs) {
            std::memcpy(last_pixels, capture + at, SCREEN_COLUMNS);
            std::memcpy(last_attrs, attrs + at, SCREEN_COLUMNS);
            any = true;
        }
    }
    return any;
}

// The screen lines marked changed, block by block and plane by plane (the highest first); the map
// mask is set for every plane of every block, whether anything goes out or not.
void draw_screen(const uint8_t* capture, bool any, const bool (&changed)[SCREEN_LINES]) {
    const uint8_t* pixels = capture;
    const uint8_t* attrs = capture + SCREEN_LINES * SCREEN_COLUMNS;
    const uint32_t stride = static_cast<uint32_t>(frontend.screen.vga_stride);
    for (int block = 0; block < SCREEN_LINES; block += BLOCK_LINES) {
        bool block_changed = false;
        if (any)
            for (int y = 0; y < BLOCK_LINES; ++y)
                if (changed[block + y]) {
                    build_line(pixels, attrs, block + y, y);
                    block_changed = true;
                }
        const uint32_t d = row_start(FIRST_SCREEN_SCANLINE + block) + SIDE_BORDER_BYTES;
        for (int plane = 3; plane >= 0; --plane) {
            map_mask(1 << plane);
            if (!block_changed) continue;
            // Each run of changed lines as one string of rows.
            for (int y = 0; y < BLOCK_LINES;) {
                if (!changed[block + y]) {
                    ++y;
                    continue;
                }
                int end = y + 1;
                while (end < BLOCK_LINES && changed[block + end]) ++end;
                pc_video_write_rows(d + static_cast<uint32_t>(y) * stride, stride, &block_planes[plane][y][0],
                                    SCREEN_BYTES, static_cast<uint32_t>(end - y));
                y = end;
            }
        }
    }
}

}  // namespace

void render_frame(Spectrum& m) {
    const uint8_t* capture = &m.ula.capture.pixels[0][0];
    if (frontend.screen.timing_colours) set_dac_entry(0, 63, 0, 63);
    choose_cell_colours(m);
    if (frontend.screen.timing_colours) set_dac_entry(0, 0, 0, 0);

    // Paced on the clock, the frame's time has already passed (frame_end): the picture is drawn at
    // once and shown at the next retrace.
    if (!frontend.screen.paced_by_clock) wait_vretrace();

    // Only what differs from the last frame's drawing goes out, with the same port accesses (the
    // map mask is set as when drawing everything). A message goes between the border and the
    // screen, so a frame with one draws everything.
    // The status line is the user interface's (show_message); the frame counts its life down.
    UiState& ui = frontend.ui;
    const bool text = ui.message_frames != 0;
    const bool held = !text && last_drawing_held();
    remember_geometry();
    bool changed[SCREEN_LINES];
    const bool any_line = choose_screen_lines(capture, held, changed);
    if (frontend.screen.timing_colours) set_dac_entry(0, 0, 0, 63);
    map_mask(0x0F);
    draw_border(m, held);
    if (text) {
        ui.message_frames -= 1;
        frontend_service.draw_text(16, 8, ui.message_text, ui.message_colour, -1);
    }

    if (frontend.screen.timing_colours) set_dac_entry(0, 63, 0, 0);
    draw_screen(capture, any_line, changed);
    // A message drawn over the picture must be drawn over again by the next frame.
    last_drawn.valid = !text;
    last_drawn.memory_changes = vga_memory_changes();

    if (frontend.screen.timing_colours) set_dac_entry(0, 0, 63, 0);
    ay_update(m.ay);
    if (frontend.screen.timing_colours) set_dac_entry(0, 63, 63, 0);
}
