// libFuzzer harness for the SZX, SCR and POK readers: the input is loaded from memory by each. The
// sanitizers catch any access outside a buffer; each load succeeds or is refused with its reason,
// a refused load leaves the machine's RAM, registers and model as they were, and the registers
// stay in range whatever the bytes. The trainers of a POK file read are applied and undone, which
// must leave RAM as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "snapshot/pok.h"
#include "snapshot/snapshot.h"

namespace {

FUZZ_NOT_COVERED void pokes_checked(std::span<const uint8_t> bytes) {
    std::vector<Trainer> trainers;
    const std::string reason = pok_parse(bytes, trainers);
    if (reason.empty() == trainers.empty() || trainers.size() > TRAINERS_MAX) std::abort();
    static std::vector<uint8_t> before;
    before.assign(spectrum.memory.ram, spectrum.memory.ram + sizeof spectrum.memory.ram);
    for (Trainer& t : trainers) {
        if (t.pokes.empty() || t.pokes.size() > POKES_MAX || t.title.size() > TRAINER_TITLE_CHARS)
            std::abort();
        trainer_apply(spectrum, t, {0x5A});
    }
    for (size_t k = trainers.size(); k-- > 0;) trainer_undo(spectrum, trainers[k]);
    if (std::memcmp(before.data(), spectrum.memory.ram, sizeof spectrum.memory.ram) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start_machine_once();
    fuzz_load_checked(szx_load, fuzz_bytes(data, size));
    fuzz_load_checked(scr_load, fuzz_bytes(data, size));
    pokes_checked(fuzz_bytes(data, size));
    return 0;
}
