#include "host/key_codes.h"

#include <cstring>
#include <span>

#include "pc/game_port.h"

std::vector<uint8_t> key_make_bytes(const PcKey& key) {
    if (key.joystick) return {};
    if (key.prefix) return {key.prefix, key.code};
    return {key.code};
}

std::vector<uint8_t> key_break_bytes(const PcKey& key) {
    if (key.joystick) return {};
    if (key.prefix) return {key.prefix, static_cast<uint8_t>(key.code | 0x80)};
    return {static_cast<uint8_t>(key.code | 0x80)};
}

namespace {

struct NamedKey {
    const char* name;
    PcKey key;
};

constexpr NamedKey named_keys[] = {
    {"enter", {0, 0x1C}},   {"space", {0, 0x39}},    {"esc", {0, 0x01}},     {"backspace", {0, 0x0E}},
    {"tab", {0, 0x0F}},     {"capslock", {0, 0x3A}}, {"lshift", {0, 0x2A}},  {"rshift", {0, 0x36}},
    {"ctrl", {0, 0x1D}},    {"alt", {0, 0x38}},      {"comma", {0, 0x33}},   {"period", {0, 0x34}},
    {"up", {0xE0, 0x48}},   {"down", {0xE0, 0x50}},  {"left", {0xE0, 0x4B}}, {"right", {0xE0, 0x4D}},
    {"home", {0xE0, 0x47}}, {"end", {0xE0, 0x4F}},   {"pgup", {0xE0, 0x49}}, {"pgdn", {0xE0, 0x51}},
    {"f1", {0, 0x3B}},      {"f2", {0, 0x3C}},       {"f3", {0, 0x3D}},      {"f4", {0, 0x3E}},
    {"f5", {0, 0x3F}},      {"f6", {0, 0x40}},       {"f7", {0, 0x41}},      {"f8", {0, 0x42}},
    {"f9", {0, 0x43}},      {"f10", {0, 0x44}},      {"f11", {0, 0x57}},     {"f12", {0, 0x58}},
    {"kp0", {0, 0x52}},     {"kp1", {0, 0x4F}},      {"kp2", {0, 0x50}},     {"kp3", {0, 0x51}},
    {"kp4", {0, 0x4B}},     {"kp5", {0, 0x4C}},      {"kp6", {0, 0x4D}},     {"kp7", {0, 0x47}},
    {"kp8", {0, 0x48}},     {"kp9", {0, 0x49}},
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

constexpr CharKey char_keys[] = {
    {'1', '!', 0x02}, {'2', '@', 0x03},  {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},
    {'6', '^', 0x07}, {'7', '&', 0x08},  {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B},
    {'-', '_', 0x0C}, {'=', '+', 0x0D},  {'q', 'Q', 0x10}, {'w', 'W', 0x11}, {'e', 'E', 0x12},
    {'r', 'R', 0x13}, {'t', 'T', 0x14},  {'y', 'Y', 0x15}, {'u', 'U', 0x16}, {'i', 'I', 0x17},
    {'o', 'O', 0x18}, {'p', 'P', 0x19},  {'[', '{', 0x1A}, {']', '}', 0x1B}, {'a', 'A', 0x1E},
    {'s', 'S', 0x1F}, {'d', 'D', 0x20},  {'f', 'F', 0x21}, {'g', 'G', 0x22}, {'h', 'H', 0x23},
    {'j', 'J', 0x24}, {'k', 'K', 0x25},  {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28},
    {'`', '~', 0x29}, {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E},
    {'v', 'V', 0x2F}, {'b', 'B', 0x30},  {'n', 'N', 0x31}, {'m', 'M', 0x32}, {',', '<', 0x33},
    {'.', '>', 0x34}, {'/', '?', 0x35},  {' ', ' ', 0x39},
};

}  // namespace

bool key_by_name(const std::string& name, PcKey& key) {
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
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            bool shift = false;
            return key_for_char(c, key, shift);
        }
    }
    return false;
}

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
