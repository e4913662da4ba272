// Temporary definitions until snapshots land.
#include "snapshot/snapshot.h"
// Placeholders that touch none of their arguments: those returning a value give 0, the result that
// means failure.
int snapshot_load(const char*) { return 0; }
int z80_load(const char*) { return 0; }
int sna_load(const char*) { return 0; }
void z80_decompress_block(uint8_t*, FILE*, uint32_t, uint32_t) {}
void save_snapshot() {}
void z80_compress_page(const uint8_t*, int, FILE*) {}
int z80_save_file(const char*) { return 0; }
