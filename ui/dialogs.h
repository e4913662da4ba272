// Font, text drawing, panels, line input, status message, list chooser.
#pragma once
#include <cstdint>

extern char message_text[256];
extern int message_colour;
extern int message_frames;

constexpr int MENU_ITEMS_MAX = 20;
extern char menu_items[MENU_ITEMS_MAX + 1][128];

extern const uint8_t font_glyphs[65][8];

void draw_text(int x, int y, const char* text, int ink, int paper);
void draw_box(int x0, int y0, int x1, int y1, int colour);
int input_line(const char* prompt, char* buffer);
void show_message(const char* text, int colour);
int choose_option(int right, int selected);
