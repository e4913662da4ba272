// Picture modes of the VGA, palette, vertical retrace.
#pragma once
#include <cstdint>

extern int video_mode;
extern int vga_stride;
extern int first_border_line;
extern int last_border_line;
extern int picture_origin;
extern uint32_t extra_retrace_count;
extern uint32_t extra_retrace_period;

extern const uint8_t emulator_palette[17][3];
// Menu texts of the picture modes 2 to 7 (index = mode code; 0 and 1 unused).
extern const char* const video_mode_texts[8];

void set_video_mode(int mode);
void restore_text_mode();
void set_palette();
void set_dac_entry(int index, int red, int green, int blue);
void wait_vretrace();
