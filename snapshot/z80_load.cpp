// Loading ".Z80" snapshots (versions 1, 2 and 3) and the entry point that picks the reader.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/z80.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "pc/dos_file.h"
#include "snapshot/file_contents.h"
#include "snapshot/rzx.h"
#include "snapshot/rzx_session.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_internal.h"
#include "sound/ay.h"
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
// The pages each model loads, as bits by page number, and the most blocks a file is read for.
constexpr uint32_t PAGES_48K = (1u << 4) | (1u << 5) | (1u << 8);
constexpr uint32_t PAGES_128K = 0x7F8u;  // pages 3 to 10
constexpr int MAX_BLOCKS = 32;
// What the reader can take of a file at most: the headers, the longest extended header and
// MAX_BLOCKS of the longest blocks. The rest of a longer file is never read.
constexpr size_t Z80_FILE_BYTES = 30 + 2 + 0xFFFF + MAX_BLOCKS * (3 + 0xFFFF);
// An SZX file of a Spectrum holds eight pages and a few small blocks; other emulators may add
// blocks of their own (an embedded tape, say). A longer file is cut there, which its reader sees as
// a block that claims more than the file has.
constexpr size_t SZX_FILE_BYTES = 16u << 20;

// Whether the last part of the path has a dot: a name without one names no kind of snapshot.
bool has_extension(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return std::strchr(slash ? slash + 1 : path, '.') != nullptr;
}

// The model a version 2 or 3 header's hardware byte stands for, or -1 for a machine not emulated.
// Version 3 headers (an extended length of 54 or 55) number the machines as the other emulators
// do: 9 is the Pentagon, and 255, which QORVAN wrote before, is read as the Pentagon too.
// Interfaces beside a 48K or 128K (Interface 1, M.G.T.) are not emulated and are ignored.
int model_for_hardware(uint32_t extended_length, uint32_t hardware) {
    if (extended_length >= V3_EXTENDED_LENGTH) {
        if (hardware <= 3) return MODEL_48K;
        if (hardware <= 6) return MODEL_128K;
        return hardware == 9 || hardware == 255 ? MODEL_PENTAGON : -1;
    }
    if (hardware <= 2) return MODEL_48K;
    if (hardware <= 4) return MODEL_128K;
    return hardware == 9 ? MODEL_PENTAGON : -1;
}

// The machine that a hardware code not emulated stands for, for the message that refuses it.
const char* machine_not_emulated(uint32_t hardware) {
    switch (hardware) {
        case 7:
        case 8:
            return "a Spectrum +3";
        case 10:
            return "a Scorpion 256";
        case 11:
            return "a Didaktik Kompakt";
        case 12:
            return "a Spectrum +2";
        case 13:
            return "a Spectrum +2A";
        case 14:
            return "a Timex TC2048";
        case 15:
            return "a Timex TC2068";
        case 128:
            return "a Timex TS2068";
        default:
            return "an unknown machine";
    }
}

// Why a version 2 or 3 file cannot be loaded for its machine; "" when its model is emulated.
std::string machine_refusal(std::span<const uint8_t> bytes) {
    if (bytes.size() < 35 || bytes[6] != 0 || bytes[7] != 0) return "";
    const uint32_t extended_length = bytes[30] | (bytes[31] << 8);
    const uint32_t hardware = bytes[34];
    if (model_for_hardware(extended_length, hardware) >= 0) return "";
    return std::string("a snapshot of ") + machine_not_emulated(hardware) + " (hardware code " +
           std::to_string(hardware) + "), which QORVAN does not emulate";
}

// The 16 KB of the machine's RAM that a block's page number fills in the model, or nullptr when it
// is skipped.
uint8_t* page_memory(Spectrum& m, int model, uint32_t page) {
    if (model == MODEL_48K) {
        switch (page) {
            case 4:
                return ram_bank(m.memory, 2);
            case 5:
                return ram_bank(m.memory, 0);
            case 8:
                return ram_bank(m.memory, 5);
            default:
                return nullptr;
        }
    }
    if (page >= 3 && page <= 10) return ram_bank(m.memory, static_cast<int>(page - 3));
    return nullptr;
}

