// PC keyboard scan codes (set 1) by name, as key_state is indexed, and the codes read_key gives
// for keys without a character (256 + scan code).
#pragma once

enum ScanCode {
    SCAN_ESCAPE = 0x01,
    SCAN_BACKSPACE = 0x0E,
    SCAN_TAB = 0x0F,
    SCAN_ENTER = 0x1C,
    SCAN_CTRL = 0x1D,
    SCAN_LSHIFT = 0x2A,
    SCAN_RSHIFT = 0x36,
    SCAN_ALT = 0x38,
    SCAN_SPACE = 0x39,
    SCAN_CAPSLOCK = 0x3A,
    SCAN_F1 = 0x3B,
    SCAN_F2 = 0x3C,
    SCAN_F3 = 0x3D,
    SCAN_F4 = 0x3E,
    SCAN_F5 = 0x3F,
    SCAN_F6 = 0x40,
    SCAN_F7 = 0x41,
    SCAN_F8 = 0x42,
    SCAN_F9 = 0x43,
    SCAN_F10 = 0x44,
    SCAN_HOME = 0x47,
    SCAN_UP = 0x48,
    SCAN_PGUP = 0x49,
    SCAN_LEFT = 0x4B,
    SCAN_RIGHT = 0x4D,
    SCAN_END = 0x4F,
    SCAN_DOWN = 0x50,
    SCAN_PGDN = 0x51,
    SCAN_F11 = 0x57,
    SCAN_F12 = 0x58,
};

// read_key's codes: the character for a key that types one, 256 + the scan code for one that
// does not.
constexpr int KEY_CODE_BACKSPACE = 8;
constexpr int KEY_CODE_ENTER = 13;
constexpr int KEY_CODE_ESCAPE = 27;
constexpr int key_code_of(ScanCode code) { return 256 + code; }
