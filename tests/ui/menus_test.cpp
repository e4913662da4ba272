#include "ui/menus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/cpu_settings.h"
#include "core/z80.h"
#include "display/renderer.h"
#include "display/vga_modes.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "pc/keyboard_controller.h"
#include "snapshot/rzx.h"
#include "snapshot/rzx_session.h"
#include "snapshot/snapshot.h"
#include "sound/devices.h"
#include "sound/exact_sound.h"
#include "tape/tape.h"
#include "tape/tape_deck.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_test_host.h"
#include "ui/dialogs.h"

namespace {

class Menus : public UiTest {
   protected:
    void SetUp() override {
        UiTest::SetUp();
        reset_state();
    }
    // A fresh PC and the settings as start-up leaves them.
    void restart() {
        pc_init(&host);
        keyboard_install();
        host.steps.clear();
        host.ran_out = false;
        host.idles = 0;
        reset_state();
    }
    void reset_state() {
        test_support::clear_machine();
        spectrum.model = MODEL_128K;
        spectrum.cpu.emulator_running = 1;
        set_video_mode(frontend.settings.video_mode);
        set_palette();
    }
    // Key bytes as the keyboard sends them while the emulator's handler is installed.
    static void press(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) pc_keyboard_input(b);
    }
};

struct StartCase {
    const char* name;
    bool tape, snap;
    int position, want;
};

TEST_F(Menus, MainMenuCursorStartsOnAnEntryThatCanBeChosen) {
    const StartCase cases[] = {
        {"no tape: from rewind to select tape", false, false, 2, 3},
        {"tape chosen: rewind", true, false, 2, 2},
        {"no snapshot: from reload to load", false, false, 4, 5},
        {"snapshot chosen: reload", false, true, 4, 4},
        {"other entries stay", false, false, 10, 10},
    };
    for (const StartCase& c : cases) {
        std::snprintf(frontend.settings.tape_file_name, NAME_BUFFER_SIZE, "%s", c.tape ? "tape/A.TAP" : "");
        std::snprintf(frontend.settings.snap_file_name, NAME_BUFFER_SIZE, "%s", c.snap ? "snap/A.Z80" : "");
        frontend.ui.main_menu_position = c.position;
        host.steps.clear();
        host.type("esc");
        EXPECT_EQ(main_menu(spectrum), 1) << c.name;
        EXPECT_EQ(frontend.ui.main_menu_position, c.want) << c.name;
        EXPECT_EQ(frontend.ui.menu_items[2][0], c.tape ? ' ' : ';') << c.name;
        EXPECT_EQ(frontend.ui.menu_items[4][0], c.snap ? ' ' : ';') << c.name;
    }
}

// The entry before the last (DISK DRIVES) plugs the Kempston mouse in and out; the one before
// POKES switches the DD 64/65 breakpoints. Both are off at first.
TEST_F(Menus, UpFromSelectTapeWrapsToTheMouseAndTheBreakpointSwitch) {
    ASSERT_FALSE(frontend.settings.kempston_mouse);
    host.type("up up enter");
    EXPECT_EQ(main_menu(spectrum), 1);
    EXPECT_EQ(frontend.ui.main_menu_position, 21);
    EXPECT_TRUE(frontend.settings.kempston_mouse);
    host.type("esc");
    main_menu(spectrum);
    EXPECT_STREQ(frontend.ui.menu_items[21], " KEMPSTON MOUSE: ON");
    frontend.settings.kempston_mouse = false;

    ASSERT_FALSE(cpu_settings.dd_breakpoints);
    frontend.ui.main_menu_position = 3;
    host.type("up up up up enter");
    EXPECT_EQ(main_menu(spectrum), 1);
    EXPECT_EQ(frontend.ui.main_menu_position, 19);
    EXPECT_TRUE(cpu_settings.dd_breakpoints);
    host.type("esc");
    main_menu(spectrum);
    EXPECT_STREQ(frontend.ui.menu_items[19], " DD 64/65 BREAKPOINTS: ON");
    cpu_settings.dd_breakpoints = false;
}

