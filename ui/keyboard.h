// Keyboard interrupt handler, key_state and BIOS key reading.
#pragma once
#include <cstdint>

extern volatile uint8_t key_state[128];

void keyboard_irq_handler();
void keyboard_install();
void keyboard_remove();
int read_key();
int key_pending();
// Reads key_state[code] afresh after giving the host its turn; 0 once the program is asked to quit.
int key_held(int code);
