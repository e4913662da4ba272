// Helpers shared by the snapshot readers.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "machine/memory.h"
#include "snapshot/snapshot.h"

namespace snapshot_io {

// One RAM bank, the size of every memory block's page.
constexpr uint32_t PAGE_BYTES = 16384;

// The 128K's paging latch (port 0x7FFD) as the paging stands: the bank at 0xC000, the screen, the
// ROM and the lock.
inline uint8_t paging_latch(const MemoryState& mem) {
    return static_cast<uint8_t>((mem.paging_lock ? 0x20 : 0) | (mem.paging_rom ? 0x10 : 0) |
                                (mem.paging_screen ? 8 : 0) | (mem.paging_ram_page & 7));
}

// The end of the file, which shows only after a read has failed.
inline bool at_end(const ByteReader& f) { return f.end; }

// One byte of the file; a read past its end gives 0xFF.
inline uint32_t read_byte(ByteReader& f) { return f.byte(); }

// Two bytes, low byte first.
inline uint32_t read_word(ByteReader& f) {
    const uint32_t low = read_byte(f);
    return low | (read_byte(f) << 8);
}

// Copies plain bytes of the file to destination until count bytes are stored or the file ends.
// A file that ends early stores one 0xFF after its last byte.
inline void copy_plain(uint8_t* destination, ByteReader& f, uint32_t count) {
    if (at_end(f)) return;
    const size_t left = f.bytes.size() - std::min(f.position, f.bytes.size());
    const size_t n = std::min<size_t>(count, left);
    if (n) std::memcpy(destination, f.bytes.data() + f.position, n);
    f.position += n;
    if (n < count) destination[n] = static_cast<uint8_t>(read_byte(f));
}

// Writes path through the file service as write_stream fills it: only a complete file replaces
// what the name held before. Returns 1 on success, 0 with the reason in dos_file_state.
int save_file(const char* path, const std::function<int(FILE*)>& write_stream);

}  // namespace snapshot_io
