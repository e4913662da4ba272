// Set-1 scan codes of PC keys, as a keyboard sends them, by name and by character.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/scan_codes.h"

// The make code bytes of a key (with its 0xE0 prefix for the grey keys); the break code is the
// same with bit 7 set on the last byte.
struct PcKey {
    uint8_t prefix = 0;  // 0 or 0xE0
    uint8_t code = 0;
    uint8_t joystick = 0;  // for the joystick's names: its PC_JOY_* bit, and no scan code
};

std::vector<uint8_t> key_make_bytes(const PcKey& key);
std::vector<uint8_t> key_break_bytes(const PcKey& key);

// Looks up a key by its script name (a-z 0-9 enter space esc ... f1-f12 kp0-kp9, and joy-up,
// joy-down, joy-left, joy-right, joy-fire for the joystick).
bool key_by_name(const std::string& name, PcKey& key);

// The PC key that types a character on a US keyboard, and whether it needs Shift.
bool key_for_char(char c, PcKey& key, bool& shift);

constexpr PcKey KEY_LSHIFT{0, SCAN_LSHIFT};
