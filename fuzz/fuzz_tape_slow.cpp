// libFuzzer harness for tape loading in slow mode, where every call of the ROM's edge routine is
// answered with one pulse: 520 calls of leader and 16 calls a byte. Only the first bytes of the
// input are taken as the tape, so that each input stays quick; the blocks' ends, the sync and the
// end of the tape are where slow mode differs, and short tapes reach them all.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_tape_support.h"

namespace {
constexpr size_t SLOW_TAPE_BYTES = 16;
constexpr int SLOW_CALLS = 1000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start_machine_once();
    fuzz_drive_tape(data, size < SLOW_TAPE_BYTES ? size : SLOW_TAPE_BYTES, 3, SLOW_CALLS);
    return 0;
}
