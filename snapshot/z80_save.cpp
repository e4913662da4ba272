// Saving the machine as a version 3 ".Z80" snapshot: the 30-byte header, the 54-byte extended
// header and one compressed block for each RAM page of the model.
#include <cerrno>
#include <cstring>

#include "core/z80.h"
#include "machine/dialog_service.h"
#include "machine/frame.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "machine/save_files.h"
#include "pc/dos_file.h"
#include "snapshot/file_contents.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_internal.h"
#include "sound/ay.h"
#include "sound/devices.h"

namespace {

using snapshot_io::PAGE_BYTES;
constexpr int HEADER_BYTES = 86;
// The worst case, a page of ED ED x triples, compresses to about 27 KB.
constexpr uint32_t COMPRESS_BUFFER_BYTES = 32768;

uint8_t compress_buffer[COMPRESS_BUFFER_BYTES];
uint32_t compress_length;

void put(uint32_t b) {
    if (compress_length < COMPRESS_BUFFER_BYTES) compress_buffer[compress_length++] = static_cast<uint8_t>(b);
}

// Puts a run of run copies of c into the buffer: as literals, or encoded as ED ED run c when it is
// longer than 4, or longer than 1 for the byte 0xED.
void put_run(uint32_t c, uint32_t run) {
    if (!(run > 4 || (run > 1 && c == 0xED))) {
        for (uint32_t k = 0; k < run; ++k) put(c);
        return;
    }
    // A block must not follow a single literal ED, or the reader would take the two EDs for the
    // start of a block; one byte of the run stays a literal between them.
    if (c != 0xED && compress_length > 0 && compress_buffer[compress_length - 1] == 0xED) {
        put(c);
        --run;
    }
    put(0xED);
    put(0xED);
    put(run);
    put(c);
}

// Whether the SIZE bytes from p are all the byte that pattern holds eight times, a word at a time.
template <uint32_t SIZE>
bool all_equal(const uint8_t* p, uint64_t pattern) {
    uint64_t differ = 0;
    for (uint32_t k = 0; k < SIZE; k += 8) {
        uint64_t word;
        std::memcpy(&word, p + k, 8);
        differ |= word ^ pattern;
    }
    return differ == 0;
}

// Takes the next SIZE bytes into the run at n when they all belong to it.
template <uint32_t SIZE>
void extend_run(const uint8_t* p, uint32_t most, uint64_t pattern, uint32_t& n) {
    if (n + SIZE <= most && all_equal<SIZE>(p + n, pattern)) n += SIZE;
}

// The number of bytes equal to p[0] from p on, at most 255 (the longest run a block encodes) and
// at most left. The end of the run is found by halving: blocks of 128, 64, ... 8 bytes are taken
// in turn when they are all the run's byte, then single bytes.
uint32_t run_length(const uint8_t* p, uint32_t left) {
    const uint32_t most = left < 255 ? left : 255;
    if (most < 2 || p[1] != p[0]) return 1;  // a literal, as most bytes of code and data are
    const uint64_t pattern = 0x0101010101010101ull * p[0];
    // Every byte equal to the one after it: the run takes all it may, as in empty memory.
    if (std::memcmp(p, p + 1, most - 1) == 0) return most;
    uint32_t n = 2;
    extend_run<128>(p, most, pattern, n);
    extend_run<64>(p, most, pattern, n);
    extend_run<32>(p, most, pattern, n);
    extend_run<16>(p, most, pattern, n);
    extend_run<8>(p, most, pattern, n);
    while (n < most && p[n] == p[0]) ++n;
    return n;
}

void build_header(const Spectrum& m, uint8_t* h) {
    const Z80Regs& r = m.cpu.regs;
    std::memset(h, 0, HEADER_BYTES);
    h[0] = static_cast<uint8_t>(r.af >> 8);
    h[1] = static_cast<uint8_t>(r.af);
    h[2] = static_cast<uint8_t>(r.bc);
    h[3] = static_cast<uint8_t>(r.bc >> 8);
    h[4] = static_cast<uint8_t>(r.hl);
    h[5] = static_cast<uint8_t>(r.hl >> 8);
    // Bytes 6 and 7 stay 0: the PC is in the extended header.
    h[8] = static_cast<uint8_t>(r.sp);
    h[9] = static_cast<uint8_t>(r.sp >> 8);
    h[10] = static_cast<uint8_t>(r.i);
    h[11] = static_cast<uint8_t>(r.r);
    h[12] = static_cast<uint8_t>(((r.r_bit7 >> 7) & 1) | ((m.ula.border_colour & 7) << 1));
    h[13] = static_cast<uint8_t>(r.de);
    h[14] = static_cast<uint8_t>(r.de >> 8);
    h[15] = static_cast<uint8_t>(r.bc_alt);
    h[16] = static_cast<uint8_t>(r.bc_alt >> 8);
    h[17] = static_cast<uint8_t>(r.de_alt);
    h[18] = static_cast<uint8_t>(r.de_alt >> 8);
    h[19] = static_cast<uint8_t>(r.hl_alt);
    h[20] = static_cast<uint8_t>(r.hl_alt >> 8);
    h[21] = static_cast<uint8_t>(r.af_alt >> 8);
    h[22] = static_cast<uint8_t>(r.af_alt);
    h[23] = static_cast<uint8_t>(r.iy);
    h[24] = static_cast<uint8_t>(r.iy >> 8);
    h[25] = static_cast<uint8_t>(r.ix);
    h[26] = static_cast<uint8_t>(r.ix >> 8);
    h[27] = static_cast<uint8_t>(r.iff1);
    h[28] = static_cast<uint8_t>(r.iff2);
    h[29] = static_cast<uint8_t>((r.im & 3) | 0x14);
    h[30] = 54;
    h[31] = 0;
    h[32] = static_cast<uint8_t>(r.pc);
    h[33] = static_cast<uint8_t>(r.pc >> 8);
    h[34] = m.model == MODEL_48K ? 0 : m.model == MODEL_PENTAGON ? 9 : 4;
    h[35] = snapshot_io::paging_latch(m.memory);
    h[36] = 0;
    h[37] = 3;
    h[38] = static_cast<uint8_t>(m.ay.selected);
    for (int k = 0; k < 16; ++k) h[39 + k] = m.ay.regs[k];
    // Bytes 55 to 85 stay 0.
}

}  // namespace

