// libFuzzer harness for tape loading in fast mode: the input is a tape image, read from memory.
// The loader trap is driven with a few register setups until the tape ends or a bounded number of
// calls has been made. The sanitizers catch any access outside a buffer; the registers must stay
// 16-bit whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_tape_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start_machine_once();
    fuzz_drive_tape(data, size, 2, 64);
    return 0;
}
