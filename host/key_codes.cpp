/*
 * Turns key names and characters into a PcKey, and a PcKey into the bytes for its press and
 * release. Names are looked up in two constant tables; a single letter or digit falls through to
 * the character table that also serves key_for_char. A joystick entry carries only its bit, so
 * both byte functions return nothing for it and the caller has to act on that bit itself. Nothing
 * here keeps state, and the lookups write to their outputs only when they succeed.
 */
#include "host/key_codes.h"

#include <cstring>
#include <span>

#include "pc/game_port.h"

// Sends the prefix first: {0xE0, code} gives two bytes in that order, while a prefix of 0 gives
// the code alone.
std::vector<uint8_t> key_make_bytes(const PcKey& key) {
    if (key.joystick) return {};
    if (key.prefix) return {key.prefix, key.code};
    return {key.code};
}

// The prefix is repeated unchanged and only the code gets the release bit. The cast is needed
// because the OR yields an int, which a braced list of bytes would reject as narrowing.
std::vector<uint8_t> key_break_bytes(const PcKey& key) {
    if (key.joystick) return {};
    if (key.prefix) return {key.prefix, static_cast<uint8_t>(key.code | SCAN_RELEASE)};
    return {static_cast<uint8_t>(key.code | SCAN_RELEASE)};
}

namespace {

struct NamedKey {
    const char* name;
    PcKey key;
};

// Letters and digits are absent because key_by_name takes them from char_keys. The first match
// wins, so a name must not occur twice, here or in joystick_keys.
constexpr NamedKey named_keys[] = {
    {"enter", {0, SCAN_ENTER}},
    {"space", {0, SCAN_SPACE}},
    {"esc", {0, SCAN_ESCAPE}},
    {"backspace", {0, SCAN_BACKSPACE}},
    {"tab", {0, SCAN_TAB}},
    {"capslock", {0, SCAN_CAPSLOCK}},
    {"lshift", {0, SCAN_LSHIFT}},
    {"rshift", {0, SCAN_RSHIFT}},
    {"ctrl", {0, SCAN_CTRL}},
    {"alt", {0, SCAN_ALT}},
    {"comma", {0, SCAN_COMMA}},
    {"period", {0, SCAN_PERIOD}},
    {"up", {SCAN_PREFIX_GREY, SCAN_UP}},
    {"down", {SCAN_PREFIX_GREY, SCAN_DOWN}},
    {"left", {SCAN_PREFIX_GREY, SCAN_LEFT}},
    {"right", {SCAN_PREFIX_GREY, SCAN_RIGHT}},
    {"home", {SCAN_PREFIX_GREY, SCAN_HOME}},
    {"end", {SCAN_PREFIX_GREY, SCAN_END}},
    {"pgup", {SCAN_PREFIX_GREY, SCAN_PGUP}},
    {"pgdn", {SCAN_PREFIX_GREY, SCAN_PGDN}},
    {"f1", {0, SCAN_F1}},
    {"f2", {0, SCAN_F2}},
    {"f3", {0, SCAN_F3}},
    {"f4", {0, SCAN_F4}},
    {"f5", {0, SCAN_F5}},
    {"f6", {0, SCAN_F6}},
    {"f7", {0, SCAN_F7}},
    {"f8", {0, SCAN_F8}},
    {"f9", {0, SCAN_F9}},
    {"f10", {0, SCAN_F10}},
    {"f11", {0, SCAN_F11}},
    {"f12", {0, SCAN_F12}},
    {"kp0", {0, SCAN_KP0}},
    {"kp1", {0, SCAN_KP1}},
    {"kp2", {0, SCAN_KP2}},
    {"kp3", {0, SCAN_KP3}},
    {"kp4", {0, SCAN_KP4}},
    {"kp5", {0, SCAN_KP5}},
    {"kp6", {0, SCAN_KP6}},
    {"kp7", {0, SCAN_KP7}},
    {"kp8", {0, SCAN_KP8}},
    {"kp9", {0, SCAN_KP9}},
};

// The joystick's directions and fire button, held like keys.
constexpr NamedKey joystick_keys[] = {
    {"joy-up", {0, 0, PC_JOY_UP}},       {"joy-down", {0, 0, PC_JOY_DOWN}}, {"joy-left", {0, 0, PC_JOY_LEFT}},
    {"joy-right", {0, 0, PC_JOY_RIGHT}}, {"joy-fire", {0, 0, PC_JOY_FIRE}},
};

// Unshifted and shifted characters of the keys of a US keyboard's main block.
struct CharKey {
    char plain;
    char shifted;
    uint8_t code;
};

// The space bar has the same character in both columns; key_for_char tests the plain one first, so
// a space never asks for Shift.
constexpr CharKey char_keys[] = {
    {'1', '!', SCAN_1},          {'2', '@', SCAN_2},           {'3', '#', SCAN_3},
    {'4', '$', SCAN_4},          {'5', '%', SCAN_5},           {'6', '^', SCAN_6},
    {'7', '&', SCAN_7},          {'8', '*', SCAN_8},           {'9', '(', SCAN_9},
    {'0', ')', SCAN_0},          {'-', '_', SCAN_MINUS},       {'=', '+', SCAN_EQUALS},
    {'q', 'Q', SCAN_Q},          {'w', 'W', SCAN_W},           {'e', 'E', SCAN_E},
    {'r', 'R', SCAN_R},          {'t', 'T', SCAN_T},           {'y', 'Y', SCAN_Y},
    {'u', 'U', SCAN_U},          {'i', 'I', SCAN_I},           {'o', 'O', SCAN_O},
    {'p', 'P', SCAN_P},          {'[', '{', SCAN_LBRACKET},    {']', '}', SCAN_RBRACKET},
    {'a', 'A', SCAN_A},          {'s', 'S', SCAN_S},           {'d', 'D', SCAN_D},
    {'f', 'F', SCAN_F},          {'g', 'G', SCAN_G},           {'h', 'H', SCAN_H},
    {'j', 'J', SCAN_J},          {'k', 'K', SCAN_K},           {'l', 'L', SCAN_L},
    {';', ':', SCAN_SEMICOLON},  {'\'', '"', SCAN_APOSTROPHE}, {'`', '~', SCAN_GRAVE},
    {'\\', '|', SCAN_BACKSLASH}, {'z', 'Z', SCAN_Z},           {'x', 'X', SCAN_X},
    {'c', 'C', SCAN_C},          {'v', 'V', SCAN_V},           {'b', 'B', SCAN_B},
    {'n', 'N', SCAN_N},          {'m', 'M', SCAN_M},           {',', '<', SCAN_COMMA},
    {'.', '>', SCAN_PERIOD},     {'/', '?', SCAN_SLASH},       {' ', ' ', SCAN_SPACE},
};

}  // namespace

