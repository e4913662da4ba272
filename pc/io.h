// I/O port space of the emulated PC. Every device registers the ports it answers.
#pragma once
#include <cstdint>

using PortIn = uint8_t (*)(uint16_t port);
using PortOut = void (*)(uint16_t port, uint8_t value);

// Ports nobody answers read 0xFF and ignore writes.
void pc_register_ports(uint16_t first, uint16_t last, PortIn in, PortOut out);
void pc_unregister_ports(uint16_t first, uint16_t last);

uint8_t pc_inb(uint16_t port);
void pc_outb(uint16_t port, uint8_t value);
// 16-bit accesses as the ISA bus splits them: the low byte at port, the high byte at port + 1.
uint16_t pc_inw(uint16_t port);
void pc_outw(uint16_t port, uint16_t value);
