// The PC's game port with one digital stick and its first button, read through the BIOS joystick
// service (interrupt 15h, function 84h), which does the port's timing itself.
#pragma once
#include <cstdint>

// What the host holds: a stick pushed right, left, down, up, and the fire button.
constexpr uint8_t PC_JOY_RIGHT = 0x01;
constexpr uint8_t PC_JOY_LEFT = 0x02;
constexpr uint8_t PC_JOY_DOWN = 0x04;
constexpr uint8_t PC_JOY_UP = 0x08;
constexpr uint8_t PC_JOY_FIRE = 0x10;

// The resistive reading of an axis: pushed to the low end, centred, to the high end.
constexpr uint16_t JOY_AXIS_LOW = 0;
constexpr uint16_t JOY_AXIS_CENTRE = 128;
constexpr uint16_t JOY_AXIS_HIGH = 255;

struct PcGamePort {
    uint8_t held = 0;  // PC_JOY_* bits
};

void game_port_init();
// The host's stick and button, as PC_JOY_* bits.
void pc_joystick_input(uint8_t held);

// Function 84h with DX = 0: the button switches in bits 4-7 of AL, 0 while a button is pressed.
uint8_t bios_joystick_switches();
// Function 84h with DX = 1: stick A's x (AX) and y (BX) readings.
void bios_joystick_position(uint16_t& x, uint16_t& y);
