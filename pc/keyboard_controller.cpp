// The keyboard controller's data latch (port 0x60), the interrupt controller's end-of-interrupt
// port (0x20) and interrupt 9: each byte the keyboard sends is latched and the current keyboard
// interrupt vector runs, at first the BIOS's own handler.
#include "pc/keyboard_controller.h"

#include "pc/bios_keyboard.h"
#include "pc/io.h"
#include "pc/pc.h"

namespace {

uint8_t& data_latch = pc_state.keyboard_controller.data_latch;
IrqHandler& keyboard_vector = pc_state.keyboard_controller.keyboard_vector;

uint8_t data_in(uint16_t) { return data_latch; }
void data_out(uint16_t, uint8_t) {}

// The interrupt controller: only the non-specific end of interrupt is ever written; with one
// interrupt source modelled there is nothing to keep.
uint8_t pic_in(uint16_t) { return 0; }
void pic_out(uint16_t, uint8_t) {}

}  // namespace

void keyboard_controller_init() {
    data_latch = 0;
    keyboard_vector = bios_keyboard_irq;
    bios_keyboard_reset();
    pc_register_ports(0x60, 0x60, data_in, data_out);
    pc_register_ports(0x20, 0x20, pic_in, pic_out);
}

void pc_keyboard_input(uint8_t byte) {
    data_latch = byte;
    if (keyboard_vector) keyboard_vector();
}

IrqHandler pc_get_keyboard_vector() { return keyboard_vector; }

void pc_set_keyboard_vector(IrqHandler handler) { keyboard_vector = handler; }
