// libFuzzer harness for snapshot loading: the input is written to a temporary file and loaded
// with the ".Z80" reader and with the SNA reader, then saved and read back. The block expander is
// also run on the input into a buffer exactly as large as its output limit. The sanitizers catch
// any access outside a buffer; the registers must stay in range whatever the bytes, and a saved
// snapshot must load back to the same RAM.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/z80.h"
#include "fuzz/fuzz_support.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "snapshot/snapshot.h"

namespace {

void check_machine() {
    const Z80Regs& r = regs;
    const uint32_t words[] = {r.af, r.bc, r.de,     r.hl,     r.ix,     r.iy,
                              r.pc, r.sp, r.af_alt, r.bc_alt, r.de_alt, r.hl_alt};
    for (uint32_t w : words)
        if (w > 0xFFFF) std::abort();
    if (r.iff1 > 1 || r.iff2 > 1 || r.i > 0xFF || r.r > 0xFF || r.r_bit7 > 0xFF || r.im > 0xFF) std::abort();
    if (machine_model < MODEL_128K || machine_model > MODEL_PENTAGON) std::abort();
    if (paging_ram_page < 0 || paging_ram_page > 7 || border_colour > 0x07070707) std::abort();
}

void save_and_reload(const char* saved) {
    std::vector<uint8_t> memory(ram, ram + sizeof ram);
    const int model = machine_model;
    if (!z80_save_file(saved)) std::abort();
    if (!z80_load(saved)) std::abort();
    check_machine();
    if (machine_model != model) std::abort();
    for (int bank = 0; bank < 8; ++bank) {
        if (model == MODEL_48K && bank != 0 && bank != 2 && bank != 5) continue;
        if (std::memcmp(ram_bank(bank), memory.data() + bank_offset[bank], 16384) != 0) std::abort();
    }
    std::remove(saved);
}

void expand(const uint8_t* data, size_t size, const char* path) {
    if (size < 3) return;
    const uint32_t output_limit = data[0] | ((data[1] & 0x3F) << 8);
    const uint32_t input_limit = data[2] * 97u;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return;
    std::fseek(f, 3, SEEK_SET);
    std::vector<uint8_t> out(output_limit);
    z80_decompress_block(out.data(), f, output_limit, input_limit);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start_machine_once();
    const FuzzInputFile input("snap", data, size);
    if (!input.created) return 0;
    const char* path = input.path;

    char saved[sizeof input.path + 8];
    std::snprintf(saved, sizeof saved, "%s.Z80", path);

    if (z80_load(path) != 1) std::abort();
    check_machine();
    save_and_reload(saved);
    if (sna_load(path) != 1) std::abort();
    check_machine();
    expand(data, size, path);
    return 0;
}