TEST_F(Menus, MainMenuShowsTheCurrentSettings) {
    spectrum.model = MODEL_48K;
    frontend.settings.sound_device = 4;
    frontend.settings.tape_load_mode = 3;
    frontend.settings.video_mode = 6;
    host.type("esc");
    main_menu(spectrum);
    EXPECT_STREQ(frontend.ui.menu_items[0], "tQORVAN SPECTRUM EMULATOR. v1.12");
    EXPECT_STREQ(frontend.ui.menu_items[8], " RESET (F5) CURRENT MACHINE: SPECTRUM 48K");
    EXPECT_STREQ(frontend.ui.menu_items[10], " SOUND OPTIONS (F6) CURRENT SOUND DEVICE: PC SPEAKER (AY)");
    EXPECT_STREQ(frontend.ui.menu_items[11], " SELECT LOAD MODE (F7) CURRENT LOAD MODE: SLOW");
    EXPECT_STREQ(frontend.ui.menu_items[12],
                 " VIDEO OPTIONS (F8) CURRENT VIDEO MODE: 360x270 / 56 Hz / NO LINES");
    EXPECT_STREQ(frontend.ui.menu_items[16], " RECORD INPUT TO AN RZX FILE");
    EXPECT_STREQ(frontend.ui.menu_items[17], ";PLAY / STOP TAPE (ALT+F7)") << "no tape chosen";
    EXPECT_STREQ(frontend.ui.menu_items[18], ";TAPE BLOCKS");
    EXPECT_STREQ(frontend.ui.menu_items[19], " DD 64/65 BREAKPOINTS: OFF");
    EXPECT_STREQ(frontend.ui.menu_items[20], " POKES");
    EXPECT_STREQ(frontend.ui.menu_items[21], " KEMPSTON MOUSE: OFF");
    EXPECT_STREQ(frontend.ui.menu_items[22], " DISK DRIVES");
    EXPECT_EQ(frontend.ui.menu_items[23][0], 0);

    frontend.settings.tape_load_mode = TAPE_MODE_SIGNAL;
    host.type("esc");
    main_menu(spectrum);
    EXPECT_STREQ(frontend.ui.menu_items[11], " SELECT LOAD MODE (F7) CURRENT LOAD MODE: SIGNAL");

    frontend.settings.sound_device = 9;  // a value outside the list appends nothing
    host.type("esc");
    main_menu(spectrum);
    EXPECT_STREQ(frontend.ui.menu_items[10], " SOUND OPTIONS (F6) CURRENT SOUND DEVICE: ");
}

// The exact device is the sound menu's last entry, there to be chosen when the host has an audio
// output.
TEST_F(Menus, SoundMenuEndsWithTheExactDeviceAndItsStereo) {
    host.type("esc");
    menu_sound_device(spectrum);
    EXPECT_STREQ(frontend.ui.menu_items[7], ";EXACT AY AND BEEPER");
    EXPECT_STREQ(frontend.ui.menu_items[8], "_");
    EXPECT_STREQ(frontend.ui.menu_items[9], " AY STEREO: ABC");
    EXPECT_EQ(frontend.ui.menu_items[10][0], 0);
    // The stereo entry steps through ABC, ACB and mono, and keeps the device.
    frontend.settings.sound_device = 6;
    for (const char* next : {" AY STEREO: ACB", " AY STEREO: MONO", " AY STEREO: ABC"}) {
        host.type("down enter");  // from NO SOUND past the exact device, which cannot be chosen
        menu_sound_device(spectrum);
        host.type("esc");
        menu_sound_device(spectrum);
        EXPECT_STREQ(frontend.ui.menu_items[9], next);
        EXPECT_EQ(frontend.settings.sound_device, 6);
    }
    EXPECT_EQ(frontend.settings.stereo, EXACT_STEREO_ABC);
    host.audio_output = true;
    host.type("down enter");
    menu_sound_device(spectrum);
    EXPECT_STREQ(frontend.ui.menu_items[7], " EXACT AY AND BEEPER");
    EXPECT_EQ(frontend.settings.sound_device, SOUND_EXACT);
    host.type("esc");
    main_menu(spectrum);
    EXPECT_STREQ(frontend.ui.menu_items[10], " SOUND OPTIONS (F6) CURRENT SOUND DEVICE: EXACT AY AND BEEPER");
    host.audio_output = false;
}

