// Machine states: a state taken, the machine run on and the state taken back gives the same
// machine; the model's tables come back with it; the user's settings stay; the rewind ring.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/cpu_settings.h"
#include "core/z80.h"
#include "machine/beam.h"
#include "machine/frame.h"
#include "machine/joystick.h"
#include "machine/machine_state.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "machine/rewind.h"
#include "pc/pc.h"
#include "sound/ay.h"
#include "sound/devices.h"
#include "sound/exact_sound.h"
#include "tape/tape.h"
#include "tape/tape_deck.h"
#include "tests/core/core_test_util.h"
#include "tests/support/test_host.h"
#include "ui/dialogs.h"

namespace {

using namespace core_test;

// A loop that pages banks 6 and 7 in turn at 0xC000, sets the border, counts through the paged
// bank's bytes and keeps register D counting: every frame changes memory, registers and paging.
const std::initializer_list<uint8_t> paging_loop = {
    0x21, 0x00, 0xC0,  // LD HL,0xC000
    0x01, 0xFD, 0x7F,  // LD BC,0x7FFD
    0x16, 0x00,        // LD D,0
    0x7A,              // loop: LD A,D
    0xE6, 0x01,        // AND 1
    0xF6, 0x06,        // OR 6
    0xED, 0x79,        // OUT (C),A
    0xD3, 0xFE,        // OUT (0xFE),A
    0x34,              // INC (HL)
    0x23,              // INC HL
    0x7C,              // LD A,H
    0xF6, 0xC0,        // OR 0xC0
    0x67,              // LD H,A
    0x14,              // INC D
    0x18, 0xEE,        // JR loop
};

class MachineState : public FreshMachineTest {
   protected:
    static void start(int model) {
        bare_machine(model);
        poke(CODE, paging_loop);
        spectrum.cpu.regs.pc = CODE;
        spectrum.cpu.regs.sp = 0xF000;
    }
    static void run_frames(int n) {
        for (int i = 0; i < n; ++i) run_frame();
    }
    // States are big; keep them off the stack.
    std::unique_ptr<::MachineState> saved = std::make_unique<::MachineState>();
};

TEST_F(MachineState, RunOnThenTakenBackGivesTheSameMemoryRegistersAndPaging) {
    start(MODEL_128K);
    run_frames(3);
    save_state(spectrum, *saved);
    const std::vector<uint8_t> ram_then(spectrum.memory.ram,
                                        spectrum.memory.ram + sizeof spectrum.memory.ram);
    const Z80Regs regs_then = spectrum.cpu.regs;
    const int page_then = spectrum.memory.paging_ram_page;
    const uint32_t border_then = spectrum.ula.border_colour;

    run_frames(7);
    ASSERT_NE(std::memcmp(spectrum.memory.ram, ram_then.data(), sizeof spectrum.memory.ram), 0)
        << "the program changes nothing";
    ASSERT_NE(spectrum.cpu.regs.de, regs_then.de);

    load_state(spectrum, *saved);
    EXPECT_EQ(std::memcmp(spectrum.memory.ram, ram_then.data(), sizeof spectrum.memory.ram), 0);
    EXPECT_EQ(std::memcmp(&spectrum.cpu.regs, &regs_then, sizeof spectrum.cpu.regs), 0);
    EXPECT_EQ(spectrum.memory.paging_ram_page, page_then);
    EXPECT_EQ(spectrum.ula.border_colour, border_then);

    // Run on from there: the machine goes the same way as it did the first time.
    run_frames(7);
    const std::vector<uint8_t> ram_first(spectrum.memory.ram,
                                         spectrum.memory.ram + sizeof spectrum.memory.ram);
    const Z80Regs regs_first = spectrum.cpu.regs;
    load_state(spectrum, *saved);
    run_frames(7);
    EXPECT_EQ(std::memcmp(spectrum.memory.ram, ram_first.data(), sizeof spectrum.memory.ram), 0);
    EXPECT_EQ(std::memcmp(&spectrum.cpu.regs, &regs_first, sizeof spectrum.cpu.regs), 0);
}

TEST_F(MachineState, TakenBackAcrossAResetBringsTheModelAndItsTables) {
    for (int k = 0; k < 16384; ++k) {
        memory_tables.rom48_image[k] = static_cast<uint8_t>(k);
        memory_tables.rom0_image[k] = 0x11;
        memory_tables.rom1_image[k] = 0x22;
    }
    machine_reset(spectrum, MODEL_48K);
    const std::vector<uint8_t> contention_48k(memory_tables.contention_table,
                                              memory_tables.contention_table + CONTENTION_TABLE_SIZE);
    save_state(spectrum, *saved);

    machine_reset(spectrum, MODEL_128K);
    ASSERT_NE(std::memcmp(memory_tables.contention_table, contention_48k.data(),
                          sizeof memory_tables.contention_table),
              0);
    load_state(spectrum, *saved);

    EXPECT_EQ(spectrum.model, MODEL_48K);
    EXPECT_EQ(spectrum.cpu.frame_tstates, 69888);
    EXPECT_EQ(spectrum.cpu.line_tstates, 224);
    EXPECT_EQ(spectrum.memory.paging_rom, 1);
    EXPECT_EQ(spectrum.memory.paging_lock, 1);
    EXPECT_EQ(std::memcmp(memory_tables.rom_slot1, memory_tables.rom48_image, sizeof memory_tables.rom_slot1),
              0);
    EXPECT_EQ(std::memcmp(memory_tables.contention_table, contention_48k.data(),
                          sizeof memory_tables.contention_table),
              0);
    EXPECT_EQ(mem_read(spectrum, 0x1234), 0x34);
    for (auto& image : {&memory_tables.rom48_image, &memory_tables.rom0_image, &memory_tables.rom1_image})
        std::memset(*image, 0, sizeof *image);
}

TEST_F(MachineState, SettingsAndMessagesStayAsTheyAreNow) {
    start(MODEL_128K);
    save_state(spectrum, *saved);
    frontend.settings.sound_device = 5;
    frontend.settings.tape_load_mode = 3;
    show_message("NOW", 12);
    spectrum.ay.regs[8] = 15;
    frontend.settings.kempston_mouse = true;  // plugged in since: the user's choice, which stays
    spectrum.mouse.x = 9;                     // the counter is the interface's
    cpu_settings.dd_breakpoints = true;
    load_state(spectrum, *saved);
    EXPECT_EQ(frontend.settings.sound_device, 5);
    EXPECT_EQ(frontend.settings.tape_load_mode, 3);
    EXPECT_STREQ(frontend.ui.message_text, "NOW");
    EXPECT_EQ(spectrum.ay.regs[8], 0) << "the AY is the machine's";
    EXPECT_TRUE(frontend.settings.kempston_mouse);
    EXPECT_EQ(spectrum.mouse.x, 0);
    EXPECT_TRUE(cpu_settings.dd_breakpoints);
    spectrum.mouse = KempstonMouse{};
    cpu_settings.dd_breakpoints = false;
}

// The user's choices are outside the machine record: a reset and a state taken from before they
// were made leave them, and the interfaces they plug in answer after both.
TEST_F(MachineState, TheUsersChoicesStayThroughAResetAndAStateTakenBack) {
    start(MODEL_48K);
    save_state(spectrum, *saved);  // as a program starts: the Kempston joystick, no mouse
    frontend.settings.joystick_interface = JOYSTICK_NONE;
    frontend.settings.kempston_mouse = true;
    frontend.settings.accelerate_loading = false;
    frontend.settings.stereo = EXACT_STEREO_MONO;
    cpu_settings.dd_breakpoints = true;
    const auto read_in_border = [](uint16_t port) {
        spectrum.cpu.tstates = spectrum.beam.access = 100;
        return port_in(spectrum, port);
    };
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "after a reset" : "after a state taken back");
        if (reset)
            machine_reset(spectrum, MODEL_48K);
        else
            load_state(spectrum, *saved);
        EXPECT_EQ(read_in_border(0xFBDF), 0) << "the mouse's x counter answers";
        EXPECT_EQ(read_in_border(0x001F), 0xFF) << "no Kempston joystick: the idle bus";
        EXPECT_EQ(frontend.settings.joystick_interface, JOYSTICK_NONE);
        EXPECT_TRUE(frontend.settings.kempston_mouse);
        EXPECT_FALSE(frontend.settings.accelerate_loading);
        EXPECT_EQ(frontend.settings.stereo, EXACT_STEREO_MONO);
        EXPECT_TRUE(cpu_settings.dd_breakpoints);
    }
}

