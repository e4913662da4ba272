// The Kempston mouse: its ports, plugged in and out, and the PC's mouse driving it by the headless
// key script.
#include "machine/kempston_mouse.h"

#include <gtest/gtest.h>

#include <string>

#include "host/headless_host.h"
#include "machine/beam.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "pc/mouse.h"
#include "pc/pc.h"
#include "tests/support/fresh_machine.h"

namespace {

// A fresh 48K with its mouse in the state given; reads happen in the border, where the idle bus
// reads 0xFF.
class KempstonMouseTest : public ::testing::Test {
   protected:
    // The shared fresh machine, on a host that takes the key script.
    void SetUp() override {
        pc_init(&host);
        test_support::fresh_machine(MODEL_48K);
    }
    void TearDown() override {
        test_support::clear_machine();
        pc_shutdown();
        pc_init(nullptr);
    }
    int read(uint32_t port) {
        spectrum.cpu.tstates = spectrum.beam.access = 100;
        return port_in(spectrum, port);
    }
    // One frame end's worth of following the PC's mouse.
    void frame() {
        host.poll();
        port_modules_frame(spectrum);
        host.frame_passed();
    }
    HeadlessHost host;
};

TEST_F(KempstonMouseTest, CountersFollowThePcMouseAndWrap) {
    frontend.settings.kempston_mouse = true;
    pc_mouse_motion(5, 3);  // right and down
    frame();
    EXPECT_EQ(read(0xFBDF), 5);
    EXPECT_EQ(read(0xFFDF), 0xFD) << "down is the interface's negative y";
    pc_mouse_motion(-7, -300);
    frame();
    EXPECT_EQ(read(0xFBDF), 0xFE);
    EXPECT_EQ(read(0xFFDF), (0xFD + 300) & 0xFF);
    frame();  // no motion: the counters hold
    EXPECT_EQ(read(0xFBDF), 0xFE);
}

TEST_F(KempstonMouseTest, ButtonsAreActiveLowAndThePortsArePartlyDecoded) {
    frontend.settings.kempston_mouse = true;
    const struct {
        uint8_t held;
        int expected;
    } buttons[] = {
        {0, 0xFF}, {PC_MOUSE_LEFT, 0xFD}, {PC_MOUSE_RIGHT, 0xFE}, {PC_MOUSE_LEFT | PC_MOUSE_RIGHT, 0xFC}};
    for (const auto& b : buttons) {
        pc_mouse_buttons(b.held);
        frame();
        EXPECT_EQ(read(0xFADF), b.expected) << int{b.held};
    }
    pc_mouse_buttons(0);
    pc_mouse_motion(9, -2);
    frame();
    // A5 low with A8-A10 011 (x), 111 (y), A8-A9 10 (buttons); the other lines are not decoded.
    EXPECT_EQ(read(0x03DF), 9);
    EXPECT_EQ(read(0x0300), 9);
    EXPECT_EQ(read(0x07DF), 2);
    EXPECT_EQ(read(0x02DF), 0xFF);
    EXPECT_EQ(read(0xFBFF), 0xFF) << "A5 high: the idle bus";
    EXPECT_EQ(read(0x001F), 0) << "the Kempston joystick still answers port 0x1F";
}

// Unplugged, the ports read as on a bare Spectrum and motion in the meantime is not counted.
TEST_F(KempstonMouseTest, UnpluggedItIsNotThereAndTheMachineDoesNotWantThePcMouse) {
    frontend.settings.joystick_interface = JOYSTICK_NONE;
    pc_mouse_motion(40, 40);
    pc_mouse_buttons(PC_MOUSE_LEFT);
    frame();
    EXPECT_FALSE(pc_mouse_wanted());
    EXPECT_EQ(read(0xFBDF), 0xFF);
    EXPECT_EQ(read(0xFADF), 0xFF);
    frontend.settings.kempston_mouse = true;
    pc_mouse_buttons(0);
    frame();
    EXPECT_TRUE(pc_mouse_wanted());
    EXPECT_EQ(read(0xFBDF), 0);
    frontend.settings.joystick_interface = JOYSTICK_KEMPSTON;
}

TEST_F(KempstonMouseTest, TheKeyScriptMovesAndClicks) {
    std::string error;
    ASSERT_TRUE(host.set_key_script("mouse:10,-4 click:left mouse:-3,0", error)) << error;
    frontend.settings.kempston_mouse = true;
    frame();  // the motion, then the press, held for two frames
    EXPECT_EQ(read(0xFBDF), 10);
    EXPECT_EQ(read(0xFFDF), 4);
    EXPECT_EQ(read(0xFADF), 0xFD);
    for (int f = 0; f < 2; ++f) frame();
    EXPECT_EQ(read(0xFADF), 0xFF);
    for (int f = 0; f < 2; ++f) frame();
    EXPECT_EQ(read(0xFBDF), 7);
    for (const char* bad :
         {"mouse:1", "mouse:1,", "mouse:a,2", "mouse:1,2x", "mouse:40000,0", "click:middle"}) {
        EXPECT_FALSE(host.set_key_script(bad, error)) << bad;
        EXPECT_NE(error.find("key script"), std::string::npos) << error;
    }
}

}  // namespace