TEST_F(Menus, EscapeInTheMainMenuKeepsTheStatusMessage) {
    frontend.ui.message_frames = 40;
    host.type("esc");
    EXPECT_EQ(main_menu(spectrum), 1);
    EXPECT_EQ(frontend.ui.message_frames, 40);
}

struct KeyCase {
    const char* name;
    std::initializer_list<uint8_t> held;  // make codes delivered before the frame end
    const char* dialog_keys;              // keys typed once the dialog opens ("" for none)
    int result;
};

TEST_F(Menus, FunctionKeyResults) {
    const KeyCase cases[] = {
        {"Escape in the main menu still skips the interrupt", {0x3B}, "esc", -1},
        {"reset chosen", {0x3F}, "down enter", -1},
        {"reset cancelled", {0x3F}, "esc", 255},
        {"loading mode", {0x41}, "down enter", 255},
        {"sound device", {0x40}, "up enter", 255},
        {"video mode", {0x42}, "down enter", 255},
        {"no key", {}, "", 255},
    };
    for (const KeyCase& c : cases) {
        restart();
        press(c.held);
        // The key comes up at the first wait for its release, then the dialog gets its keys.
        std::vector<uint8_t> breaks;
        for (uint8_t b : c.held) breaks.push_back(b | 0x80);
        if (!breaks.empty()) host.bytes(breaks);
        host.type(c.dialog_keys);
        EXPECT_EQ(check_function_keys(spectrum), c.result) << c.name;
        EXPECT_FALSE(host.ran_out) << c.name;
        EXPECT_EQ(spectrum.cpu.emulator_running, 1) << c.name;
    }
}

TEST_F(Menus, OptionMenusStoreTheChosenEntry) {
    press({0x3F});
    host.bytes({0xBF});
    host.type("down enter");
    check_function_keys(spectrum);
    EXPECT_EQ(spectrum.model, MODEL_48K);

    press({0x41});
    host.bytes({0xC1});
    host.type("down enter");
    check_function_keys(spectrum);
    EXPECT_EQ(frontend.settings.tape_load_mode, 3);

    press({0x40});
    host.bytes({0xC0});
    host.type("up enter");
    check_function_keys(spectrum);
    EXPECT_EQ(frontend.settings.sound_device, 5);

    press({0x42});
    host.bytes({0xC2});
    host.type("down down enter");
    check_function_keys(spectrum);
    EXPECT_EQ(frontend.settings.video_mode, 7);
    // The entries are the modes' own texts: the marker character, then the words.
    for (int mode = 2; mode <= 7; ++mode)
        EXPECT_STREQ(frontend.ui.menu_items[mode], video_mode_texts[mode]) << mode;
    EXPECT_STREQ(frontend.ui.menu_items[5], " 372x564 / 51 Hz / LINES (SMOOTH SCROLL, REAL SPEED)");

    // Escape leaves each setting as it was.
    press({0x42});
    host.bytes({0xC2});
    host.type("up esc");
    check_function_keys(spectrum);
    EXPECT_EQ(frontend.settings.video_mode, 7);
    press({0x3F});
    host.bytes({0xBF});
    host.type("up esc");
    check_function_keys(spectrum);
    EXPECT_EQ(spectrum.model, MODEL_48K);
}

TEST_F(Menus, AltF3WithoutSnapshotLetsTheInterruptThrough) {
    press({0x38, 0x3D});
    host.bytes({0xBD, 0xB8});  // F3 and Alt come up together: Alt was looked at before the wait
    EXPECT_EQ(check_function_keys(spectrum), 255);
    EXPECT_STREQ(frontend.ui.message_text, "NO SNAPSHOT LOADED");
    EXPECT_EQ(frontend.ui.message_colour, 10);
    EXPECT_EQ(frontend.ui.message_frames, 100);
}

