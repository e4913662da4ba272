// Scanline work and frame-end work.
#pragma once
#include <cstdint>

extern uint32_t border_colours[312];

// The capture buffers: 192 rows of pixel bytes, then 192 rows of attribute bytes, contiguous.
struct CaptureBuffers {
    uint8_t pixels[192][32];
    uint8_t attrs[192][32];
};
extern CaptureBuffers capture;
inline uint8_t (&captured_pixels)[192][32] = capture.pixels;
inline uint8_t (&captured_attrs)[192][32] = capture.attrs;

void scanline_tick(int n);
int frame_end();