// The 30-byte header common to all versions, the border into the machine. Returns the PC field and
// the flags byte.
void read_header(Spectrum& m, ByteReader& f, Z80Regs& r, uint32_t& pc, uint32_t& flags) {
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
    m.ula.border_colour = ((flags >> 1) & 7) * 0x01010101u;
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
void load_extended(Spectrum& m, ByteReader& f, Z80Regs& r) {
    const uint32_t extended_length = read_word(f);
    r.pc = read_word(f);
    const uint32_t hardware = read_byte(f);
    const uint32_t latch = read_byte(f);
    // Then two bytes this reader has no use for, the AY's selected register and its 16 registers
    // (bytes 38 to 54 of the file; a shorter extended header holds fewer of them, the rest count
    // as 0), and the rest, which is skipped.
    constexpr uint32_t AY_END = 4 + 2 + 1 + 16;
    uint8_t ay[1 + 16] = {};
    uint32_t taken = 4;
    for (; taken < extended_length && taken < AY_END; ++taken) {
        const uint32_t b = read_byte(f);
        if (taken >= 6) ay[taken - 6] = static_cast<uint8_t>(b);
    }
    if (extended_length > taken) f.skip(extended_length - taken);

    const int model = model_for_hardware(extended_length, hardware);
    machine_reset(m, model);
    port_out(m, 0x7FFD, latch);
    if (model != MODEL_48K && extended_length >= AY_END) ay_restore(m.ay, ay + 1, ay[0]);

    // The blocks end with the file, once every page of the model has been read, or after as many
    // blocks as any file of real use holds: a long run of empty blocks must not keep the loader busy.
    const uint32_t model_pages = model == MODEL_48K ? PAGES_48K : PAGES_128K;
    uint32_t pages_read = 0;
    for (int block = 0; block < MAX_BLOCKS && pages_read != model_pages; ++block) {
        const uint32_t length = read_word(f);
        const uint32_t page = read_byte(f);
        if (at_end(f)) break;
        uint8_t* memory = page_memory(m, model, page);
        const uint32_t stored = length == UNCOMPRESSED_BLOCK ? PAGE_BYTES : length;
        if (memory) pages_read |= 1u << page;
        if (!memory) {
            f.skip(stored);
        } else if (length == UNCOMPRESSED_BLOCK) {
            snapshot_io::copy_plain(memory, f, PAGE_BYTES);
        } else {
            z80_decompress_block(memory, f, PAGE_BYTES, length);
        }
    }
}

}  // namespace

int snapshot_load(Spectrum& m, const char* name, std::span<const uint8_t> bytes) {
    sound_silence(m);
    if (!has_extension(name)) return 0;
    switch (format_by_name(name)) {
        case FORMAT_SNA:
            return sna_load(m, bytes);
        case FORMAT_SZX:
            return szx_load(m, bytes);
        case FORMAT_SCR:
            return scr_load(m, bytes);
        case FORMAT_RZX:
            return rzx_play(m, bytes);
        default:
            return z80_load(m, bytes);
    }
}

int snapshot_load(Spectrum& m, const char* path) {
    dos_file_state.last_error = 0;
    // A name that names no snapshot is not opened. Each reader takes at most its limit of a file:
    // Z80_FILE_BYTES are enough for the .Z80 and SNA readers, which look no further; an SZX file
    // is read whole up to SZX_FILE_BYTES; a screen one byte past its size, to tell a longer file.
    const int format = format_by_name(path);
    const size_t limit = format == FORMAT_SZX   ? SZX_FILE_BYTES
                         : format == FORMAT_SCR ? SCR_BYTES + 1
                         : format == FORMAT_RZX ? RZX_FILE_MAX + 1
                                                : Z80_FILE_BYTES;
    std::vector<uint8_t> bytes;
    if (has_extension(path) && !dos_read_file(path, limit, bytes)) {
        sound_silence(m);
        return 0;
    }
    return snapshot_load(m, path, bytes);
}