TEST_F(Menus, KeysActOnlyOnceReleased) {
    press({0x57});
    bool checked = false;
    host.bytes({0xD7}, [&] {
        checked = true;
        EXPECT_EQ(frontend.screen.mono_display, 0) << "F11 acted while still held";
    });
    EXPECT_EQ(check_function_keys(spectrum), 255);
    EXPECT_TRUE(checked);
    EXPECT_EQ(frontend.screen.mono_display, 1);

    press({0x58});
    host.bytes({0xD8});
    EXPECT_EQ(check_function_keys(spectrum), 255);
    EXPECT_EQ(frontend.screen.timing_colours, 1);

    press({0x43});
    frontend.ui.message_frames = 30;
    host.bytes({0xC3});
    EXPECT_EQ(check_function_keys(spectrum), 255);
    EXPECT_EQ(spectrum.cpu.single_step, 1);
    EXPECT_EQ(frontend.ui.message_frames, 0);
}

TEST_F(Menus, F10ExitsAtOnceWhileHeld) {
    press({0x44});
    EXPECT_EQ(check_function_keys(spectrum), -1);
    EXPECT_EQ(spectrum.cpu.emulator_running, 0);
    EXPECT_EQ(host.idles, 0);
}

TEST_F(Menus, ClosingTheWindowEndsTheRun) {
    pc_request_quit();
    EXPECT_EQ(check_function_keys(spectrum), -1);
    EXPECT_EQ(spectrum.cpu.emulator_running, 0);

    // Closed while a key is held: the release wait ends and the menu unwinds.
    restart();
    press({0x3B});
    host.check([] { pc_request_quit(); });
    EXPECT_EQ(check_function_keys(spectrum), -1);
    EXPECT_EQ(check_function_keys(spectrum), -1);
    EXPECT_EQ(spectrum.cpu.emulator_running, 0);
}

// A file chosen in the snapshot selector that is not a snapshot is named on the status line.
TEST_F(Menus, ChosenFileThatIsNoSnapshotSaysWhy) {
    RomWorkdir work;
    write_file(work.path() + "/snap/GAME.Z80", "ZXTape!\x1A\x01\x14");
    restart();
    std::snprintf(frontend.settings.snap_dir, NAME_BUFFER_SIZE, "snap");
    host.type("enter");
    EXPECT_EQ(menu_load_snapshot(spectrum), 0);
    EXPECT_STREQ(frontend.ui.message_text,
                 "NO SNAPSHOT LOADED\nIT LOOKS LIKE A TZX TAPE (.TZX), NOT A SNAPSHOT: OPEN IT AS A TAPE");
    EXPECT_EQ(frontend.ui.message_colour, MESSAGE_FAILURE);
}

// The RZX entry: a name typed starts a recording into the snapshot directory (.RZX added), which
// the menu then shows with its frame; chosen again, it stops, and the file holds the snapshot.
TEST_F(Menus, RzxEntryRecordsAndStops) {
    RomWorkdir work;
    restart();
    machine_reset(spectrum, MODEL_48K);
    std::snprintf(frontend.settings.snap_dir, NAME_BUFFER_SIZE, "snap");
    host.type_text("rec");
    host.type("enter");
    menu_rzx(spectrum);
    EXPECT_TRUE(rzx_recording());
    host.type("esc");
    main_menu(spectrum);
    EXPECT_STREQ(frontend.ui.menu_items[16], " STOP RZX RECORDING: FRAME 1");
    menu_rzx(spectrum);
    EXPECT_FALSE(rzx_recording());
    const std::string file = read_file(work.path() + "/snap/REC.RZX");
    RzxRecording r;
    EXPECT_EQ(rzx_parse(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()), r), "");
    EXPECT_EQ(r.segments.size(), 1u);
}

// While a recording plays, the entry shows the frame; chosen, it lists the snapshots to play on
// from and stops the playback.
TEST_F(Menus, RzxEntryShowsAndStopsPlayback) {
    RomWorkdir work;
    restart();
    machine_reset(spectrum, MODEL_48K);
    ASSERT_EQ(rzx_record(spectrum, "snap/P.RZX"), 1);
    for (int f = 0; f < 5; ++f) rzx_run_frame(spectrum);
    rzx_stop();
    ASSERT_EQ(snapshot_load(spectrum, "snap/P.RZX"), 1) << dos_last_error_text();
    host.type("esc");
    main_menu(spectrum);
    EXPECT_STREQ(frontend.ui.menu_items[16], " RZX PLAYBACK: FRAME 1 OF 5");
    host.type("enter");
    menu_rzx(spectrum);
    EXPECT_STREQ(frontend.ui.menu_items[1], " STOP PLAYBACK");
    EXPECT_STREQ(frontend.ui.menu_items[2], " PLAY FROM SNAPSHOT 1: FRAMES 1-5");
    EXPECT_FALSE(rzx_playing());
}

