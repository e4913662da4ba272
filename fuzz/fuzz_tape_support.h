// Driving the tape loader trap from a fuzz input. Header-only, as fuzz_support.h.
#pragma once
#include <stdio_ext.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/z80.h"
#include "fuzz/fuzz_support.h"
#include "machine/beam.h"
#include "tape/tape.h"

struct FuzzTapeSetup {
    uint8_t wanted;
    bool load;
    uint16_t de, ix, sp;
};

// Header and data loads as the ROM makes them, a VERIFY, and lengths and addresses at the edges.
constexpr FuzzTapeSetup fuzz_tape_setups[] = {
    {0x00, true, 17, 0x5CE8, 0xFF40}, {0xFF, true, 0x1B00, 0x4000, 0xFF40},
    {0xFF, false, 5, 0x8000, 0xFF40}, {0xFF, true, 0xFFFF, 0x0010, 0x0000},
    {0x00, true, 0, 0xFFFF, 0xFFFF},  {0x5A, false, 0x8000, 0xC000, 0x8001},
};

FUZZ_NOT_COVERED inline void fuzz_check_tape_regs(const Z80Regs& r) {
    if (r.af > 0xFFFF || r.af_alt > 0xFFFF || r.bc > 0xFFFF || r.pc > 0xFFFF || r.sp > 0xFFFF) std::abort();
    // One bit of a byte.
    if (spectrum.tape.bit_mask <= 0 || spectrum.tape.bit_mask > 0x80 ||
        (spectrum.tape.bit_mask & (spectrum.tape.bit_mask - 1)) != 0)
        std::abort();
}

// The input as the tape, read from memory, in the loading mode given (2 fast, 3 slow) for at most
// calls calls of the trap, until the trap leaves a call to the ROM.
FUZZ_NOT_COVERED inline void fuzz_drive_tape(const uint8_t* data, size_t size, int mode, int calls) {
    if (size == 0) return;
    std::FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!stream) return;
    // One thread: the stream's lock would only cost time on every byte and every end test.
    __fsetlocking(stream, FSETLOCKING_BYCALLER);
    // An image that cannot be used (a TZX with a bad signature block, say) is refused: no tape.
    if (!tape_choose_stream(spectrum, stream)) {
        if (tape_file) std::abort();
        return;
    }
    frontend.settings.tape_load_mode = mode;
    constexpr size_t SETUPS = sizeof fuzz_tape_setups / sizeof fuzz_tape_setups[0];
    for (int i = 0; i < calls && tape_file; ++i) {
        const FuzzTapeSetup& s = fuzz_tape_setups[(i / 3) % SETUPS];
        Z80Regs r{};
        r.af = 0x1234;
        r.af_alt = static_cast<uint32_t>(s.wanted << 8) | (s.load ? 1u : 0u);
        r.bc = 0xB200;
        r.de = s.de;
        r.ix = s.ix;
        r.sp = s.sp;
        r.pc = 0x05E7;
        // Between two calls the machine runs on and its frames begin anew; without that, the time
        // that contended stack reads charge would pile up over millions of inputs and overflow
        // the frame clock, which a running machine resets every frame.
        spectrum.cpu.tstates = 0;
        spectrum.beam.access = 0;
        tape_load_trap(spectrum, r);
        fuzz_check_tape_regs(r);
        // A trap that leaves the call to the ROM (a block only the signal can play) would be asked
        // again only after the machine has run, which this harness does not do. (A served call
        // that returns to this address by chance ends the run early too; that costs nothing.)
        if (r.pc == 0x05E7) break;
        if (tape_file && std::feof(tape_file)) break;
    }
    tape_close();
}