int z80_load(Spectrum& m, const char* path) {
    std::vector<uint8_t> bytes;
    if (!dos_read_file(path, Z80_FILE_BYTES, bytes)) return 0;
    return z80_load(m, bytes);
}

int z80_load(Spectrum& m, std::span<const uint8_t> bytes) {
    const std::string mismatch = format_mismatch(FORMAT_Z80, bytes);
    if (!mismatch.empty()) return dos_fail_unusable(mismatch.c_str());
    const std::string refusal = machine_refusal(bytes);
    if (!refusal.empty()) return dos_fail_unusable(refusal.c_str());
    Z80Regs r{};
    ByteReader f{bytes};

    uint32_t pc = 0;
    uint32_t flags = 0;
    read_header(m, f, r, pc, flags);
    std::memset(m.memory.ram, 0, sizeof m.memory.ram);

    if (pc != 0) {
        // Version 1: the 48K machine's RAM from 0x4000, compressed or plain.
        if (flags & 0x20)
            z80_decompress_block(m.memory.ram + 0x4000, f, V1_MEMORY_BYTES, 65535);
        else
            snapshot_io::copy_plain(m.memory.ram + 0x4000, f, V1_MEMORY_BYTES);
        machine_reset(m, MODEL_48K);
    } else {
        load_extended(m, f, r);
    }

    z80_set_regs(m, r);
    return 1;
}

void z80_decompress_block(uint8_t* destination, std::FILE* file, uint32_t output_limit,
                          uint32_t input_limit) {
    // The expander reads at most two bytes past its input limit; those bytes are taken into memory.
    const long start = std::ftell(file);
    const uint64_t wanted = static_cast<uint64_t>(input_limit) + 2;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    while (bytes.size() < wanted) {
        const uint64_t left = wanted - bytes.size();
        const size_t n =
            std::fread(chunk, 1, left < sizeof chunk ? static_cast<size_t>(left) : sizeof chunk, file);
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ByteReader reader{bytes};
    z80_decompress_block(destination, reader, output_limit, input_limit);
    if (start >= 0) std::fseek(file, start + static_cast<long>(reader.position), SEEK_SET);
}

void z80_decompress_block(uint8_t* destination, ByteReader& file, uint32_t output_limit,
                          uint32_t input_limit) {
    uint32_t out = 0;
    uint32_t in = 0;
    bool pending = false;
    auto store = [&](uint32_t b) {
        if (out < output_limit) destination[out++] = static_cast<uint8_t>(b);
    };

    while (!at_end(file) && out < output_limit && in < input_limit) {
        // Literals up to the next ED are copied at once: they stand for themselves.
        if (!pending) {
            const size_t left = file.bytes.size() - std::min(file.position, file.bytes.size());
            const size_t room =
                std::min(left, static_cast<size_t>(std::min(output_limit - out, input_limit - in)));
            const uint8_t* from = file.bytes.data() + file.position;
            const void* ed = room ? std::memchr(from, 0xED, room) : nullptr;
            const size_t literals = ed ? static_cast<size_t>(static_cast<const uint8_t*>(ed) - from) : room;
            if (literals > 0) {
                std::memcpy(destination + out, from, literals);
                out += static_cast<uint32_t>(literals);
                in += static_cast<uint32_t>(literals);
                file.position += literals;
                continue;
            }
        }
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
            if (have_count && in < input_limit) {
                const uint32_t copies = n < output_limit - out ? n : output_limit - out;
                std::memset(destination + out, static_cast<int>(v), copies);
                out += copies;
            }
            in += 2;
            pending = false;
        }
    }
    if (pending) store(0xED);
}
