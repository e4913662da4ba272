// Helpers shared by the snapshot readers.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

namespace snapshot_io {

// One RAM bank, the size of every memory block's page.
constexpr uint32_t PAGE_BYTES = 16384;

// Opens a snapshot for reading as raw bytes; nullptr when it cannot be opened or is not a regular
// file (a directory opens for reading but gives no bytes; a named pipe would block the open).
inline std::FILE* open_for_reading(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// The end of the file, which shows only after a read has failed. A read error ends it as well, so
// that no loop waits for an end that an unreadable file never reaches.
inline bool at_end(std::FILE* f) { return std::feof(f) || std::ferror(f); }

// One byte of the file; a read past its end gives 0xFF.
inline uint32_t read_byte(std::FILE* f) { return static_cast<uint32_t>(std::fgetc(f)) & 0xFF; }

// Two bytes, low byte first.
inline uint32_t read_word(std::FILE* f) {
    const uint32_t low = read_byte(f);
    return low | (read_byte(f) << 8);
}

// Copies plain bytes of the file to destination until count bytes are stored or the file ends.
// A file that ends early stores one 0xFF after its last byte.
inline void copy_plain(uint8_t* destination, std::FILE* f, uint32_t count) {
    for (uint32_t out = 0; out < count && !at_end(f); ++out)
        destination[out] = static_cast<uint8_t>(read_byte(f));
}

}  // namespace snapshot_io
