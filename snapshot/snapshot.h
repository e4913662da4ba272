// Snapshot loading (".Z80" versions 1 to 3, SNA) and ".Z80" saving.
#pragma once
#include <cstdint>
#include <cstdio>

int snapshot_load(const char* path);
int z80_load(const char* path);
int sna_load(const char* path);
void z80_decompress_block(uint8_t* destination, FILE* file, uint32_t output_limit, uint32_t input_limit);
void save_snapshot();
void z80_compress_page(const uint8_t* data, int page, FILE* file);
// Writes the machine to path as save_snapshot does after its dialog. Returns 1 on success.
int z80_save_file(const char* path);
