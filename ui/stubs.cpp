// Temporary definitions until the user interface lands.
#include "pc/bios_keyboard.h"
#include "pc/keyboard_controller.h"
#include "ui/dialogs.h"
#include "ui/file_selector.h"
#include "ui/keyboard.h"
#include "ui/menus.h"
volatile uint8_t key_state[128];
void keyboard_irq_handler() {}
void keyboard_install() {}
void keyboard_remove() {}
int read_key() { return 27; }
int key_pending() { return 0; }
int key_held(int code) { return key_state[code & 127]; }
char message_text[256];
int message_colour, message_frames;
char menu_items[MENU_ITEMS_MAX + 1][128];
const uint8_t font_glyphs[65][8] = {};
void draw_text(int, int, const char*, int, int) {}
void draw_box(int, int, int, int, int) {}
int input_line(const char*, char*) { return 0; }
void show_message(const char*, int) {}
int choose_option(int, int) { return -1; }
int select_file(char*, char*, const char*, const char*, int&, int&) { return 0; }
void draw_entry(int, const char*, int, int) {}
void sort_entries(char**, int, int) {}
int main_menu_position = 2, snap_list_cursor, snap_list_top;
int main_menu() { return 0; }
int check_function_keys() { return 255; }
int menu_reset() { return 0; }
void menu_sound_device() {}
void menu_load_mode() {}
void menu_video_mode() {}
void menu_debugger() {}
int menu_load_snapshot() { return 0; }
int menu_reload_snapshot() { return 0; }
void keyboard_controller_init() {}
void pc_keyboard_input(uint8_t) {}
IrqHandler pc_get_keyboard_vector() { return nullptr; }
void pc_set_keyboard_vector(IrqHandler) {}
uint16_t bios_keyboard_read() { return 0x011B; }
int bios_keyboard_pending() { return 0; }
