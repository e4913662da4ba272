// libFuzzer harness for tape loading: the input is a ".TAP" image. It is opened as the tape and
// the loader trap is driven in fast and in slow mode with a few register setups until the tape
// ends or a bounded number of calls has been made. The sanitizers catch any access outside a
// buffer; the registers must stay 16-bit whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/z80.h"
#include "fuzz/fuzz_support.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "tape/tape.h"

namespace {

constexpr int FAST_CALLS = 64;
constexpr int SLOW_CALLS = 40000;

struct Setup {
    uint8_t wanted;
    bool load;
    uint16_t de, ix, sp;
};

// Header and data loads as the ROM makes them, a VERIFY, and lengths and addresses at the edges.
constexpr Setup setups[] = {
    {0x00, true, 17, 0x5CE8, 0xFF40}, {0xFF, true, 0x1B00, 0x4000, 0xFF40},
    {0xFF, false, 5, 0x8000, 0xFF40}, {0xFF, true, 0xFFFF, 0x0010, 0x0000},
    {0x00, true, 0, 0xFFFF, 0xFFFF},  {0x5A, false, 0x8000, 0xC000, 0x8001},
};

void check(const Z80Regs& r) {
    if (r.af > 0xFFFF || r.af_alt > 0xFFFF || r.bc > 0xFFFF || r.pc > 0xFFFF || r.sp > 0xFFFF) std::abort();
    if (bit_mask != 0x80 && bit_mask != 0x40 && bit_mask != 0x20 && bit_mask != 0x10 && bit_mask != 0x08 &&
        bit_mask != 0x04 && bit_mask != 0x02 && bit_mask != 0x01)
        std::abort();
}

void drive(const char* path, int mode, int calls) {
    // A TZX image that cannot be used is refused: then there is no tape.
    if (!tape_choose_file(path)) {
        if (tape_file) std::abort();
        return;
    }
    tape_load_mode = mode;
    for (int i = 0; i < calls && tape_file; ++i) {
        const Setup& s = setups[(i / 3) % (sizeof setups / sizeof setups[0])];
        Z80Regs r{};
        r.af = 0x1234;
        r.af_alt = static_cast<uint32_t>(s.wanted << 8) | (s.load ? 1u : 0u);
        r.bc = 0xB200;
        r.de = s.de;
        r.ix = s.ix;
        r.sp = s.sp;
        r.pc = 0x05E7;
        tape_load_trap(r);
        check(r);
        if (tape_file && std::feof(tape_file)) break;
    }
    tape_close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start_machine_once();
    const FuzzInputFile input("tape", data, size);
    if (!input.created) return 0;
    drive(input.path, 2, FAST_CALLS);
    drive(input.path, 3, SLOW_CALLS);
    return 0;
}
