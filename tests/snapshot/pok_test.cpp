// POK trainer files: what the reader takes from a file, the files it refuses, and the pokes
// written into the banks and taken back.
#include "snapshot/pok.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine_state.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "snapshot/snapshot.h"
#include "tests/support/fresh_machine.h"

namespace {

std::vector<Trainer> parse(const std::string& text, std::string& reason) {
    std::vector<Trainer> t;
    reason = pok_parse(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), t);
    return t;
}

const char* const GOOD =
    "NInfinite lives\r\n"
    "M  8 35136   0  53\r\n"
    "Z  3 49152 201  58\r\n"
    "NStart level (ask)\n"
    "Z  8 40000 256  1\n"
    "Y\n"
    "NAfter the end, not read\n";

// The trainers poke the machine: each test starts from, and leaves, the shared fresh machine.
using Pok = FreshMachineTest;

TEST_F(Pok, ReadsTitlesBanksAndAskedValues) {
    std::string reason;
    const std::vector<Trainer> t = parse(GOOD, reason);
    ASSERT_EQ(reason, "");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].title, "Infinite lives");
    ASSERT_EQ(t[0].pokes.size(), 2u);
    EXPECT_EQ(t[0].pokes[0].bank, -1);
    EXPECT_EQ(t[0].pokes[0].address, 35136u);
    EXPECT_EQ(t[0].pokes[1].bank, 3);
    EXPECT_EQ(t[0].pokes[1].value, 201);
    EXPECT_FALSE(trainer_asks(t[0]));
    EXPECT_TRUE(trainer_asks(t[1]));
    EXPECT_EQ(parse("N" + std::string(60, 'x') + "\nZ 8 30000 1 0\n", reason)[0].title.size(),
              TRAINER_TITLE_CHARS);
}

TEST_F(Pok, BadFilesAreRefused) {
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "no trainers"},
        {"Y\n", "no trainers"},
        {"NEmpty\nY\n", "trainer \"Empty\" has no pokes"},
        {"Z 8 30000 1 0\n", "line 1: a poke outside a trainer"},
        {"NA\nZ 8 30000 1 0\nM 8 30000 1 0\n", "line 3: a poke outside a trainer"},
        {"NA\nQ\n", "line 2: not a title, a poke or the end"},
        {"NA\nZ 8 30000 1\n", "line 2: a poke without its four numbers"},
        {"NA\nZ 8 3000000000 1 0\n", "line 2: a poke without its four numbers"},
        {"NA\nZ 8 16383 1 0\n", "line 2: a poke out of range (bank 8, address 16383, value 1)"},
        {"NA\nZ 8 30000 257 0\n", "line 2: a poke out of range (bank 8, address 30000, value 257)"},
        {"NA\nZ 16 30000 1 0\n", "line 2: a poke out of range (bank 16, address 30000, value 1)"},
    };
    for (const auto& c : cases) {
        std::string reason;
        parse(c.text, reason);
        EXPECT_EQ(reason, c.reason) << c.text;
    }
    std::string many;
    for (size_t k = 0; k <= TRAINERS_MAX; ++k) many += "NT\nZ 8 30000 1 0\n";
    std::string reason;
    parse(many, reason);
    EXPECT_EQ(reason, "more than 64 trainers");
}

// Pokes go to their bank, or to the RAM paged at their address; undoing puts the old bytes back
// where they were written, also after the paging has changed.
TEST_F(Pok, AppliedPokesGoToTheirBanksAndUndo) {
    std::string reason;
    std::vector<Trainer> t = parse(GOOD, reason);
    ASSERT_EQ(reason, "");
    machine_reset(spectrum, MODEL_128K);
    port_out(spectrum, 0x7FFD, 6);
    ram_bank(spectrum.memory, 2)[35136 - 32768] = 0x11;
    ram_bank(spectrum.memory, 3)[0] = 0x22;
    ram_bank(spectrum.memory, 2)[40000 - 32768] = 0x33;
    trainer_apply(spectrum, t[0], {});
    trainer_apply(spectrum, t[1], {42});
    EXPECT_EQ(ram_bank(spectrum.memory, 2)[35136 - 32768], 0);
    EXPECT_EQ(ram_bank(spectrum.memory, 3)[0], 201);
    EXPECT_EQ(ram_bank(spectrum.memory, 6)[0], 0) << "the bank paged at 0xC000 is not the poke's";
    EXPECT_EQ(ram_bank(spectrum.memory, 2)[40000 - 32768], 42);
    trainer_apply(spectrum, t[0], {});  // applied already: the old bytes are kept
    port_out(spectrum, 0x7FFD, 1);
    trainer_undo(spectrum, t[0]);
    trainer_undo(spectrum, t[1]);
    EXPECT_EQ(ram_bank(spectrum.memory, 2)[35136 - 32768], 0x11);
    EXPECT_EQ(ram_bank(spectrum.memory, 3)[0], 0x22);
    EXPECT_EQ(ram_bank(spectrum.memory, 2)[40000 - 32768], 0x33);
    EXPECT_FALSE(t[0].applied);

    // A 48K machine has no banks: the address says where.
    machine_reset(spectrum, MODEL_48K);
    ram_bank(spectrum.memory, 0)[0] = 0x44;
    trainer_apply(spectrum, t[0], {});
    EXPECT_EQ(ram_bank(spectrum.memory, 0)[0], 201);
    trainer_undo(spectrum, t[0]);
    EXPECT_EQ(ram_bank(spectrum.memory, 0)[0], 0x44);
}

// A trainer applied to a machine that has since been replaced (a reset, a snapshot loaded, a state
// taken back) writes nothing when unticked: the bytes it kept belong to the old program, and the new
// one's bytes at those places stay. The menu's pass over the list unticks it the same way.
TEST_F(Pok, ReplacedMachineKeepsItsBytesWhenUnticked) {
    const std::function<void()> replacements[] = {
        [] { machine_reset(spectrum, MODEL_48K); },
        [] {
            std::unique_ptr<FILE, int (*)(FILE*)> f(std::tmpfile(), std::fclose);
            ASSERT_TRUE(f && szx_save_stream(spectrum, f.get()));
            std::vector<uint8_t> bytes(200000);
            std::rewind(f.get());
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f.get()));
            ASSERT_EQ(szx_load(spectrum, bytes), 1);
        },
        [] {
            auto state = std::make_unique<MachineState>();
            save_state(spectrum, *state);
            load_state(spectrum, *state);
        },
    };
    std::string reason;
    for (size_t k = 0; k < std::size(replacements); ++k) {
        SCOPED_TRACE(k);
        std::vector<Trainer> t = parse(GOOD, reason);
        machine_reset(spectrum, MODEL_48K);
        ram_bank(spectrum.memory, 0)[0] = 0x44;
        trainer_apply(spectrum, t[0], {});
        ASSERT_EQ(ram_bank(spectrum.memory, 0)[0], 201);
        replacements[k]();
        ram_bank(spectrum.memory, 0)[0] = 0x55;  // the new program's byte
        if (k == 2) {
            trainers_forget_replaced(t);
        } else {
            trainer_undo(spectrum, t[0]);
        }
        EXPECT_FALSE(t[0].applied);
        EXPECT_EQ(ram_bank(spectrum.memory, 0)[0], 0x55);
        // Ticked again, it applies to the machine now running and unticks as before.
        trainer_apply(spectrum, t[0], {});
        trainers_forget_replaced(t);
        EXPECT_TRUE(t[0].applied);
        trainer_undo(spectrum, t[0]);
        EXPECT_EQ(ram_bank(spectrum.memory, 0)[0], 0x55);
    }
}

}  // namespace
