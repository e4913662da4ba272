// The joystick interfaces as the emulated program sees them, from the PC's game port.
#include "machine/joystick.h"

#include <gtest/gtest.h>

#include "machine/ports.h"
#include "pc/game_port.h"
#include "tests/support/fresh_machine.h"
#include "ui/keyboard.h"

namespace {

using JoystickPorts = FreshMachineTest;

TEST_F(JoystickPorts, KempstonAnswersEveryPortWithA5Low) {
    frontend.settings.joystick_interface = JOYSTICK_KEMPSTON;
    update_keyboard_matrix(spectrum);
    EXPECT_EQ(port_in(spectrum, 0x001F), 0) << "nothing held";
    pc_joystick_input(PC_JOY_LEFT | PC_JOY_FIRE);
    EXPECT_EQ(port_in(spectrum, 0x001F), 0) << "seen only from the next frame end";
    update_keyboard_matrix(spectrum);
    EXPECT_EQ(port_in(spectrum, 0x001F), KEMPSTON_LEFT | KEMPSTON_FIRE);
    EXPECT_EQ(port_in(spectrum, 0xFFDF), KEMPSTON_LEFT | KEMPSTON_FIRE);
    EXPECT_EQ(port_in(spectrum, 0x00FE), KEY_ROW_IDLE) << "no key pressed";
    pc_joystick_input(PC_JOY_UP | PC_JOY_RIGHT);
    update_keyboard_matrix(spectrum);
    EXPECT_EQ(port_in(spectrum, 0x001F), KEMPSTON_UP | KEMPSTON_RIGHT);
}

// Without a Kempston interface nothing answers port 0x1F: it reads as on a bare Spectrum, the idle
// bus while the beam is in the border, so a program that probes for the interface finds none.
TEST_F(JoystickPorts, WithoutAKempstonInterfacePort1FReadsTheIdleBus) {
    pc_joystick_input(PC_JOY_FIRE);
    spectrum.ula.floating_bus = 0xFF;
    for (int i : {JOYSTICK_SINCLAIR, JOYSTICK_CURSOR, JOYSTICK_NONE}) {
        frontend.settings.joystick_interface = i;
        update_keyboard_matrix(spectrum);
        EXPECT_EQ(port_in(spectrum, 0x001F), 0xFF) << i;
        EXPECT_EQ(port_in(spectrum, 0xEFFE), i == JOYSTICK_NONE ? KEY_ROW_IDLE : (KEY_ROW_IDLE & ~1))
            << "key 0, " << i;
    }
    spectrum.ula.floating_bus = 0;
}

TEST(JoystickNames, AsTheOptionTakesThem) {
    EXPECT_EQ(joystick_interface_by_name("kempston"), JOYSTICK_KEMPSTON);
    EXPECT_EQ(joystick_interface_by_name("sinclair"), JOYSTICK_SINCLAIR);
    EXPECT_EQ(joystick_interface_by_name("cursor"), JOYSTICK_CURSOR);
    EXPECT_EQ(joystick_interface_by_name("none"), JOYSTICK_NONE);
    // Names match by exact case; an unknown one gives -1.
    EXPECT_EQ(joystick_interface_by_name("Kempston"), -1);
    EXPECT_EQ(joystick_interface_by_name(""), -1);
}

}  // namespace