int z80_save_stream(const Spectrum& m, std::FILE* f) {
    uint8_t header[HEADER_BYTES];
    build_header(m, header);
    if (std::fwrite(header, 1, HEADER_BYTES, f) != HEADER_BYTES) return 0;
    if (m.model == MODEL_48K) {
        z80_compress_page(ram_bank(m.memory, 2), 4, f);
        z80_compress_page(ram_bank(m.memory, 0), 5, f);
        z80_compress_page(ram_bank(m.memory, 5), 8, f);
    } else {
        for (int bank = 0; bank < 8; ++bank) z80_compress_page(ram_bank(m.memory, bank), bank + 3, f);
    }
    return std::ferror(f) ? 0 : 1;
}

void z80_compress_page(const uint8_t* data, int page, std::FILE* file) {
    compress_length = 0;
    // Runs are cut at 255: the 256th equal byte starts a new run.
    for (uint32_t k = 0; k < PAGE_BYTES;) {
        const uint32_t run = run_length(data + k, PAGE_BYTES - k);
        put_run(data[k], run);
        k += run;
    }

    const uint8_t block_header[3] = {static_cast<uint8_t>(compress_length & 0xFF),
                                     static_cast<uint8_t>(compress_length >> 8), static_cast<uint8_t>(page)};
    // A failed write leaves the error state of the stream set; the caller checks it.
    if (std::fwrite(block_header, 1, sizeof block_header, file) == sizeof block_header)
        std::fwrite(compress_buffer, 1, compress_length, file);
}

int z80_save_file(const Spectrum& m, const char* path) {
    return snapshot_io::save_file(path, [&m](std::FILE* f) { return z80_save_stream(m, f); });
}

namespace snapshot_io {

int save_file(const char* path, const std::function<int(std::FILE*)>& write_stream) {
    if (strnlen(path, NAME_BUFFER_SIZE) >= NAME_BUFFER_SIZE) return dos_fail(DOS_ERROR_PATH_TOO_LONG);
    DosOutput output;
    if (!dos_output_open(output, path)) return 0;
    errno = 0;
    if (!write_stream(output.file)) {
        dos_fail(errno ? errno : EIO);
        dos_output_abandon(output);
        return 0;
    }
    return dos_output_commit(output);
}

}  // namespace snapshot_io

int snapshot_save_file(const Spectrum& m, const char* path) {
    switch (format_by_name(path)) {
        case FORMAT_SZX:
            return szx_save_file(m, path);
        case FORMAT_SCR:
            return scr_save_file(m, path);
        default:
            return z80_save_file(m, path);
    }
}

void save_snapshot(Spectrum& m) {
    sound_silence(m);
    if (!dialogs().input_name("ENTER NAME OF SNAP FILE.", frontend.settings.snap_save_name)) return;
    // A name that ends in .SZX or .SCR (any case) is saved in that format, one in .Z80 as it
    // stands; any other name is saved as a .Z80 snapshot with that extension added.
    const int format = format_by_name(frontend.settings.snap_save_name);
    const bool named = format == FORMAT_Z80 || format == FORMAT_SZX || format == FORMAT_SCR;
    char path[NAME_BUFFER_SIZE];
    const MachineSettings& settings = frontend.settings;
    const bool built = save_path(path, settings.snap_dir, settings.snap_save_name, named ? "" : ".Z80");
    if (!built || !make_save_directory(settings.snap_dir) || !snapshot_save_file(m, path))
        report_failed_save(built ? path : settings.snap_dir);
}