// The POKES entry: a POK file chosen, a trainer ticked, one that asks for its value ticked, the
// first unticked again.
TEST_F(Menus, PokesAreTickedAndUnticked) {
    RomWorkdir work;
    write_file(work.path() + "/snap/GAME.POK",
               "NLives\nM 8 35136 0 0\nZ 3 49152 201 0\nNLevel\nZ 8 40000 256 0\nY\n");
    restart();
    machine_reset(spectrum, MODEL_128K);
    std::snprintf(frontend.settings.snap_dir, NAME_BUFFER_SIZE, "snap");
    ram_bank(spectrum.memory, 2)[35136 - 32768] = 0x11;
    ram_bank(spectrum.memory, 3)[0] = 0x22;
    host.type("enter enter down enter 4 2 enter esc");
    menu_pokes(spectrum);
    EXPECT_STREQ(frontend.ui.menu_items[2], " [X] LIVES");
    EXPECT_STREQ(frontend.ui.menu_items[3], " [X] LEVEL");
    EXPECT_EQ(ram_bank(spectrum.memory, 2)[35136 - 32768], 0);
    EXPECT_EQ(ram_bank(spectrum.memory, 3)[0], 201);
    EXPECT_EQ(ram_bank(spectrum.memory, 2)[40000 - 32768], 42);
    host.type("enter up enter esc");
    menu_pokes(spectrum);
    EXPECT_STREQ(frontend.ui.menu_items[2], " [ ] LIVES");
    EXPECT_EQ(ram_bank(spectrum.memory, 2)[35136 - 32768], 0x11);
    EXPECT_EQ(ram_bank(spectrum.memory, 3)[0], 0x22);
    EXPECT_EQ(ram_bank(spectrum.memory, 2)[40000 - 32768], 42);
}

// A POK file beside the program last loaded, named as it is (in any case), opens without the
// selector; a file of more trainers than a page shows them a page at a time.
TEST_F(Menus, PokesBesideTheProgramOpenAtOnceAndPage) {
    RomWorkdir work;
    std::string pok;
    for (int k = 1; k <= 20; ++k)
        pok += "NT" + std::to_string(k) + "\nZ 8 " + std::to_string(40000 + k) + " " + std::to_string(k) +
               " 0\n";
    write_file(work.path() + "/snap/GAME.POK", pok + "Y\n");
    restart();
    machine_reset(spectrum, MODEL_48K);
    std::snprintf(frontend.settings.snap_file_name, NAME_BUFFER_SIZE, "snap/game.z80");
    host.type("enter esc");
    menu_pokes(spectrum);
    EXPECT_STREQ(frontend.ui.menu_items[1], " OTHER POKE FILE...");
    EXPECT_STREQ(frontend.ui.menu_items[2], " [X] T1");
    EXPECT_STREQ(frontend.ui.menu_items[17], " [ ] T16");
    EXPECT_STREQ(frontend.ui.menu_items[18], " LATER TRAINERS >>");
    EXPECT_EQ(spectrum.memory.ram[40001], 1);
    // To the next page (16 rows down), its fourth trainer ticked.
    std::string keys;
    for (int i = 0; i < 16; ++i) keys += "down ";
    host.type(keys + "enter down down down down enter esc");
    menu_pokes(spectrum);
    EXPECT_STREQ(frontend.ui.menu_items[2], " << EARLIER TRAINERS");
    EXPECT_STREQ(frontend.ui.menu_items[6], " [X] T20");
    EXPECT_EQ(spectrum.memory.ram[40020], 20);
    EXPECT_EQ(spectrum.memory.ram[40001], 1) << "ticking survives leaving the menu";
    frontend.settings.snap_file_name[0] = 0;
}

