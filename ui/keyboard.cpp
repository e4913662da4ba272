// The emulator's own keyboard interrupt handler, which keeps one flag per PC key, and the BIOS
// key reading that the dialogs use while the handler is taken out.
#include "ui/keyboard.h"

#include "pc/bios_keyboard.h"
#include "pc/io.h"
#include "pc/keyboard_controller.h"
#include "pc/pc.h"

namespace {
// The interrupt 9 vector that stood when the handler was installed.
IrqHandler saved_vector = nullptr;
}  // namespace

void keyboard_irq_handler() {
    const uint8_t byte = pc_inb(0x60);
    key_state[byte & 0x7F] = (byte & 0x80) ? 0 : 1;
    pc_outb(0x20, 0x20);
}

void keyboard_install() {
    for (int i = 0; i < 128; ++i) key_state[i] = 0;
    // Installing twice must not save our own handler as the previous one: the BIOS would then
    // never get the keyboard back.
    if (pc_get_keyboard_vector() == keyboard_irq_handler) return;
    saved_vector = pc_get_keyboard_vector();
    pc_set_keyboard_vector(keyboard_irq_handler);
}

void keyboard_remove() {
    if (pc_get_keyboard_vector() != keyboard_irq_handler) return;
    pc_set_keyboard_vector(saved_vector);
}

int read_key() {
    const uint16_t ax = bios_keyboard_read();
    const int al = ax & 0xFF;
    if (al != 0 && al != 0xE0) return al;
    return 256 + (ax >> 8);
}

int key_pending() { return bios_keyboard_pending(); }

int key_held(int code) {
    pc_poll();
    if (pc_quit_requested()) return 0;
    return key_state[code & 127];
}
