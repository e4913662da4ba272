// Loading ".Z80" snapshots (versions 1, 2 and 3) and the entry point that picks the reader.
#include <cstring>

#include "core/z80.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_internal.h"
#include "sound/devices.h"

using snapshot_io::at_end;
using snapshot_io::read_byte;
using snapshot_io::read_word;

namespace {

using snapshot_io::PAGE_BYTES;
constexpr uint32_t V1_MEMORY_BYTES = 49152;
constexpr uint32_t V3_EXTENDED_LENGTH = 54;
// Other writers mark a block stored without compression by this length; its data is a whole page.
constexpr uint32_t UNCOMPRESSED_BLOCK = 0xFFFF;

bool ends_with_sna(const char* name) {
    const size_t n = std::strlen(name);
    if (n < 4) return false;
    const char* e = name + n - 4;
    return e[0] == '.' && (e[1] == 's' || e[1] == 'S') && (e[2] == 'n' || e[2] == 'N') &&
           (e[3] == 'a' || e[3] == 'A');
}

// The model a version 2 or 3 header's hardware byte stands for.
int model_for_hardware(uint32_t extended_length, uint32_t hardware) {
    if (extended_length == V3_EXTENDED_LENGTH) {
        if (hardware <= 3) return MODEL_48K;
        return hardware == 255 ? MODEL_PENTAGON : MODEL_128K;
    }
    return hardware <= 2 ? MODEL_48K : MODEL_128K;
}

// The 16 KB of ram that a block's page number fills in the model, or nullptr when it is skipped.
uint8_t* page_memory(int model, uint32_t page) {
    if (model == MODEL_48K) {
        switch (page) {
            case 4:
                return ram_bank(2);
            case 5:
                return ram_bank(0);
            case 8:
                return ram_bank(5);
            default:
                return nullptr;
        }
    }
    if (page >= 3 && page <= 10) return ram_bank(static_cast<int>(page - 3));
    return nullptr;
}

// The 30-byte header common to all versions. Returns the PC field and the flags byte.
void read_header(std::FILE* f, Z80Regs& r, uint32_t& pc, uint32_t& flags) {
    const uint32_t a = read_byte(f);
    const uint32_t fl = read_byte(f);
    r.af = (a << 8) | fl;
    r.bc = read_word(f);
    r.hl = read_word(f);
    pc = read_word(f);
    r.pc = pc;
    r.sp = read_word(f);
    r.i = read_byte(f);
    r.r = read_byte(f) & 0x7F;
    flags = read_byte(f);
    r.r_bit7 = (flags & 1) ? 0x80 : 0;
    border_colour = ((flags >> 1) & 7) * 0x01010101u;
    r.de = read_word(f);
    r.bc_alt = read_word(f);
    r.de_alt = read_word(f);
    r.hl_alt = read_word(f);
    const uint32_t a_alt = read_byte(f);
    const uint32_t f_alt = read_byte(f);
    r.af_alt = (a_alt << 8) | f_alt;
    r.iy = read_word(f);
    r.ix = read_word(f);
    r.iff1 = read_byte(f) ? 1 : 0;
    r.iff2 = read_byte(f) ? 1 : 0;
    r.im = read_byte(f) & 3;
    r.halted = 0;
}

// Versions 2 and 3: the extended header, the model reset, the latch and the memory blocks.
void load_extended(std::FILE* f, Z80Regs& r) {
    const uint32_t extended_length = read_word(f);
    r.pc = read_word(f);
    const uint32_t hardware = read_byte(f);
    const uint32_t latch = read_byte(f);
    // The rest of the extended header is skipped; a length below the four bytes just read has no rest.
    if (extended_length > 4) std::fseek(f, static_cast<long>(extended_length - 4), SEEK_CUR);

    const int model = model_for_hardware(extended_length, hardware);
    machine_reset(model);
    port_out(0x7FFD, latch);

    for (;;) {
        const uint32_t length = read_word(f);
        const uint32_t page = read_byte(f);
        if (at_end(f)) break;
        uint8_t* memory = page_memory(model, page);
        const uint32_t stored = length == UNCOMPRESSED_BLOCK ? PAGE_BYTES : length;
        if (!memory) {
            std::fseek(f, static_cast<long>(stored), SEEK_CUR);
        } else if (length == UNCOMPRESSED_BLOCK) {
            snapshot_io::copy_plain(memory, f, PAGE_BYTES);
        } else {
            z80_decompress_block(memory, f, PAGE_BYTES, length);
        }
    }
}

}  // namespace

int snapshot_load(const char* path) {
    sound_silence();
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (!std::strchr(name, '.')) return 0;
    if (ends_with_sna(name)) return sna_load(path);
    return z80_load(path);
}

int z80_load(const char* path) {
    Z80Regs r{};
    std::FILE* f = snapshot_io::open_for_reading(path);
    if (!f) return 0;

    uint32_t pc = 0;
    uint32_t flags = 0;
    read_header(f, r, pc, flags);
    std::memset(ram, 0, sizeof ram);

    if (pc != 0) {
        // Version 1: the 48K machine's RAM from 0x4000, compressed or plain.
        if (flags & 0x20)
            z80_decompress_block(ram + 0x4000, f, V1_MEMORY_BYTES, 65535);
        else
            snapshot_io::copy_plain(ram + 0x4000, f, V1_MEMORY_BYTES);
        machine_reset(MODEL_48K);
    } else {
        load_extended(f, r);
    }

    std::fclose(f);
    z80_set_regs(r);
    return 1;
}

void z80_decompress_block(uint8_t* destination, std::FILE* file, uint32_t output_limit,
                          uint32_t input_limit) {
    uint32_t out = 0;
    uint32_t in = 0;
    bool pending = false;
    auto store = [&](uint32_t b) {
        if (out < output_limit) destination[out++] = static_cast<uint8_t>(b);
    };

    while (!at_end(file) && out < output_limit && in < input_limit) {
        const uint32_t b = read_byte(file);
        ++in;
        if (b != 0xED) {
            if (pending) {
                store(0xED);
                pending = false;
            }
            store(b);
        } else if (!pending) {
            pending = true;
        } else {
            // ED ED n v: n copies of v. A count of 0 has no value byte; what follows it is data.
            // A count that the file does not have repeats nothing.
            bool have_count = false;
            uint32_t n = 0;
            uint32_t v = 0;
            if (!at_end(file)) {
                n = read_byte(file);
                have_count = !at_end(file);
            }
            if (have_count && n != 0) v = read_byte(file);
            if (have_count && in < input_limit)
                for (uint32_t k = 0; k < n && out < output_limit; ++k)
                    destination[out++] = static_cast<uint8_t>(v);
            in += 2;
            pending = false;
        }
    }
    if (pending) store(0xED);
}
