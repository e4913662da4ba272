// The port access of the emulated machine. The devices that answer are entries of the port table
// (machine/port_table.h); the ULA's keyboard matrix is declared with the ULA (machine/ula.h).
#pragma once
#include <cstdint>

#include "machine/port_table.h"
#include "machine/ula.h"

// Both run the port's I/O cycle at the access clock first (with its contention added to tstates),
// then the table's decode; while it decodes, beam.io_moment is the cycle's last T-state: the moment
// at which port_in samples what it returns (the floating bus, and anything else that depends on
// time) and at which port_out's write takes effect.
int port_in(Spectrum& m, uint32_t port);
void port_out(Spectrum& m, uint32_t port, uint32_t value);
