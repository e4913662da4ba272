// Gravis Ultrasound card at the base port named by ULTRASND.
//
// Ports (B = base): B+0x000 mix control (bit 1 set: line out off), B+0x102 voice select,
// B+0x103 register select, B+0x104 data low byte, B+0x105 data high byte, B+0x107 sample memory
// at the address of registers 0x43 (bits 0-15) and 0x44 (bits 16-23). A 16-bit data write arrives
// as two byte writes: the low byte is held and the word register is written with the high byte;
// byte registers take the high byte alone.
//
// The synthesizer: 1 MB of 8-bit signed samples; per voice a current address, loop start and end
// (20 bits of address, the low word's bits 9-15 the low address bits, bits 5-8 a fraction), a
// frequency step with 10 fraction bits (register 0x01), a logarithmic current volume (register
// 0x09: top 4 bits exponent, next 8 mantissa, 0xFFF0 full scale, 0 silent) and a pan position 0-15
// (register 0x0C). Voices play forward, looping when bit 3 of the voice control (register 0x00)
// is set, else stopping at the loop end; bits 0 and 1 stop a voice; 16-bit and backward playback
// and the volume ramps are not modelled. Register 0x0E sets the number of active voices (14 to
// 32), which sets the output rate to 617400 / voices per second. Register 0x4C: bit 0 clear
// resets the synthesizer (every voice stopped and silent), bit 1 turns the output on. Registers
// 0x80 to 0x8E read back the voice's registers, as do 0x41 to 0x4C the global ones.
#pragma once

void ultrasound_init();

// Adds the next `frames` samples of the card's output, resampled to 48000 Hz, to the interleaved
// stereo buffer `out`.
void ultrasound_render(float* out, int frames);
