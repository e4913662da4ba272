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
#include "ui/dialogs.h"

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
    return static_cast<uint32_t>(picture_origin + (scanline - first_border_line) * vga_stride);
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

void choose_cell_colours() {
    frame_mono = mono_display != 0;
    frame_flash_inverted = (flash_counter & 16) != 0;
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
void build_block(const uint8_t* pixels, const uint8_t* attrs, int first_line) {
    const __m128i seven = _mm_set1_epi8(7), bright_bit = _mm_set1_epi8(0x40), eight = _mm_set1_epi8(8);
    const __m128i flash_bit = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i flash_swaps = frame_flash_inverted ? _mm_set1_epi8(-1) : _mm_setzero_si128();
    const __m128i fifteen = _mm_set1_epi8(15);
    __m128i bits[4];
    for (int k = 0; k < 4; ++k)
        bits[k] = _mm_set1_epi16(static_cast<short>(((0x08 >> k) << 8) | (0x80 >> k)));
    for (int y = 0; y < BLOCK_LINES; ++y) {
        const int line = first_line + y;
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
            const __m128i paper_lo = _mm_unpacklo_epi8(paper, paper),
                          paper_hi = _mm_unpackhi_epi8(paper, paper);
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

void build_block(const uint8_t* pixels, const uint8_t* attrs, int first_line) {
    for (int y = 0; y < BLOCK_LINES; ++y) {
        const uint8_t* p = pixels + (first_line + y) * SCREEN_COLUMNS;
        const uint8_t* a = attrs + (first_line + y) * SCREEN_COLUMNS;
        for (int j = 0; j < SCREEN_COLUMNS; ++j) {
            const uint64_t w = paper_of[a[j]] ^ (flip_of[a[j]] & pixel_spread.word[p[j]]);
            for (int k = 0; k < 4; ++k) {
                const uint16_t two = static_cast<uint16_t>(w >> (16 * k));
                std::memcpy(&block_planes[k][y][2 * j], &two, 2);
            }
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

// Each row's border goes out as a string of 32-bit words of its colour: one colour per scanline
// from border_colours, or, for a frame whose border changes were timed, the colour of each 8-pixel
// block at the moment the beam draws it.
void draw_border() {
    const int first = first_border_line < 0 ? 0 : first_border_line;
    const int last = last_border_line >= BORDER_TABLE_LINES ? BORDER_TABLE_LINES - 1 : last_border_line;
    const BorderTrace& trace = beam.shown;
    const bool timed = trace.timed && trace.count > 0;
    BorderWalk walk(trace);
    uint32_t words[ROW_BYTES / 4];
    for (int s = first; s <= last; ++s) {
        if (timed) {
            // T-state at which the beam draws the row's leftmost block.
            const int32_t t0 = trace.picture_origin + (s - FIRST_SCREEN_SCANLINE) * trace.line_tstates -
                               SIDE_BLOCKS * BLOCK_PIXELS / 2;
            const uint32_t start = walk.colour_at(t0);
            if (!walk.changes_by(t0 + (ROW_BLOCKS - 1) * BLOCK_PIXELS / 2)) {
                for (uint32_t& w : words) w = start;
            } else {
                // A byte is four pixels of one colour, so a block is two bytes.
                uint8_t* row = reinterpret_cast<uint8_t*>(words);
                for (int b = 0; b < ROW_BLOCKS; ++b) {
                    const uint8_t c = static_cast<uint8_t>(walk.colour_at(t0 + b * BLOCK_PIXELS / 2));
                    row[2 * b] = c;
                    row[2 * b + 1] = c;
                }
            }
        } else {
            for (uint32_t& w : words) w = border_colours[s];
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

// What the last frame drew into the VGA memory: when the next one would draw the same, with no one
// else having drawn in between, its drawing is skipped (the memory already holds it).
struct LastDrawn {
    bool valid = false;
    uint64_t memory_changes = 0;  // vga_memory_changes() after that frame's drawing
    bool mono = false;
    bool flash_inverted = false;
    int first_border_line = 0;
    int last_border_line = 0;
    int picture_origin = 0;
    int vga_stride = 0;
    bool timed = false;
    uint32_t start_colour = 0;
    int32_t trace_origin = 0;
    int32_t trace_line_tstates = 0;
    int change_count = 0;
    uint32_t border_colours[BORDER_TABLE_LINES];
    BorderChange changes[BORDER_CHANGES_MAX];
    uint8_t capture[2 * SCREEN_LINES * SCREEN_COLUMNS];
};
LastDrawn last_drawn;

// Whether this frame would draw exactly what the last one drew, and that is still in the memory.
// Otherwise the frame is remembered as the one about to be drawn.
bool same_as_last_drawn(const uint8_t* capture) {
    LastDrawn& l = last_drawn;
    const BorderTrace& trace = beam.shown;
    const bool timed = trace.timed && trace.count > 0;
    const bool same =
        l.valid && l.memory_changes == vga_memory_changes() && !vga_chain4() && l.mono == frame_mono &&
        l.flash_inverted == frame_flash_inverted && l.first_border_line == first_border_line &&
        l.last_border_line == last_border_line && l.picture_origin == picture_origin &&
        l.vga_stride == vga_stride && l.timed == timed &&
        (timed ? l.start_colour == trace.start_colour && l.trace_origin == trace.picture_origin &&
                     l.trace_line_tstates == trace.line_tstates && l.change_count == trace.count &&
                     std::memcmp(l.changes, trace.changes,
                                 sizeof(BorderChange) * static_cast<size_t>(trace.count)) == 0
               : std::memcmp(l.border_colours, border_colours, sizeof l.border_colours) == 0) &&
        std::memcmp(l.capture, capture, sizeof l.capture) == 0;
    if (same) return true;
    l.mono = frame_mono;
    l.flash_inverted = frame_flash_inverted;
    l.first_border_line = first_border_line;
    l.last_border_line = last_border_line;
    l.picture_origin = picture_origin;
    l.vga_stride = vga_stride;
    l.timed = timed;
    if (timed) {
        l.start_colour = trace.start_colour;
        l.trace_origin = trace.picture_origin;
        l.trace_line_tstates = trace.line_tstates;
        l.change_count = trace.count;
        std::memcpy(l.changes, trace.changes, sizeof(BorderChange) * static_cast<size_t>(trace.count));
    } else {
        std::memcpy(l.border_colours, border_colours, sizeof l.border_colours);
    }
    std::memcpy(l.capture, capture, sizeof l.capture);
    return false;
}

}  // namespace

void render_frame(const uint8_t* capture) {
    const uint8_t* pixels = capture;
    const uint8_t* attrs = capture + SCREEN_LINES * SCREEN_COLUMNS;

    if (timing_colours) set_dac_entry(0, 63, 0, 63);
    choose_cell_colours();
    flash_counter = (flash_counter & 31) + 1;
    if (timing_colours) set_dac_entry(0, 0, 0, 0);

    wait_vretrace();

    // An unchanged frame makes the same port accesses (the map mask is set as when drawing) but
    // writes nothing. A message goes between the border and the screen, so a frame with one draws.
    const bool skip = same_as_last_drawn(capture) && message_frames == 0;
    if (timing_colours) set_dac_entry(0, 0, 0, 63);
    map_mask(0x0F);
    if (!skip) draw_border();
    const bool text = message_frames != 0;
    if (text) {
        message_frames -= 1;
        machine_hooks.draw_text(16, 8, message_text, message_colour, -1);
    }

    if (timing_colours) set_dac_entry(0, 63, 0, 0);
    // Each block of lines goes out plane by plane, the highest first.
    for (int block = 0; block < SCREEN_LINES; block += BLOCK_LINES) {
        if (!skip) build_block(pixels, attrs, block);
        const uint32_t d = row_start(FIRST_SCREEN_SCANLINE + block) + SIDE_BORDER_BYTES;
        for (int plane = 3; plane >= 0; --plane) {
            map_mask(1 << plane);
            if (!skip)
                pc_video_write_rows(d, static_cast<uint32_t>(vga_stride), &block_planes[plane][0][0],
                                    SCREEN_BYTES, BLOCK_LINES);
        }
    }
    // A message drawn over the picture must be drawn over again by the next frame.
    last_drawn.valid = !text;
    last_drawn.memory_changes = vga_memory_changes();

    if (timing_colours) set_dac_entry(0, 0, 63, 0);
    ay_update();
    if (timing_colours) set_dac_entry(0, 63, 63, 0);
}
