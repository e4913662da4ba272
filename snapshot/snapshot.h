// Snapshot loading (".Z80" versions 1 to 3, SNA, SZX) and saving (".Z80", SZX), and SCR screens.
//
// The readers take the file's bytes; the functions that take a path read the file and hand its
// bytes on. A reader that cannot use a file leaves the reason in dos_file_state (pc/dos_file.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "machine/machine_state.h"

// The bytes of a file read one at a time as from a stream: a read past the end gives 0xFF and
// sets end; a skip forward clears it again, and the next read past the end sets it once more.
struct ByteReader {
    std::span<const uint8_t> bytes;
    size_t position = 0;
    bool end = false;

    uint32_t byte() {
        if (position < bytes.size()) return bytes[position++];
        end = true;
        return 0xFF;
    }
    void skip(size_t count) {
        position = count < bytes.size() - position ? position + count : bytes.size();
        end = false;
    }
};

// The readers load into the machine `m`, the writers save it.
//
// Picks the reader by the name's extension: SNA, SZX and SCR (any case) for their readers, the
// ".Z80" reader for every other name with a dot. The name itself is not opened.
int snapshot_load(Spectrum& m, const char* name, std::span<const uint8_t> bytes);
int snapshot_load(Spectrum& m, const char* path);
int z80_load(Spectrum& m, std::span<const uint8_t> bytes);
int z80_load(Spectrum& m, const char* path);
int sna_load(Spectrum& m, std::span<const uint8_t> bytes);
int sna_load(Spectrum& m, const char* path);
// SZX (ZX-State) snapshots of a 48K, 128K or Pentagon. The file is read whole before anything of
// the machine changes: one that cannot be used leaves the machine as it was.
int szx_load(Spectrum& m, std::span<const uint8_t> bytes);
int szx_save_stream(const Spectrum& m, FILE* stream);
int szx_save_file(const Spectrum& m, const char* path);
// A 6912-byte screen, loaded into and saved from the screen shown.
constexpr size_t SCR_BYTES = 6912;
int scr_load(Spectrum& m, std::span<const uint8_t> bytes);
int scr_save_stream(const Spectrum& m, FILE* stream);
int scr_save_file(const Spectrum& m, const char* path);
// Saves the machine in the format the name's extension names (.szx, .scr; any other as .Z80).
int snapshot_save_file(const Spectrum& m, const char* path);
void z80_decompress_block(uint8_t* destination, ByteReader& input, uint32_t output_limit,
                          uint32_t input_limit);
// The same from the current position of an open file, which is left just behind the last byte used.
void z80_decompress_block(uint8_t* destination, FILE* file, uint32_t output_limit, uint32_t input_limit);
// Asks the user for a name and saves the machine under it.
void save_snapshot(Spectrum& m);
void z80_compress_page(const uint8_t* data, int page, FILE* file);
// Writes the machine to path as save_snapshot does after its dialog. Returns 1 on success; the
// file is replaced only by a complete snapshot.
int z80_save_file(const Spectrum& m, const char* path);
// Writes the snapshot to an open stream. Returns 1 when every byte went out.
int z80_save_stream(const Spectrum& m, FILE* stream);
