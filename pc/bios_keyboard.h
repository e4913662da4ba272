// BIOS keyboard service (interrupt 16h) over the BIOS key queue, and the BIOS's own keyboard
// interrupt handler that fills the queue.
#pragma once
#include <cstdint>

// Function 10h: waits for a key (giving the host its turns) and returns AX: scan code in AH,
// character in AL. Returns 0x011B (Escape) at once while the program is asked to quit, or when
// there is no host that could deliver a key.
uint16_t bios_keyboard_read();
// Function 11h: nonzero while a key waits in the queue; the key stays there. Also nonzero when a
// read would return Escape at once (quitting, no host).
int bios_keyboard_pending();

// The BIOS's interrupt 9 handler: reads port 0x60, keeps the shift states and queues the
// (scan code, character) word of each key typed, as an enhanced-keyboard BIOS does.
void bios_keyboard_irq();
// Empties the queue and sets every shift and lock state off.
void bios_keyboard_reset();