// The match is exact, case included: "enter" is found, "Enter" is not. An empty name fails as
// well, and key then keeps its old value.
bool key_by_name(const std::string& name, PcKey& key) {
    // Spans give the two arrays, which differ in length, one type, so a single loop can walk both.
    for (const std::span<const NamedKey> table :
         {std::span<const NamedKey>(named_keys), std::span<const NamedKey>(joystick_keys)}) {
        for (const NamedKey& k : table) {
            if (name == k.name) {
                key = k.key;
                return true;
            }
        }
    }
    if (name.size() == 1) {
        const char c = name[0];
        // Upper-case letters and symbols are refused because this function has no way to report
        // Shift. What passes is always in a plain column, so the shift result can be dropped.
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            bool shift = false;
            return key_for_char(c, key, shift);
        }
    }
    return false;
}

// For example, 'a' gives SCAN_A with shift false and 'A' the same code with shift true. Characters
// outside the table, such as a newline, return false.
bool key_for_char(char c, PcKey& key, bool& shift) {
    for (const CharKey& k : char_keys) {
        if (c == k.plain) {
            key = PcKey{0, k.code};
            shift = false;
            return true;
        }
        if (c == k.shifted) {
            key = PcKey{0, k.code};
            shift = true;
            return true;
        }
    }
    return false;
}