// A ".TAP" of `blocks` data blocks of four bytes each.
std::vector<uint8_t> tap_of(int blocks) {
    std::vector<uint8_t> tap;
    for (int b = 0; b < blocks; ++b) {
        const uint8_t data[5] = {0xFF, static_cast<uint8_t>(b), 0x55, 0xAA, 0x00};
        tap.insert(tap.end(), {0x05, 0x00});
        tap.insert(tap.end(), data, data + 4);
        tap.push_back(static_cast<uint8_t>(0xFF ^ b ^ 0x55 ^ 0xAA));
    }
    return tap;
}

// What a run leaves in the parts beside memory and registers, to compare two runs by.
struct PartsSeen {
    int fetch_line, fetch_cell, border_count, held_request;
    int32_t next_fetch;
    uint64_t tape_edges;
    size_t tape_block;
    int64_t tape_next_edge;
    int tape_level;
    uint32_t noise_lfsr, tone_count, envelope_count;
    int event_count, beeper;
    uint8_t kempston;
    bool operator==(const PartsSeen&) const = default;
};
PartsSeen parts_seen() {
    return PartsSeen{
        spectrum.beam.fetch_line,         spectrum.beam.fetch_cell,       spectrum.beam.border.count,
        spectrum.beam.held_request,       spectrum.beam.next_fetch,       spectrum.tape_deck.edges,
        spectrum.tape_deck.current,       spectrum.tape_deck.next_edge,   spectrum.tape_deck.level,
        spectrum.ay.chip.noise_lfsr,      spectrum.ay.chip.tone_count[0], spectrum.ay.chip.envelope_count,
        spectrum.exact_sound.event_count, spectrum.exact_sound.beeper,    spectrum.joystick.kempston};
}

