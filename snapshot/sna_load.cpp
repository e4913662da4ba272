// Loading SNA snapshots. The 48K layout: a 27-byte register header and the RAM from 0x4000; the PC
// is not in the header, it lies on the loaded stack and is popped from there. The 128K layout, any
// file longer than that: the same, with the bank paged in at 0xC000 as the third 16 KB, then the PC,
// the 0x7FFD byte, a TR-DOS flag (no use here), and the other banks in ascending order (all but 5,
// 2 and the paged one: five, or six when the paged bank is 5 or 2 itself, which is stored twice).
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
constexpr size_t SNA_48K_BYTES = 27 + SNA_MEMORY_BYTES;
// The 128K layout's shortest (five more banks) and longest (six) files: what the reader takes of
// a file, whatever its length.
constexpr size_t SNA_128K_BYTES = SNA_48K_BYTES + 4 + 5 * snapshot_io::PAGE_BYTES;
constexpr size_t SNA_FILE_BYTES = SNA_128K_BYTES + snapshot_io::PAGE_BYTES;

// A byte of the loaded 48K memory; there is no RAM below 0x4000 or above 0xFFFF.
uint32_t loaded_byte(const Spectrum& m, uint32_t address) {
    return address >= 0x4000 && address <= 0xFFFF ? m.memory.ram[address] : 0;
}

// The 128K layout after the header: the banks, the PC and the paging, into the 128K. False, with
// nothing changed, for a file too short to hold all its banks.
bool load_128k(Spectrum& m, ByteReader& f, Z80Regs& r, uint32_t sp) {
    using snapshot_io::PAGE_BYTES;
    // The first three banks come before the byte that says which the third is.
    const size_t first = f.position;
    f.skip(SNA_MEMORY_BYTES);
    r.pc = read_word(f);
    const uint32_t latch = read_byte(f);
    read_byte(f);  // TR-DOS paged in
    const size_t rest = f.position;
    const int paged = static_cast<int>(latch & 7);
    const size_t banks_after = paged == 5 || paged == 2 ? 6 : 5;
    if (f.bytes.size() < rest + banks_after * PAGE_BYTES) return false;

    std::memset(m.memory.ram, 0, sizeof m.memory.ram);
    machine_reset(m, MODEL_128K);
    port_out(m, 0x7FFD, latch);
    f.position = first;
    for (int bank : {5, 2, paged}) snapshot_io::copy_plain(ram_bank(m.memory, bank), f, PAGE_BYTES);
    f.position = rest;
    for (int bank = 0; bank < 8; ++bank)
        if (bank != 5 && bank != 2 && bank != paged)
            snapshot_io::copy_plain(ram_bank(m.memory, bank), f, PAGE_BYTES);
    r.sp = sp;
    return true;
}

}  // namespace

int sna_load(Spectrum& m, const char* path) {
    std::vector<uint8_t> bytes;
    if (!dos_read_file(path, SNA_FILE_BYTES, bytes)) return 0;
    return sna_load(m, bytes);
}

int sna_load(Spectrum& m, std::span<const uint8_t> bytes) {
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
    // The border is set only once the file is taken: a refused one leaves the machine as it was.
    const uint32_t border = (read_byte(f) & 7) * 0x01010101u;
    r.halted = 0;

    if (bytes.size() > SNA_48K_BYTES) {
        if (!load_128k(m, f, r, sp)) return dos_fail_unusable("a 128K SNA snapshot cut short");
        m.ula.border_colour = border;
        z80_set_regs(m, r);
        return 1;
    }
    std::memset(m.memory.ram, 0, sizeof m.memory.ram);
    snapshot_io::copy_plain(m.memory.ram + 0x4000, f, SNA_MEMORY_BYTES);
    machine_reset(m, MODEL_48K);
    m.ula.border_colour = border;

    r.pc = loaded_byte(m, sp) | (loaded_byte(m, sp + 1) << 8);
    r.sp = (sp + 2) & 0xFFFF;

    z80_set_regs(m, r);
    return 1;
}
