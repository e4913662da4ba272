// SZX (ZX-State) snapshots: an 8-byte header ("ZXST", the format's version, the machine) and then
// blocks, each a four-letter id, a 32-bit length and that many bytes. The reader uses CRTR (the
// creator, only skipped), Z80R (the registers and the frame clock), SPCR (border and paging), RAMP
// (one 16 KB RAM page, stored or zlib-compressed), AY (the sound chip's registers), JOY and KEYB
// (the joystick, where it is an interface of ours) and TAPE (the tape, a file named or the image
// carried, and the block it stands at); every other block is skipped by its length. The writer
// saves version 1.4 files with the same blocks (the tape by its path).
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/z80.h"
#include "machine/beam.h"
#include "machine/joystick.h"
#include "machine/machine_state.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "pc/dos_file.h"
#include "snapshot/file_contents.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_internal.h"
#include "sound/ay.h"
#include "tape/tape.h"
#include "tape/tape_deck.h"

namespace {

using snapshot_io::PAGE_BYTES;
constexpr size_t HEADER_BYTES = 8;
constexpr size_t BLOCK_HEADER_BYTES = 8;
// The registers up to IM; later versions add the frame's T-state, the interrupt's hold, the
// flags (halted) and, from version 1.4, MEMPTR.
constexpr uint32_t Z80R_LEAST = 29;
constexpr uint32_t Z80R_BYTES = 37;
constexpr uint32_t SPCR_BYTES = 8;
constexpr uint32_t AY_BYTES = 18;
constexpr uint32_t EI_LAST = 1;
// The TAPE block: block number, flags, the image's sizes and its extension, then the image or a path.
constexpr uint32_t TAPE_HEADER_BYTES = 28;
constexpr uint32_t TAPE_EMBEDDED = 1;
constexpr uint32_t TAPE_COMPRESSED = 2;
constexpr uint32_t SZX_TAPE_BYTES = 16u << 20;
constexpr uint32_t HALTED = 2;
constexpr uint32_t RAMP_COMPRESSED = 1;
constexpr uint32_t AY_128 = 2;
constexpr uint8_t MACHINE_48K = 1, MACHINE_128K = 2, MACHINE_PENTAGON = 7;

uint32_t id(const char (&name)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[3])) << 24;
}

uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

// The id as text for a message, with anything unprintable as '?'.
std::string id_text(const uint8_t* p) {
    std::string s;
    for (int k = 0; k < 4; ++k) s += p[k] >= 0x20 && p[k] < 0x7F ? static_cast<char>(p[k]) : '?';
    return s;
}

const char* machine_name(uint32_t machine) {
    static const char* const names[] = {
        "a 16K Spectrum",       "a 48K Spectrum",  "a Spectrum 128", "a Spectrum +2",  "a Spectrum +2A",
        "a Spectrum +3",        "a Spectrum +3e",  "a Pentagon 128", "a Timex TC2048", "a Timex TC2068",
        "a Scorpion ZS-256",    "a Spectrum SE",   "a Timex TS2068", "a Pentagon 512", "a Pentagon 1024",
        "an NTSC 48K Spectrum", "a Spectrum 128Ke"};
    return machine < sizeof names / sizeof names[0] ? names[machine] : "an unknown machine";
}

int model_for_machine(uint32_t machine) {
    switch (machine) {
        case MACHINE_48K:
            return MODEL_48K;
        case MACHINE_128K:
            return MODEL_128K;
        case MACHINE_PENTAGON:
            return MODEL_PENTAGON;
        default:
            return -1;
    }
}

// The joystick types of the JOY and KEYB blocks that are interfaces of ours: Kempston, cursor,
// Sinclair 1 (Interface 2's keys 6 to 0) and none.
constexpr uint8_t SZX_JOYSTICK_NONE = 8;
constexpr struct {
    uint8_t type;
    int interface;
} szx_joysticks[] = {
    {0, JOYSTICK_KEMPSTON}, {2, JOYSTICK_CURSOR}, {3, JOYSTICK_SINCLAIR}, {SZX_JOYSTICK_NONE, JOYSTICK_NONE}};

int joystick_interface_for(uint8_t type) {
    for (const auto& j : szx_joysticks)
        if (j.type == type) return j.interface;
    return -1;
}

