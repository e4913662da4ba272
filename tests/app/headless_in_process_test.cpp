// The headless host driven in-process: a key script used up while a dialog waits for a key
// unwinds the program and ends the run, instead of ending the process.
#include <gtest/gtest.h>

#include <string>

#include "core/z80.h"
#include "display/vga_modes.h"
#include "host/headless_host.h"
#include "machine/models.h"
#include "pc/pc.h"
#include "tests/support/fresh_machine.h"
#include "ui/keyboard.h"

namespace {

TEST(HeadlessInProcess, ScriptUsedUpInTheMainMenuEndsTheRunAndReturns) {
    HeadlessHost host;
    std::string error;
    ASSERT_TRUE(host.set_key_script("wait:2 f1", error)) << error;
    int exhausted = 0;
    host.set_script_exhausted_handler([&exhausted] { ++exhausted; });
    pc_init(&host);
    test_support::clear_machine();
    set_video_mode(frontend.settings.video_mode);
    keyboard_install();
    machine_reset(spectrum, MODEL_48K);
    spectrum.cpu.emulator_running = 1;
    int frames = 0;
    while (frames < 50 && spectrum.cpu.emulator_running) {
        host.poll();
        run_frame();
        host.frame_passed();
        ++frames;
    }
    EXPECT_TRUE(host.ran_out());
    EXPECT_EQ(exhausted, 1);
    EXPECT_EQ(spectrum.cpu.emulator_running, 0) << "the quit request ends the run";
    EXPECT_LT(frames, 10);
    keyboard_remove();
    pc_shutdown();
    pc_init(nullptr);
    test_support::clear_machine();
}

}  // namespace
