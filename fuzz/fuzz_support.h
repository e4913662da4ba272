// Helpers shared by the fuzz harnesses. Header-only: every fuzz/*.cpp is built as a fuzzer of its
// own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "core/z80.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "pc/dos_file.h"

// The harnesses' own code is left out of the coverage: their checks are no paths of the code under
// test, and counting them costs as much time as that code's own work.
#define FUZZ_NOT_COVERED __attribute__((no_sanitize("coverage")))

// Resets the machine to the 48K model the first time it is called, for harnesses that need a
// machine behind the loaders.
inline void fuzz_start_machine_once() {
    static const bool ready = [] {
        machine_reset(spectrum, MODEL_48K);
        return true;
    }();
    (void)ready;
}

// Whether a loader's result is one of the two it may give whatever the bytes: loaded (1), or
// refused (0) as contents it cannot use, with the reason recorded.
FUZZ_NOT_COVERED inline bool fuzz_loaded_or_refused(int result) {
    if (result == 1) return true;
    return result == 0 && dos_file_state.last_error == DOS_ERROR_UNUSABLE &&
           dos_file_state.unusable_detail[0];
}

inline std::span<const uint8_t> fuzz_bytes(const uint8_t* data, size_t size) { return {data, size}; }

// The machine after a snapshot load, whatever its bytes: registers in range, a model, a latch.
FUZZ_NOT_COVERED inline void fuzz_check_machine() {
    const Z80Regs& r = spectrum.cpu.regs;
    const uint32_t words[] = {r.af, r.bc, r.de,     r.hl,     r.ix,     r.iy,
                              r.pc, r.sp, r.af_alt, r.bc_alt, r.de_alt, r.hl_alt};
    for (uint32_t w : words)
        if (w > 0xFFFF) std::abort();
    if (r.iff1 > 1 || r.iff2 > 1 || r.i > 0xFF || r.r > 0xFF || r.r_bit7 > 0xFF || r.im > 0xFF) std::abort();
    if (spectrum.model < MODEL_128K || spectrum.model > MODEL_PENTAGON) std::abort();
    if (spectrum.memory.paging_ram_page < 0 || spectrum.memory.paging_ram_page > 7 ||
        spectrum.ula.border_colour > 0x07070707)
        std::abort();
}

// Loads with the reader and checks what a load may leave: loaded, or refused with the machine's
// RAM, registers and model as they were; and the machine in range either way. The reader's result.
FUZZ_NOT_COVERED inline int fuzz_load_checked(int (*reader)(Spectrum&, std::span<const uint8_t>),
                                              std::span<const uint8_t> bytes) {
    static std::vector<uint8_t> before;
    before.assign(spectrum.memory.ram, spectrum.memory.ram + sizeof spectrum.memory.ram);
    const Z80Regs regs_before = spectrum.cpu.regs;
    const int model_before = spectrum.model;
    const int loaded = reader(spectrum, bytes);
    if (!fuzz_loaded_or_refused(loaded)) std::abort();
    if (!loaded && (std::memcmp(before.data(), spectrum.memory.ram, sizeof spectrum.memory.ram) != 0 ||
                    spectrum.model != model_before ||
                    std::memcmp(&regs_before, &spectrum.cpu.regs, sizeof spectrum.cpu.regs) != 0))
        std::abort();
    fuzz_check_machine();
    return loaded;
}
