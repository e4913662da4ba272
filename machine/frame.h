// Scanline work and frame-end work.
#pragma once
#include <cstdint>

#include "machine/spectrum.h"

inline uint32_t (&border_colours)[312] = spectrum.ula.border_colours;

inline CaptureBuffers& capture = spectrum.ula.capture;
inline uint8_t (&captured_pixels)[192][32] = capture.pixels;
inline uint8_t (&captured_attrs)[192][32] = capture.attrs;

void scanline_tick(int n);
int frame_end();
