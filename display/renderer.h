// Draws the Spectrum picture and border into video memory once per frame.
#pragma once
#include <cstdint>

extern uint32_t flash_counter;
extern int mono_display;
extern int timing_colours;

void render_frame(const uint8_t* capture);
