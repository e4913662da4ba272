// Draws the emulated picture, border and screen, into the unchained VGA memory once per frame,
// from what the scanline work captured: each screen line's pixel and attribute bytes and each
// scanline's border colour.
#include "display/renderer.h"

#include "display/vga_modes.h"
#include "machine/frame.h"
#include "pc/io.h"
#include "pc/vga.h"
#include "sound/ay.h"
#include "ui/dialogs.h"

uint32_t flash_counter;
int mono_display;
int timing_colours;

namespace {

constexpr int SCREEN_LINES = 192;
constexpr int SCREEN_COLUMNS = 32;
constexpr int FIRST_SCREEN_SCANLINE = 64;
constexpr int LAST_SCREEN_SCANLINE = FIRST_SCREEN_SCANLINE + SCREEN_LINES - 1;
constexpr int BORDER_TABLE_LINES = 312;
constexpr int SIDE_BORDER_BYTES = 12;  // 48 pixels
constexpr int SCREEN_BYTES = 64;       // 256 pixels, two bytes per pixel byte and plane
constexpr int ROW_BYTES = 88;          // 352 pixels

// Ink and paper of every character cell of every screen line: ink in bits 0-15, paper in bits
// 16-31, each colour in both bytes of its half (the pattern of two neighbouring pixel bytes of
// one plane).
uint32_t colour_pairs[SCREEN_LINES * SCREEN_COLUMNS];

void map_mask(int planes) { pc_outw(0x3C4, static_cast<uint16_t>((planes << 8) | 0x02)); }

uint32_t row_start(int scanline) {
    return static_cast<uint32_t>(picture_origin + (scanline - first_border_line) * vga_stride);
}

void build_colour_pairs(const uint8_t* attrs) {
    constexpr int CELLS = SCREEN_LINES * SCREEN_COLUMNS;
    if (mono_display) {
        for (int i = 0; i < CELLS; ++i) colour_pairs[i] = 0x0F0F0000;
        return;
    }
    // The pair of each of the 256 attribute values in this frame's flash phase, then one lookup
    // per cell.
    const bool flash_inverted = (flash_counter & 16) != 0;
    uint32_t pair_of[256];
    for (int a = 0; a < 256; ++a) {
        int ink = a & 7;
        int paper = (a >> 3) & 7;
        if (a & 0x40) {
            ink += 8;
            paper += 8;
        }
        if ((a & 0x80) && flash_inverted) {
            const int t = ink;
            ink = paper;
            paper = t;
        }
        pair_of[a] = static_cast<uint32_t>(ink * 0x0101) | (static_cast<uint32_t>(paper * 0x0101) << 16);
    }
    for (int i = 0; i < CELLS; ++i) colour_pairs[i] = pair_of[attrs[i]];
}

// Bytes 2j and 2j + 1 of a screen line in one plane as a 16-bit mask: 0xFF where the pixel is
// ink. Entry [plane][pixel byte]: pixel 8j + plane and pixel 8j + 4 + plane.
struct PlaneMasks {
    uint16_t mask[4][256];
    constexpr PlaneMasks() : mask() {
        for (int plane = 0; plane < 4; ++plane)
            for (int b = 0; b < 256; ++b)
                mask[plane][b] = static_cast<uint16_t>((((b >> (7 - plane)) & 1) ? 0x00FF : 0) |
                                                       (((b >> (3 - plane)) & 1) ? 0xFF00 : 0));
    }
};
constexpr PlaneMasks plane_masks;

// Each row's border goes out as a string of 32-bit words of its colour.
void draw_border() {
    const int first = first_border_line < 0 ? 0 : first_border_line;
    const int last = last_border_line >= BORDER_TABLE_LINES ? BORDER_TABLE_LINES - 1 : last_border_line;
    uint32_t words[ROW_BYTES / 4];
    for (int s = first; s <= last; ++s) {
        for (uint32_t& w : words) w = border_colours[s];
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
        const uint32_t d = row_start(s);
        if (s >= FIRST_SCREEN_SCANLINE && s <= LAST_SCREEN_SCANLINE) {
            pc_video_write_block(d, bytes, SIDE_BORDER_BYTES);
            pc_video_write_block(d + SIDE_BORDER_BYTES + SCREEN_BYTES, bytes, SIDE_BORDER_BYTES);
        } else {
            pc_video_write_block(d, bytes, ROW_BYTES);
        }
    }
}

// One plane of one block of 64 screen lines: pixel 8j + k and 8j + 4 + k of each line, in bytes
// 2j and 2j + 1 of its 64 screen bytes. A line's bytes are put together first and go to the
// window in one string move.
void draw_screen_plane(const uint8_t* pixels, int first_line, int plane) {
    const uint16_t* masks = plane_masks.mask[plane];
    uint8_t line_bytes[SCREEN_BYTES];
    for (int y = first_line; y < first_line + 64; ++y) {
        const uint8_t* p = pixels + y * SCREEN_COLUMNS;
        const uint32_t* pairs = colour_pairs + y * SCREEN_COLUMNS;
        for (int j = 0; j < SCREEN_COLUMNS; ++j) {
            const uint32_t m = masks[p[j]];
            const uint32_t two = (pairs[j] & m) | ((pairs[j] >> 16) & ~m);
            line_bytes[2 * j] = static_cast<uint8_t>(two);
            line_bytes[2 * j + 1] = static_cast<uint8_t>(two >> 8);
        }
        pc_video_write_block(row_start(FIRST_SCREEN_SCANLINE + y) + SIDE_BORDER_BYTES, line_bytes,
                             SCREEN_BYTES);
    }
}

}  // namespace

void render_frame(const uint8_t* capture) {
    const uint8_t* pixels = capture;
    const uint8_t* attrs = capture + SCREEN_LINES * SCREEN_COLUMNS;

    if (timing_colours) set_dac_entry(0, 63, 0, 63);
    build_colour_pairs(attrs);
    flash_counter = (flash_counter & 31) + 1;
    if (timing_colours) set_dac_entry(0, 0, 0, 0);

    wait_vretrace();

    if (timing_colours) set_dac_entry(0, 0, 0, 63);
    map_mask(0x0F);
    draw_border();
    if (message_frames != 0) {
        message_frames -= 1;
        draw_text(16, 8, message_text, message_colour, -1);
    }

    if (timing_colours) set_dac_entry(0, 63, 0, 0);
    for (int block = 0; block < SCREEN_LINES; block += 64) {
        for (int plane = 3; plane >= 0; --plane) {
            map_mask(1 << plane);
            draw_screen_plane(pixels, block, plane);
        }
    }

    if (timing_colours) set_dac_entry(0, 0, 63, 0);
    ay_update();
    if (timing_colours) set_dac_entry(0, 63, 63, 0);
}
