// libFuzzer harness for snapshot loading: the input is loaded from memory with the ".Z80" reader
// and with the SNA reader, and the block expander is run on it into a buffer exactly as large as
// its output limit. The sanitizers catch any access outside a buffer; each load succeeds or is
// refused with its reason, and the registers stay in range whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "snapshot/snapshot.h"

namespace {

void expand(const uint8_t* data, size_t size) {
    if (size < 3) return;
    const uint32_t output_limit = data[0] | ((data[1] & 0x3F) << 8);
    const uint32_t input_limit = data[2] * 97u;
    static std::vector<uint8_t> out;
    out.assign(output_limit, 0);
    ByteReader reader{fuzz_bytes(data + 3, size - 3)};
    z80_decompress_block(out.data(), reader, output_limit, input_limit);
    if (reader.position > size - 3) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start_machine_once();
    if (!fuzz_loaded_or_refused(z80_load(spectrum, fuzz_bytes(data, size)))) std::abort();
    fuzz_check_machine();
    if (!fuzz_loaded_or_refused(sna_load(spectrum, fuzz_bytes(data, size)))) std::abort();
    fuzz_check_machine();
    expand(data, size);
    return 0;
}
