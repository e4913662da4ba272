// The PC's I/O port space: one entry per port, filled by the devices at start.
#include "pc/io.h"

namespace {

struct PortEntry {
    PortIn in = nullptr;
    PortOut out = nullptr;
};

// One entry for each uint16_t value, so a port number needs no bounds check.
PortEntry port_table[65536];

}  // namespace

// Replaces both handlers of each port, a null one included. The 32-bit counter lets last be
// 0xFFFF; a 16-bit one would wrap to 0 and loop forever.
void pc_register_ports(uint16_t first, uint16_t last, PortIn in, PortOut out) {
    for (uint32_t p = first; p <= last; ++p) port_table[p] = PortEntry{in, out};
}

void pc_unregister_ports(uint16_t first, uint16_t last) {
    for (uint32_t p = first; p <= last; ++p) port_table[p] = PortEntry{};
}

uint8_t pc_inb(uint16_t port) {
    const PortEntry& e = port_table[port];
    return e.in ? e.in(port) : 0xFF;
}

void pc_outb(uint16_t port, uint8_t value) {
    const PortEntry& e = port_table[port];
    if (e.out) e.out(port, value);
}

uint16_t pc_inw(uint16_t port) {
    const uint8_t low = pc_inb(port);
    const uint8_t high = pc_inb(static_cast<uint16_t>(port + 1));
    return static_cast<uint16_t>(low | (high << 8));
}

// Low byte first: 0x2001 to port 0x388 selects OPL register 0x01, then writes 0x20 to it through
// 0x389.
void pc_outw(uint16_t port, uint16_t value) {
    pc_outb(port, static_cast<uint8_t>(value & 0xFF));
    pc_outb(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}
