// BIOS keyboard service (interrupt 16h) over the BIOS key queue.
#pragma once
#include <cstdint>

// Function 10h: waits for a key (giving the host its turns) and returns AX: scan code in AH,
// character in AL. Returns 0x011B (Escape) at once while the program is asked to quit.
uint16_t bios_keyboard_read();
// Function 11h: nonzero while a key waits in the queue; the key stays there.
int bios_keyboard_pending();
