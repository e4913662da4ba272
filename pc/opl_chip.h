// OPL FM chip at ports 0x388 (register number on write, status on read) and 0x389 (data).
//
// The sound is made by the Nuked OPL3 emulator of libadplug in its OPL2-compatible mode. The
// status register has the OPL2's two timers: timer 1 counts from its register 0x02 to 256 in steps
// of 80 us, timer 2 from register 0x03 in steps of 320 us; register 0x04 starts them (bits 0, 1),
// masks them (bits 6, 5) or, with bit 7, clears the flags. Status bit 6 and bit 5 flag an expired
// timer, bit 7 either. The chip keeps its own time: the PC clock plus one ISA bus read (1 us) for
// each status read, so a program that reads the status in a loop sees the timers run out.
//
// While every operator that reaches the output is either at total level 63 (47 dB down) or has
// not sounded since the chip was reset (been keyed on with an attack rate above 0), the chip
// counts as mute and is not run.
#pragma once

void opl_chip_init();

// Adds the next `frames` samples of the chip's output at 48000 Hz to the interleaved stereo
// buffer `out`.
void opl_chip_render(float* out, int frames);