TEST_F(MachineState, TheBeamTheTapeTheJoystickAndTheExactSoundComeBackToo) {
    start(MODEL_128K);
    frontend.settings.sound_device = SOUND_EXACT;
    frontend.settings.joystick_interface = JOYSTICK_KEMPSTON;
    const std::vector<uint8_t> tap = tap_of(2);
    ASSERT_EQ(tape_deck_load(spectrum.tape_deck, tap), "");
    tape_deck_play(spectrum.tape_deck, spectrum.tape_deck.frame_start, spectrum.model);
    exact_sound_ay_write(spectrum, 0, 0, 0x40);  // a tone on channel A, and the envelope running
    exact_sound_ay_write(spectrum, 0, 7, 0x3E);
    exact_sound_ay_write(spectrum, 0, 11, 0x10);
    exact_sound_ay_write(spectrum, 0, 13, 0x0E);
    run_frames(3);
    spectrum.joystick.kempston = KEMPSTON_FIRE;
    exact_sound_beeper(spectrum, 100, 1);  // a write of this frame still to render
    save_state(spectrum, *saved);
    const PartsSeen then = parts_seen();
    const std::vector<BorderChange> changes_then(spectrum.beam.border.changes,
                                                 spectrum.beam.border.changes + spectrum.beam.border.count);

    run_frames(5);
    spectrum.joystick.kempston = 0;
    frontend.settings.joystick_interface = JOYSTICK_CURSOR;
    ASSERT_NE(spectrum.tape_deck.edges, then.tape_edges) << "the tape does not play";
    ASSERT_NE(spectrum.ay.chip.noise_lfsr, then.noise_lfsr) << "the chip does not run";

    load_state(spectrum, *saved);
    EXPECT_EQ(parts_seen(), then);
    ASSERT_EQ(spectrum.beam.border.count, static_cast<int>(changes_then.size()));
    for (int i = 0; i < spectrum.beam.border.count; ++i) {
        EXPECT_EQ(spectrum.beam.border.changes[i].t, changes_then[i].t);
        EXPECT_EQ(spectrum.beam.border.changes[i].colour, changes_then[i].colour);
    }
    EXPECT_EQ(std::memcmp(spectrum.ay.chip.regs, saved->ay.chip.regs, sizeof spectrum.ay.chip.regs), 0);
    EXPECT_EQ(frontend.settings.joystick_interface, JOYSTICK_CURSOR) << "the interface is the user's setting";

    // And the machine goes on the same way as the first time, the tape's edges included.
    frontend.settings.joystick_interface = JOYSTICK_KEMPSTON;
    run_frames(5);
    const PartsSeen first = parts_seen();
    load_state(spectrum, *saved);
    run_frames(5);
    EXPECT_EQ(parts_seen(), first);
}