uint8_t joystick_type_for(int interface) {
    for (const auto& j : szx_joysticks)
        if (j.interface == interface) return j.type;
    return SZX_JOYSTICK_NONE;
}

// Everything the file gives, gathered before the machine is touched.
struct Loaded {
    int model = MODEL_48K;
    Z80Regs regs{};
    bool have_regs = false;
    uint32_t cycles = 0;  // the frame clock
    bool ei_last = false;
    int joystick = -1;  // the interface the JOY (or else KEYB) block names, -1 for none of ours
    bool have_joy = false;
    // The TAPE block: the block the tape stands at, and the tape as a file's path or embedded.
    bool have_tape = false;
    uint32_t tape_block = 0;
    std::string tape_path;
    std::vector<uint8_t> tape_image;
    uint32_t border = 7;
    uint32_t latch = 0;
    bool have_ay = false;
    uint8_t ay[16] = {};
    uint32_t ay_selected = 0;
    std::vector<uint8_t> ram = std::vector<uint8_t>(8 * PAGE_BYTES, 0);
};

// Expands a zlib stream into exactly one page; false for a stream that is broken, ends early or
// would make more than a page (the output never grows past it, whatever the stream claims).
bool inflate_page(const uint8_t* data, uint32_t length, uint8_t* page) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = length;
    z.next_out = page;
    z.avail_out = PAGE_BYTES;
    int status = inflate(&z, Z_FINISH);
    const bool whole = status == Z_STREAM_END && z.total_out == PAGE_BYTES;
    inflateEnd(&z);
    return whole;
}

void put_word(uint8_t* p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
}

// The Z80R block's registers from the block's bytes (at least Z80R_LEAST of them).
void read_regs(const uint8_t* b, uint32_t size, Z80Regs& r) {
    r.af = le16(b);
    r.bc = le16(b + 2);
    r.de = le16(b + 4);
    r.hl = le16(b + 6);
    r.af_alt = le16(b + 8);
    r.bc_alt = le16(b + 10);
    r.de_alt = le16(b + 12);
    r.hl_alt = le16(b + 14);
    r.ix = le16(b + 16);
    r.iy = le16(b + 18);
    r.sp = le16(b + 20);
    r.pc = le16(b + 22);
    r.i = b[24];
    r.r = b[25] & 0x7F;
    r.r_bit7 = b[25] & 0x80;
    r.iff1 = b[26] ? 1 : 0;
    r.iff2 = b[27] ? 1 : 0;
    r.im = b[28] & 3;
    r.halted = size > 34 && (b[34] & HALTED) ? 1 : 0;
    r.memptr = size >= Z80R_BYTES ? le16(b + 35) : r.pc;
}

// The frame clock as the file gives it. One at or past the frame's end is a frame whose interrupt
// is due (the peers save so at the end of a recorded frame): the clock goes on from the next
// frame's start and the interrupt comes now, taken or held as at any frame's end. Otherwise an EI
// just before holds the interrupt while the line is still asserted. The interrupt runs through the
// frame loop's handlers, on the one machine, which `m` is.
void restore_frame_clock(Spectrum& m, uint32_t cycles, bool ei_last) {
    CpuState& cpu = m.cpu;
    const uint32_t frame = static_cast<uint32_t>(cpu.frame_tstates);
    const bool due = cycles >= frame;
    cpu.tstates = static_cast<int32_t>(due ? std::min(cycles - frame, frame - 1) : cycles);
    m.beam.access = cpu.tstates;
    cpu.ei_end = ei_last ? cpu.tstates : INT32_MIN;
    if (due)
        z80_interrupt(0xFF);
    else if (ei_last && cpu.regs.iff1 && cpu.tstates < m.beam.interrupt_length)
        m.beam.held_request = 0xFF;
}

