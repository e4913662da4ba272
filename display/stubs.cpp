// Temporary definitions until the display lands.
#include "display/renderer.h"
#include "display/vga_modes.h"
#include "pc/vga.h"
int video_mode = 5;
int vga_stride, first_border_line, last_border_line, picture_origin;
uint32_t extra_retrace_count, extra_retrace_period;
const uint8_t emulator_palette[17][3] = {};
const char* const video_mode_texts[8] = {};
void set_video_mode(int) {}
void restore_text_mode() {}
void set_palette() {}
void set_dac_entry(int, int, int, int) {}
void wait_vretrace() {}
uint32_t flash_counter;
int mono_display, timing_colours;
void render_frame(const uint8_t*) {}
void vga_init() {}
void pc_video_write8(uint32_t, uint8_t) {}
void pc_video_write32(uint32_t, uint32_t) {}
uint8_t pc_video_read8(uint32_t) { return 0; }
void vga_bios_set_mode(int) {}
void vga_picture(PcPicture& p) { p.text_mode = true; p.width = p.height = 0; }
double vga_refresh_hz() { return 50.0; }