// A state takes every byte of the record but the border traces' and the sound's event list's
// entries beyond their counts, which keep what the state held (here 0xA5, which the record does
// not hold); a count out of range is taken as the nearest in range.
TEST_F(MachineState, AStateTakesTheRecordUpToTheCountsOfItsLists) {
    struct Case {
        const char* name;
        int border_count, shown_count, event_count;
    };
    const Case cases[] = {
        {"empty lists", 0, 0, 0},
        {"a few entries", 3, 17, 5},
        {"full lists", BORDER_CHANGES_MAX, BORDER_CHANGES_MAX, EXACT_EVENTS_MAX},
        {"counts out of range", BORDER_CHANGES_MAX + 9, -4, EXACT_EVENTS_MAX * 2},
    };
    auto state = std::make_unique<::MachineState>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* live = reinterpret_cast<const uint8_t*>(&spectrum);
        spectrum.beam.border.count = c.border_count;
        spectrum.beam.shown.count = c.shown_count;
        spectrum.exact_sound.event_count = c.event_count;
        std::memset(static_cast<void*>(state.get()), 0xA5, sizeof(Spectrum));
        save_state(spectrum, *state);
        const auto* saved = reinterpret_cast<const uint8_t*>(state.get());
        // Offsets in the record of each list's entries: those up to the count are taken.
        auto offset = [&](const void* p) { return static_cast<const uint8_t*>(p) - live; };
        auto kept = [](int count, int max) { return count < 0 ? 0 : count > max ? max : count; };
        struct List {
            ptrdiff_t first, used_end, end;
        };
        const List lists[] = {
            {offset(&spectrum.beam.border.changes[0]),
             offset(&spectrum.beam.border.changes[kept(c.border_count, BORDER_CHANGES_MAX)]),
             offset(&spectrum.beam.border.changes[BORDER_CHANGES_MAX])},
            {offset(&spectrum.beam.shown.changes[0]),
             offset(&spectrum.beam.shown.changes[kept(c.shown_count, BORDER_CHANGES_MAX)]),
             offset(&spectrum.beam.shown.changes[BORDER_CHANGES_MAX])},
            {offset(&spectrum.exact_sound.events[0]),
             offset(&spectrum.exact_sound.events[kept(c.event_count, EXACT_EVENTS_MAX)]),
             offset(&spectrum.exact_sound.events[EXACT_EVENTS_MAX])},
        };
        int taken_wrong = 0;
        int unused_copied = 0;
        for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(sizeof(Spectrum)); ++i) {
            if (i >= offset(&spectrum.tape.file_position) &&
                i < offset(&spectrum.tape.file_position) + static_cast<ptrdiff_t>(sizeof(long)))
                continue;
            bool unused = false;
            // Within a 16-byte unit of the used entries, unused bytes may go along.
            for (const List& l : lists)
                unused =
                    unused || (i >= ((l.used_end + 15) & ~ptrdiff_t{15}) && i < (l.end & ~ptrdiff_t{15}));
            if (unused)
                unused_copied += saved[i] != 0xA5;
            else
                taken_wrong += saved[i] != live[i];
        }
        EXPECT_EQ(taken_wrong, 0);
        EXPECT_EQ(unused_copied, 0);
        spectrum.beam.border.count = spectrum.beam.shown.count = spectrum.exact_sound.event_count = 0;
    }
}

