#include "tests/support/fresh_machine.h"

#include "core/cpu_settings.h"
#include "machine/machine_state.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "machine/rewind.h"
#include "pc/pc.h"
#include "tape/tape.h"
#include "tape/tape_deck.h"

namespace test_support {

void clear_machine() {
    tape_close();
    tape_deck_clear(spectrum.tape_deck);
    rewind_clear();
    for (auto& k : key_state) k = 0;
    spectrum = Spectrum{};
    frontend = Frontend{};
    cpu_settings = CpuSettings{};
}

void fresh_machine(int model) {
    clear_machine();
    if (model) machine_reset(spectrum, model);
}

}  // namespace test_support

void FreshMachineTest::SetUp() {
    pc_init(&host);
    test_support::fresh_machine(model_);
}

void FreshMachineTest::TearDown() {
    test_support::clear_machine();
    pc_shutdown();
    pc_init(nullptr);
}
