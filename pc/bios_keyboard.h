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

// One turn of a wait for a key: the host gets its turn (pc_idle), and if that did not move the
// clock, time passes to the next vertical retrace, so that the monitor shows what the program
// drew while it waits and a real-time host is not spun on.
void pc_key_wait();

// The BIOS's interrupt 9 handler: reads port 0x60, keeps the shift states and queues the
// (scan code, character) word of each key typed, as an enhanced-keyboard BIOS does.
void bios_keyboard_irq();
// Empties the queue and sets every shift and lock state off.
void bios_keyboard_reset();
