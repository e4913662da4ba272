// libFuzzer harness for the snapshot round trip: the input is loaded as a ".Z80" snapshot, the
// machine saved into memory and the saved bytes loaded again. The second load must give the same
// model and the same RAM.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "snapshot/snapshot.h"

namespace {

// The largest snapshot the writer makes: headers and eight pages that compress worst.
constexpr size_t SAVE_BUFFER_BYTES = 86 + 8 * (3 + 32768);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start_machine_once();
    // Bytes that are no snapshot are refused with the reason; there is nothing to save then.
    const int loaded = z80_load(spectrum, fuzz_bytes(data, size));
    if (!fuzz_loaded_or_refused(loaded)) std::abort();
    if (!loaded) return 0;
    fuzz_check_machine();

    // The model's own banks are kept for the comparison (the 48K machine has three).
    const int model = spectrum.model;
    auto compared = [model](int bank) { return model != MODEL_48K || bank == 0 || bank == 2 || bank == 5; };
    static std::vector<uint8_t> memory(sizeof spectrum.memory.ram);
    for (int bank = 0; bank < 8; ++bank)
        if (compared(bank))
            std::memcpy(memory.data() + bank_offset[bank], ram_bank(spectrum.memory, bank), 16384);

    static std::vector<uint8_t> saved(SAVE_BUFFER_BYTES);
    std::FILE* stream = fmemopen(saved.data(), saved.size(), "wb");
    if (!stream) return 0;
    if (!z80_save_stream(spectrum, stream)) std::abort();
    const long length = std::ftell(stream);
    std::fclose(stream);
    if (length <= 0) std::abort();

    if (z80_load(spectrum, fuzz_bytes(saved.data(), static_cast<size_t>(length))) != 1) std::abort();
    fuzz_check_machine();
    if (spectrum.model != model) std::abort();
    for (int bank = 0; bank < 8; ++bank)
        if (compared(bank) &&
            std::memcmp(ram_bank(spectrum.memory, bank), memory.data() + bank_offset[bank], 16384) != 0)
            std::abort();
    return 0;
}
