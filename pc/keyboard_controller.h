// Keyboard controller (port 0x60), interrupt controller end-of-interrupt (port 0x20),
// the keyboard interrupt vector and the BIOS's own keyboard interrupt with its key queue.
#pragma once
#include <cstdint>

void keyboard_controller_init();
// The keyboard sends one set-1 scan-code byte: it is latched at port 0x60 and IRQ1 runs.
void pc_keyboard_input(uint8_t byte);

// Interrupt vector of the keyboard interrupt (interrupt 9), as the protected-mode services keep it.
using IrqHandler = void (*)();
IrqHandler pc_get_keyboard_vector();
void pc_set_keyboard_vector(IrqHandler handler);