// The TAPE block's tape: a file's path (as the tape's name, at most a name buffer), or the image
// itself, stored or zlib-compressed (at most SZX_TAPE_BYTES). False for a block that lies.
bool read_tape(const uint8_t* b, uint32_t size, Loaded& out) {
    const uint32_t flags = le16(b + 2);
    const uint32_t plain = le16(b + 4) | (static_cast<uint32_t>(le16(b + 6)) << 16);
    const uint32_t packed = le16(b + 8) | (static_cast<uint32_t>(le16(b + 10)) << 16);
    const uint8_t* data = b + TAPE_HEADER_BYTES;
    const uint32_t room = size - TAPE_HEADER_BYTES;
    out.have_tape = true;
    out.tape_block = le16(b);
    if (!(flags & TAPE_EMBEDDED)) {
        for (uint32_t k = 0; k < room && data[k] && k < NAME_BUFFER_SIZE; ++k)
            out.tape_path += static_cast<char>(data[k]);
        return true;
    }
    if (plain > SZX_TAPE_BYTES) return false;
    if (!(flags & TAPE_COMPRESSED)) {
        if (plain > room) return false;
        out.tape_image.assign(data, data + plain);
        return true;
    }
    if (packed > room) return false;
    out.tape_image.resize(plain);
    uLongf made = plain;
    return uncompress(out.tape_image.data(), &made, data, packed) == Z_OK && made == plain;
}

// Reads the blocks into `out`. Returns "" or why the file cannot be used.
std::string read_blocks(std::span<const uint8_t> bytes, Loaded& out) {
    size_t at = HEADER_BYTES;
    while (at < bytes.size()) {
        if (bytes.size() - at < BLOCK_HEADER_BYTES)
            return "a block header cut short at byte " + std::to_string(at);
        const uint8_t* h = bytes.data() + at;
        const uint32_t block = le32(h);
        const uint32_t size = le32(h + 4);
        const size_t left = bytes.size() - at - BLOCK_HEADER_BYTES;
        if (size > left)
            return "block " + id_text(h) + " at byte " + std::to_string(at) + " claims " +
                   std::to_string(size) + " bytes where the file has " + std::to_string(left);
        const uint8_t* b = h + BLOCK_HEADER_BYTES;
        auto too_short = [&](uint32_t least) {
            return "block " + id_text(h) + " of " + std::to_string(size) + " bytes, shorter than its " +
                   std::to_string(least);
        };
        if (block == id("Z80R")) {
            if (size < Z80R_LEAST) return too_short(Z80R_LEAST);
            read_regs(b, size, out.regs);
            if (size >= 33) out.cycles = le16(b + 29) | (static_cast<uint32_t>(le16(b + 31)) << 16);
            out.ei_last = size > 34 && (b[34] & EI_LAST);
            out.have_regs = true;
        } else if (block == id("SPCR")) {
            if (size < SPCR_BYTES) return too_short(SPCR_BYTES);
            out.border = b[0] & 7;
            out.latch = b[1];
        } else if (block == id("JOY\0")) {
            if (size < 6) return too_short(6);
            out.joystick = joystick_interface_for(b[4]);
            out.have_joy = true;
        } else if (block == id("TAPE")) {
            if (size < TAPE_HEADER_BYTES) return too_short(TAPE_HEADER_BYTES);
            if (!read_tape(b, size, out)) return "a TAPE block whose tape does not fit it or expand";
        } else if (block == id("KEYB")) {
            if (size < 5) return too_short(5);
            if (!out.have_joy) out.joystick = joystick_interface_for(b[4]);
        } else if (block == id("AY\0\0")) {
            if (size < AY_BYTES) return too_short(AY_BYTES);
            out.have_ay = true;
            out.ay_selected = b[1] & 15;
            std::memcpy(out.ay, b + 2, 16);
        } else if (block == id("RAMP")) {
            if (size < 3) return too_short(3);
            const uint32_t page = b[2];
            const bool wanted = out.model == MODEL_48K ? page == 0 || page == 2 || page == 5 : page < 8;
            if (!wanted) return "RAM page " + std::to_string(page) + ", which this machine does not have";
            uint8_t* to = out.ram.data() + page * PAGE_BYTES;
            if (le16(b) & RAMP_COMPRESSED) {
                if (!inflate_page(b + 3, size - 3, to))
                    return "RAM page " + std::to_string(page) + " does not expand to 16384 bytes";
            } else if (size - 3 != PAGE_BYTES) {
                return "RAM page " + std::to_string(page) + " of " + std::to_string(size - 3) +
                       " bytes, not 16384";
            } else {
                std::memcpy(to, b + 3, PAGE_BYTES);
            }
        }
        at += BLOCK_HEADER_BYTES + size;
    }
    return out.have_regs ? "" : "an SZX snapshot without its Z80R register block";
}

