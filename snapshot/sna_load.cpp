// Loading SNA snapshots in their 48K layout: a 27-byte register header and the RAM from 0x4000.
// The PC is not in the header; it lies on the loaded stack and is popped from there.
#include <cstring>
#include <vector>

#include "core/z80.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "pc/dos_file.h"
#include "snapshot/file_contents.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_internal.h"

using snapshot_io::read_byte;
using snapshot_io::read_word;

namespace {

constexpr uint32_t SNA_MEMORY_BYTES = 49152;
// The header and the memory image: what the reader takes of a file, whatever its length.
constexpr size_t SNA_FILE_BYTES = 27 + SNA_MEMORY_BYTES;

// A byte of the loaded 48K memory; there is no RAM below 0x4000 or above 0xFFFF.
uint32_t loaded_byte(uint32_t address) { return address >= 0x4000 && address <= 0xFFFF ? ram[address] : 0; }

}  // namespace

int sna_load(const char* path) {
    std::vector<uint8_t> bytes;
    if (!dos_read_file(path, SNA_FILE_BYTES, bytes)) return 0;
    return sna_load(bytes);
}

int sna_load(std::span<const uint8_t> bytes) {
    const std::string mismatch = format_mismatch(FORMAT_SNA, bytes);
    if (!mismatch.empty()) return dos_fail_unusable(mismatch.c_str());
    Z80Regs r{};
    ByteReader f{bytes};

    r.i = read_byte(f);
    r.hl_alt = read_word(f);
    r.de_alt = read_word(f);
    r.bc_alt = read_word(f);
    r.af_alt = read_word(f);
    r.hl = read_word(f);
    r.de = read_word(f);
    r.bc = read_word(f);
    r.iy = read_word(f);
    r.ix = read_word(f);
    const uint32_t interrupt = read_byte(f);
    r.iff1 = r.iff2 = (interrupt & 0x04) ? 1 : 0;
    const uint32_t refresh = read_byte(f);
    r.r = refresh;
    r.r_bit7 = refresh;
    r.af = read_word(f);
    const uint32_t sp = read_word(f);
    r.im = read_byte(f);
    border_colour = (read_byte(f) & 7) * 0x01010101u;
    r.halted = 0;

    std::memset(ram, 0, sizeof ram);
    snapshot_io::copy_plain(ram + 0x4000, f, SNA_MEMORY_BYTES);
    machine_reset(MODEL_48K);

    r.pc = loaded_byte(sp) | (loaded_byte(sp + 1) << 8);
    r.sp = (sp + 2) & 0xFFFF;

    z80_set_regs(r);
    return 1;
}