TEST_F(MachineState, AStateOfATapeSinceReplacedPutsTheNewTapeAtItsStart) {
    start(MODEL_48K);
    const std::vector<uint8_t> three = tap_of(3), one = tap_of(1);
    ASSERT_EQ(tape_deck_load(spectrum.tape_deck, three), "");
    tape_deck_seek(spectrum.tape_deck, 2);
    save_state(spectrum, *saved);
    ASSERT_EQ(tape_deck_load(spectrum.tape_deck, one), "");
    load_state(spectrum, *saved);
    EXPECT_EQ(spectrum.tape_deck.current, 0u);
    EXPECT_FALSE(spectrum.tape_deck.playing);
    EXPECT_EQ(tape_media.blocks.size(), 1u);
    // The same tape keeps the state's place in it.
    tape_deck_seek(spectrum.tape_deck, 0);
    save_state(spectrum, *saved);
    tape_deck_play(spectrum.tape_deck, spectrum.tape_deck.frame_start, spectrum.model);
    run_frames(2);
    load_state(spectrum, *saved);
    EXPECT_EQ(spectrum.tape_deck.current, 0u);
    EXPECT_FALSE(spectrum.tape_deck.playing);
}

// A 16-bit counter in RAM set before each frame end, as a program counting frames would.
class Rewind : public MachineState {
   protected:
    static void count_frames(int from, int to) {
        for (int f = from; f <= to; ++f) {
            spectrum.memory.ram[0x9000] = static_cast<uint8_t>(f & 0xFF);
            spectrum.memory.ram[0x9001] = static_cast<uint8_t>(f >> 8);
            rewind_frame_end(spectrum);
        }
    }
    static int counter() { return spectrum.memory.ram[0x9000] | (spectrum.memory.ram[0x9001] << 8); }
};

TEST_F(Rewind, EachStepGoesBackAboutASecond) {
    start(MODEL_48K);
    count_frames(1, 300);  // states at frames 1, 51, ..., 251
    ASSERT_EQ(rewind_step(spectrum), 1);
    EXPECT_EQ(counter(), 251);
    ASSERT_EQ(rewind_step(spectrum), 1);
    EXPECT_EQ(counter(), 201);
    count_frames(202, 210);  // on for a moment: the next step still goes a second back
    ASSERT_EQ(rewind_step(spectrum), 1);
    EXPECT_EQ(counter(), 151);
    // Right after a state is taken, a step skips it for the one a second before.
    count_frames(152, 202);
    ASSERT_EQ(rewind_step(spectrum), 1);
    EXPECT_EQ(counter(), 152);
}

TEST_F(Rewind, KeepsTheLastMinuteOnly) {
    start(MODEL_48K);
    count_frames(1, 5000);
    int steps = 0;
    int last = counter();
    while (rewind_step(spectrum) == 1) {
        EXPECT_LT(counter(), last);
        last = counter();
        ++steps;
    }
    EXPECT_EQ(steps, REWIND_STATES);
    EXPECT_GE(last, 5000 - REWIND_STATES * REWIND_INTERVAL_FRAMES - REWIND_INTERVAL_FRAMES);
    EXPECT_EQ(rewind_step(spectrum), 0) << "nothing left to go back to";
}

TEST_F(Rewind, AHeldKeyStepsAgainEveryTenFrames) {
    start(MODEL_48K);
    count_frames(1, 1000);
    int steps = 0;
    for (int f = 0; f < 25; ++f) steps += rewind_key(spectrum, true);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(rewind_key(spectrum, false), 0);
    EXPECT_EQ(rewind_key(spectrum, true), 1) << "a new press steps at once";
}

}  // namespace
