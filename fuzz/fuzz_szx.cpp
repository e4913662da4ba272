// libFuzzer harness for the SZX and SCR readers: the input is loaded from memory by each. The
// sanitizers catch any access outside a buffer; each load succeeds or is refused with its reason,
// a refused load leaves the machine's RAM, registers and model as they were, and the registers
// stay in range whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "snapshot/snapshot.h"

namespace {

// Loads with the reader and checks what a load may leave.
FUZZ_NOT_COVERED void load_checked(int (*reader)(std::span<const uint8_t>), std::span<const uint8_t> bytes) {
    static std::vector<uint8_t> before;
    before.assign(ram, ram + sizeof ram);
    const Z80Regs regs_before = regs;
    const int model_before = machine_model;
    const int loaded = reader(bytes);
    if (!fuzz_loaded_or_refused(loaded)) std::abort();
    if (!loaded && (std::memcmp(before.data(), ram, sizeof ram) != 0 || machine_model != model_before ||
                    std::memcmp(&regs_before, &regs, sizeof regs) != 0))
        std::abort();
    fuzz_check_machine();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start_machine_once();
    load_checked(szx_load, fuzz_bytes(data, size));
    load_checked(scr_load, fuzz_bytes(data, size));
    return 0;
}