// Why the bytes cannot be loaded, or "" with everything in `out`.
std::string read_szx(std::span<const uint8_t> bytes, Loaded& out) {
    const std::string mismatch = format_mismatch(FORMAT_SZX, bytes);
    if (!mismatch.empty()) return mismatch;
    if (bytes.size() < HEADER_BYTES) return "an SZX snapshot header cut short";
    if (bytes[4] != 1)
        return "an SZX snapshot of version " + std::to_string(bytes[4]) + "." + std::to_string(bytes[5]) +
               ", which this reader does not know";
    out.model = model_for_machine(bytes[6]);
    if (out.model < 0)
        return std::string("an SZX snapshot of ") + machine_name(bytes[6]) + " (machine " +
               std::to_string(bytes[6]) + "), which QORVAN does not emulate";
    return read_blocks(bytes, out);
}

// One block: its id, length and data.
bool write_block(std::FILE* f, const char (&name)[5], const uint8_t* data, uint32_t size) {
    uint8_t h[BLOCK_HEADER_BYTES];
    std::memcpy(h, name, 4);
    put_word(h + 4, size & 0xFFFF);
    put_word(h + 6, size >> 16);
    return std::fwrite(h, 1, sizeof h, f) == sizeof h && std::fwrite(data, 1, size, f) == size;
}

bool write_page(const Spectrum& m, std::FILE* f, int page) {
    std::vector<uint8_t> block(3 + compressBound(PAGE_BYTES));
    uLongf packed = static_cast<uLongf>(block.size() - 3);
    if (compress2(block.data() + 3, &packed, ram_bank(m.memory, page), PAGE_BYTES, Z_BEST_COMPRESSION) !=
        Z_OK)
        return false;
    put_word(block.data(), RAMP_COMPRESSED);
    block[2] = static_cast<uint8_t>(page);
    return write_block(f, "RAMP", block.data(), static_cast<uint32_t>(3 + packed));
}

}  // namespace