TEST_F(Menus, ReloadWithoutSnapshot) {
    EXPECT_EQ(menu_reload_snapshot(spectrum), 0);
    EXPECT_STREQ(frontend.ui.message_text, "NO SNAPSHOT LOADED");
    std::snprintf(frontend.settings.snap_file_name, NAME_BUFFER_SIZE, "no-such-file.z80");
    frontend.ui.message_frames = 0;
    EXPECT_EQ(menu_reload_snapshot(spectrum), 0);
    EXPECT_EQ(frontend.ui.message_frames, 100);
}

}  // namespace

namespace {

// A TZX of a text block and 20 standard blocks in dir, chosen as the tape.
void choose_long_tape(const std::string& dir) {
    std::string blocks = std::string(1, '\x30') + std::string(1, '\x04') + "NOTE";
    for (int i = 0; i < 20; ++i) {
        const char block[] = {'\x10', '\x00', '\x00', '\x03', '\x00', '\xFF', static_cast<char>('A' + i),
                              '\x00'};
        blocks += std::string(block, sizeof block);
    }
    write_file(dir + "/tape/MULTI.TZX", std::string("ZXTape!\x1A\x01\x14", 10) + blocks);
    ASSERT_EQ(tape_choose_file(spectrum, (dir + "/tape/MULTI.TZX").c_str()), 1);
}

TEST_F(Menus, LoadingModeMenuOffersSignalAndTheAcceleratedLoadingSwitch) {
    press({0x41});
    host.bytes({0xC1});
    host.type("down down enter");
    check_function_keys(spectrum);
    EXPECT_EQ(frontend.settings.tape_load_mode, TAPE_MODE_SIGNAL);
    EXPECT_STREQ(frontend.ui.menu_items[4], " SIGNAL MODE");

    const bool before = frontend.settings.accelerate_loading;
    EXPECT_STREQ(frontend.ui.menu_items[6],
                 before ? " ACCELERATED LOADING: ON" : " ACCELERATED LOADING: OFF");
    press({0x41});
    host.bytes({0xC1});
    host.type("down enter");  // from SIGNAL past the separator to the switch
    check_function_keys(spectrum);
    EXPECT_EQ(frontend.settings.accelerate_loading, !before);
    EXPECT_EQ(frontend.settings.tape_load_mode, TAPE_MODE_SIGNAL) << "the switch leaves the mode";
    frontend.settings.accelerate_loading = before;
}

TEST_F(Menus, AltF7PlaysAndStopsTheTape) {
    RomWorkdir dir;
    choose_long_tape(dir.path());
    for (bool playing : {true, false}) {
        press({0x38, 0x41});
        host.bytes({0xC1, 0xB8});
        EXPECT_EQ(check_function_keys(spectrum), 255);
        EXPECT_EQ(spectrum.tape_deck.playing, playing);
        EXPECT_STREQ(frontend.ui.message_text, playing ? "PLAY >" : "TAPE STOPPED");
    }
    tape_close();
}

TEST_F(Menus, TapeBlocksListsTheBlocksAndEnterMovesTheTape) {
    RomWorkdir dir;
    choose_long_tape(dir.path());
    host.type("down down enter");
    menu_tape_blocks(spectrum);
    EXPECT_EQ(spectrum.tape_deck.current, 2u);
    EXPECT_STREQ(frontend.ui.menu_items[2], " >   1 TEXT: NOTE");
    EXPECT_STREQ(frontend.ui.menu_items[3], "     2 STANDARD  FLAG FF LEN     3 ");
    EXPECT_STREQ(frontend.ui.menu_items[18], " LATER BLOCKS >>") << "16 blocks a page";

    // The list opens on the next block's page with the cursor on it; down to the next page and
    // its last block.
    std::string keys;
    for (int i = 0; i < 14; ++i) keys += "down ";
    host.type(keys + "enter down down down down enter");
    menu_tape_blocks(spectrum);
    EXPECT_EQ(spectrum.tape_deck.current, 20u);
    EXPECT_STREQ(frontend.ui.menu_items[2], " << EARLIER BLOCKS");

    tape_close();
}

}  // namespace