namespace {

// The embedded tape's image, which the tape reads while it is the tape.
std::vector<uint8_t> embedded_tape;

// The tape the snapshot names, at its block: a file that is there and named as a tape, or the
// image carried. One that cannot be used leaves the tape as it is (the snapshot has loaded).
void restore_tape(Spectrum& m, const Loaded& file) {
    if (!file.tape_image.empty()) {
        tape_close();
        embedded_tape = file.tape_image;
        FILE* stream = fmemopen(embedded_tape.data(), embedded_tape.size(), "rb");
        if (!stream || !tape_choose_stream(m, stream)) return;
        // The tape is no file now: the one chosen before must not be saved or rewound as this one.
        frontend.settings.tape_file_name[0] = 0;
    } else {
        struct stat st {};
        if (file.tape_path.empty() || !format_is_tape(format_by_name(file.tape_path.c_str())) ||
            stat(file.tape_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            !tape_choose_file(m, file.tape_path.c_str()))
            return;
    }
    tape_move_to_block(m, file.tape_block);
}

}  // namespace

int szx_load(Spectrum& m, std::span<const uint8_t> bytes) {
    Loaded file;
    const std::string refusal = read_szx(bytes, file);
    if (!refusal.empty()) return dos_fail_unusable(refusal.c_str());
    machine_reset(m, file.model);
    for (int page = 0; page < 8; ++page)
        std::memcpy(ram_bank(m.memory, page), file.ram.data() + static_cast<size_t>(page) * PAGE_BYTES,
                    PAGE_BYTES);
    if (file.model != MODEL_48K) {
        port_out(m, 0x7FFD, file.latch);
        if (file.have_ay) ay_restore(m.ay, file.ay, static_cast<int>(file.ay_selected));
    }
    m.ula.border_colour = file.border * 0x01010101u;
    if (file.joystick >= 0) frontend.settings.joystick_interface = file.joystick;
    z80_set_regs(m, file.regs);
    restore_frame_clock(m, file.cycles, file.ei_last);
    if (file.have_tape) restore_tape(m, file);
    return 1;
}

int szx_save_stream(const Spectrum& m, std::FILE* f) {
    uint8_t header[HEADER_BYTES] = {'Z', 'X', 'S', 'T', 1, 4, MACHINE_48K, 0};
    header[6] = m.model == MODEL_48K        ? MACHINE_48K
                : m.model == MODEL_PENTAGON ? MACHINE_PENTAGON
                                            : MACHINE_128K;
    if (std::fwrite(header, 1, sizeof header, f) != sizeof header) return 0;

    uint8_t creator[36] = "QORVAN";
    put_word(creator + 32, 1);
    put_word(creator + 34, 12);
    const Z80Regs& r = m.cpu.regs;
    uint8_t z[Z80R_BYTES] = {};
    const uint32_t words[] = {r.af,     r.bc,     r.de, r.hl, r.af_alt, r.bc_alt,
                              r.de_alt, r.hl_alt, r.ix, r.iy, r.sp,     r.pc};
    for (size_t k = 0; k < 12; ++k) put_word(z + 2 * k, words[k]);
    z[24] = static_cast<uint8_t>(r.i);
    z[25] = static_cast<uint8_t>((r.r & 0x7F) | (r.r_bit7 & 0x80));
    z[26] = static_cast<uint8_t>(r.iff1 ? 1 : 0);
    z[27] = static_cast<uint8_t>(r.iff2 ? 1 : 0);
    z[28] = static_cast<uint8_t>(r.im & 3);
    const CpuState& cpu = m.cpu;
    put_word(z + 29, static_cast<uint32_t>(cpu.tstates) & 0xFFFF);
    put_word(z + 31, static_cast<uint32_t>(cpu.tstates) >> 16);
    z[33] = static_cast<uint8_t>(m.beam.interrupt_length);
    z[34] = static_cast<uint8_t>((r.halted ? HALTED : 0) | (cpu.ei_end == cpu.tstates ? EI_LAST : 0));
    put_word(z + 35, r.memptr);
    uint8_t spcr[SPCR_BYTES] = {};
    spcr[0] = static_cast<uint8_t>(m.ula.border_colour & 7);
    spcr[1] = snapshot_io::paging_latch(m.memory);
    spcr[3] = static_cast<uint8_t>(m.ula.border_colour & 7);
    // The joystick, as the first player's and as the one the keyboard stands for.
    const uint8_t type = joystick_type_for(frontend.settings.joystick_interface);
    const uint8_t joy[6] = {0, 0, 0, 0, type, SZX_JOYSTICK_NONE};
    const uint8_t keyb[5] = {0, 0, 0, 0, type};
    bool ok = write_block(f, "CRTR", creator, sizeof creator) && write_block(f, "Z80R", z, sizeof z) &&
              write_block(f, "SPCR", spcr, sizeof spcr) && write_block(f, "JOY\0", joy, sizeof joy) &&
              write_block(f, "KEYB", keyb, sizeof keyb);
    // The tape chosen, by its path, at the block it stands at.
    const char* tape_name = frontend.settings.tape_file_name;
    const size_t path_length = strnlen(tape_name, NAME_BUFFER_SIZE - 1);
    if (ok && tape_file && path_length > 0) {
        std::vector<uint8_t> tape(TAPE_HEADER_BYTES + path_length + 1, 0);
        put_word(tape.data(), static_cast<uint32_t>(std::min<size_t>(m.tape_deck.current, 0xFFFF)));
        put_word(tape.data() + 8, static_cast<uint32_t>(path_length + 1));
        const char* dot = std::strrchr(tape_name, '.');
        if (dot) std::snprintf(reinterpret_cast<char*>(tape.data() + 12), 16, "%s", dot + 1);
        std::memcpy(tape.data() + TAPE_HEADER_BYTES, tape_name, path_length);
        ok = write_block(f, "TAPE", tape.data(), static_cast<uint32_t>(tape.size()));
    }
    if (m.model == MODEL_48K) {
        for (int page : {5, 2, 0}) ok = ok && write_page(m, f, page);
    } else {
        uint8_t ay[AY_BYTES] = {AY_128, static_cast<uint8_t>(m.ay.selected)};
        std::memcpy(ay + 2, m.ay.regs, 16);
        ok = ok && write_block(f, "AY\0\0", ay, sizeof ay);
        for (int page = 0; page < 8; ++page) ok = ok && write_page(m, f, page);
    }
    return ok && !std::ferror(f);
}

int szx_save_file(const Spectrum& m, const char* path) {
    return snapshot_io::save_file(path, [&m](std::FILE* f) { return szx_save_stream(m, f); });
}
