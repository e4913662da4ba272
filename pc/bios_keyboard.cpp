// The BIOS's keyboard interrupt and its key queue, as an enhanced-keyboard BIOS keeps them for
// interrupt 16h function 10h, with the US layout.
#include "pc/bios_keyboard.h"

#include "pc/io.h"
#include "pc/pc.h"

namespace {

// Words (scan code << 8 | character) of a key without and with Shift, Ctrl and Alt; 0 = none.
struct KeyWords {
    uint16_t plain = 0, shift = 0, ctrl = 0, alt = 0;
    bool letter = false;  // Caps Lock swaps plain and shifted
};

constexpr uint16_t w(int scan, int ch) { return static_cast<uint16_t>((scan << 8) | ch); }

// The main block and the function keys, by set-1 make code. The keypad (0x47..0x53) and the
// shift and lock keys are handled apart.
constexpr KeyWords main_keys[0x59] = {
    {},
    {w(0x01, 0x1B), w(0x01, 0x1B), w(0x01, 0x1B), w(0x01, 0)},  // Esc
    {w(0x02, '1'), w(0x02, '!'), 0, w(0x78, 0)},
    {w(0x03, '2'), w(0x03, '@'), w(0x03, 0), w(0x79, 0)},
    {w(0x04, '3'), w(0x04, '#'), 0, w(0x7A, 0)},
    {w(0x05, '4'), w(0x05, '$'), 0, w(0x7B, 0)},
    {w(0x06, '5'), w(0x06, '%'), 0, w(0x7C, 0)},
    {w(0x07, '6'), w(0x07, '^'), w(0x07, 0x1E), w(0x7D, 0)},
    {w(0x08, '7'), w(0x08, '&'), 0, w(0x7E, 0)},
    {w(0x09, '8'), w(0x09, '*'), 0, w(0x7F, 0)},
    {w(0x0A, '9'), w(0x0A, '('), 0, w(0x80, 0)},
    {w(0x0B, '0'), w(0x0B, ')'), 0, w(0x81, 0)},
    {w(0x0C, '-'), w(0x0C, '_'), w(0x0C, 0x1F), w(0x82, 0)},
    {w(0x0D, '='), w(0x0D, '+'), 0, w(0x83, 0)},
    {w(0x0E, 0x08), w(0x0E, 0x08), w(0x0E, 0x7F), w(0x0E, 0)},  // Backspace
    {w(0x0F, 0x09), w(0x0F, 0), w(0x94, 0), w(0xA5, 0)},        // Tab
    {w(0x10, 'q'), w(0x10, 'Q'), w(0x10, 0x11), w(0x10, 0), true},
    {w(0x11, 'w'), w(0x11, 'W'), w(0x11, 0x17), w(0x11, 0), true},
    {w(0x12, 'e'), w(0x12, 'E'), w(0x12, 0x05), w(0x12, 0), true},
    {w(0x13, 'r'), w(0x13, 'R'), w(0x13, 0x12), w(0x13, 0), true},
    {w(0x14, 't'), w(0x14, 'T'), w(0x14, 0x14), w(0x14, 0), true},
    {w(0x15, 'y'), w(0x15, 'Y'), w(0x15, 0x19), w(0x15, 0), true},
    {w(0x16, 'u'), w(0x16, 'U'), w(0x16, 0x15), w(0x16, 0), true},
    {w(0x17, 'i'), w(0x17, 'I'), w(0x17, 0x09), w(0x17, 0), true},
    {w(0x18, 'o'), w(0x18, 'O'), w(0x18, 0x0F), w(0x18, 0), true},
    {w(0x19, 'p'), w(0x19, 'P'), w(0x19, 0x10), w(0x19, 0), true},
    {w(0x1A, '['), w(0x1A, '{'), w(0x1A, 0x1B), w(0x1A, 0)},
    {w(0x1B, ']'), w(0x1B, '}'), w(0x1B, 0x1D), w(0x1B, 0)},
    {w(0x1C, 0x0D), w(0x1C, 0x0D), w(0x1C, 0x0A), w(0x1C, 0)},  // Enter
    {},                                                         // Ctrl
    {w(0x1E, 'a'), w(0x1E, 'A'), w(0x1E, 0x01), w(0x1E, 0), true},
    {w(0x1F, 's'), w(0x1F, 'S'), w(0x1F, 0x13), w(0x1F, 0), true},
    {w(0x20, 'd'), w(0x20, 'D'), w(0x20, 0x04), w(0x20, 0), true},
    {w(0x21, 'f'), w(0x21, 'F'), w(0x21, 0x06), w(0x21, 0), true},
    {w(0x22, 'g'), w(0x22, 'G'), w(0x22, 0x07), w(0x22, 0), true},
    {w(0x23, 'h'), w(0x23, 'H'), w(0x23, 0x08), w(0x23, 0), true},
    {w(0x24, 'j'), w(0x24, 'J'), w(0x24, 0x0A), w(0x24, 0), true},
    {w(0x25, 'k'), w(0x25, 'K'), w(0x25, 0x0B), w(0x25, 0), true},
    {w(0x26, 'l'), w(0x26, 'L'), w(0x26, 0x0C), w(0x26, 0), true},
    {w(0x27, ';'), w(0x27, ':'), 0, w(0x27, 0)},
    {w(0x28, '\''), w(0x28, '"'), 0, w(0x28, 0)},
    {w(0x29, '`'), w(0x29, '~'), 0, w(0x29, 0)},
    {},  // left Shift
    {w(0x2B, '\\'), w(0x2B, '|'), w(0x2B, 0x1C), w(0x2B, 0)},
    {w(0x2C, 'z'), w(0x2C, 'Z'), w(0x2C, 0x1A), w(0x2C, 0), true},
    {w(0x2D, 'x'), w(0x2D, 'X'), w(0x2D, 0x18), w(0x2D, 0), true},
    {w(0x2E, 'c'), w(0x2E, 'C'), w(0x2E, 0x03), w(0x2E, 0), true},
    {w(0x2F, 'v'), w(0x2F, 'V'), w(0x2F, 0x16), w(0x2F, 0), true},
    {w(0x30, 'b'), w(0x30, 'B'), w(0x30, 0x02), w(0x30, 0), true},
    {w(0x31, 'n'), w(0x31, 'N'), w(0x31, 0x0E), w(0x31, 0), true},
    {w(0x32, 'm'), w(0x32, 'M'), w(0x32, 0x0D), w(0x32, 0), true},
    {w(0x33, ','), w(0x33, '<'), 0, w(0x33, 0)},
    {w(0x34, '.'), w(0x34, '>'), 0, w(0x34, 0)},
    {w(0x35, '/'), w(0x35, '?'), 0, w(0x35, 0)},
    {},                                                        // right Shift
    {w(0x37, '*'), w(0x37, '*'), w(0x96, 0), w(0x37, 0)},      // keypad *
    {},                                                        // Alt
    {w(0x39, ' '), w(0x39, ' '), w(0x39, ' '), w(0x39, ' ')},  // Space
    {},                                                        // Caps Lock
    {w(0x3B, 0), w(0x54, 0), w(0x5E, 0), w(0x68, 0)},          // F1
    {w(0x3C, 0), w(0x55, 0), w(0x5F, 0), w(0x69, 0)},
    {w(0x3D, 0), w(0x56, 0), w(0x60, 0), w(0x6A, 0)},
    {w(0x3E, 0), w(0x57, 0), w(0x61, 0), w(0x6B, 0)},
    {w(0x3F, 0), w(0x58, 0), w(0x62, 0), w(0x6C, 0)},
    {w(0x40, 0), w(0x59, 0), w(0x63, 0), w(0x6D, 0)},
    {w(0x41, 0), w(0x5A, 0), w(0x64, 0), w(0x6E, 0)},
    {w(0x42, 0), w(0x5B, 0), w(0x65, 0), w(0x6F, 0)},
    {w(0x43, 0), w(0x5C, 0), w(0x66, 0), w(0x70, 0)},
    {w(0x44, 0), w(0x5D, 0), w(0x67, 0), w(0x71, 0)},  // F10
    {},                                                // Num Lock
    {},                                                // Scroll Lock
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},                                                // keypad 0x47..0x53
    {},                                                // 0x54 SysRq
    {},                                                // 0x55
    {w(0x56, '\\'), w(0x56, '|'), 0, 0},               // the 102nd key
    {w(0x85, 0), w(0x87, 0), w(0x89, 0), w(0x8B, 0)},  // F11
    {w(0x86, 0), w(0x88, 0), w(0x8A, 0), w(0x8C, 0)},  // F12
};

// The keypad 0x47..0x53: digit (Num Lock on, or off with Shift), cursor word, Ctrl word, and the
// words of the grey keys that share the code (0 where no grey key does).
struct PadWords {
    uint8_t digit;  // character with Num Lock, 0 for - and +
    uint16_t plain, ctrl, grey_ctrl, grey_alt;
};

constexpr PadWords pad_keys[13] = {
    {'7', w(0x47, 0), w(0x77, 0), w(0x77, 0xE0), w(0x97, 0)},  // Home
    {'8', w(0x48, 0), w(0x8D, 0), w(0x8D, 0xE0), w(0x98, 0)},  // up
    {'9', w(0x49, 0), w(0x84, 0), w(0x84, 0xE0), w(0x99, 0)},  // Page Up
    {0, w(0x4A, '-'), w(0x8E, 0), 0, 0},                       // -
    {'4', w(0x4B, 0), w(0x73, 0), w(0x73, 0xE0), w(0x9B, 0)},  // left
    {'5', w(0x4C, 0), w(0x8F, 0), 0, 0},                       // centre
    {'6', w(0x4D, 0), w(0x74, 0), w(0x74, 0xE0), w(0x9D, 0)},  // right
    {0, w(0x4E, '+'), w(0x90, 0), 0, 0},                       // +
    {'1', w(0x4F, 0), w(0x75, 0), w(0x75, 0xE0), w(0x9F, 0)},  // End
    {'2', w(0x50, 0), w(0x91, 0), w(0x91, 0xE0), w(0xA0, 0)},  // down
    {'3', w(0x51, 0), w(0x76, 0), w(0x76, 0xE0), w(0xA1, 0)},  // Page Down
    {'0', w(0x52, 0), w(0x92, 0), w(0x92, 0xE0), w(0xA2, 0)},  // Insert
    {'.', w(0x53, 0), w(0x93, 0), w(0x93, 0xE0), w(0xA3, 0)},  // Delete
};

constexpr int QUEUE_SIZE = BIOS_KEY_QUEUE_SIZE;
BiosKeyboardState& keys = pc_state.bios_keyboard;
uint16_t (&queue)[QUEUE_SIZE] = keys.queue;
int& queue_head = keys.queue_head;  // next word to read
int& queue_count = keys.queue_count;

bool &left_shift = keys.left_shift, &right_shift = keys.right_shift, &left_ctrl = keys.left_ctrl;
bool &right_ctrl = keys.right_ctrl, &left_alt = keys.left_alt, &right_alt = keys.right_alt;
bool &caps_lock = keys.caps_lock, &num_lock = keys.num_lock, &scroll_lock = keys.scroll_lock;
// Lock keys held: typematic repeats do not toggle again.
bool &caps_down = keys.caps_down, &num_down = keys.num_down, &scroll_down = keys.scroll_down;
bool& extended = keys.extended;       // an 0xE0 prefix came just before
int& pause_bytes = keys.pause_bytes;  // bytes of the Pause sequence still to swallow
int& alt_number = keys.alt_number;    // Alt + keypad digits typed so far, -1 if none

void enqueue(uint16_t word) {
    if (word == 0 || queue_count == QUEUE_SIZE) return;  // a full queue drops the key
    queue[(queue_head + queue_count) % QUEUE_SIZE] = word;
    ++queue_count;
}

bool shift() { return left_shift || right_shift; }
bool ctrl() { return left_ctrl || right_ctrl; }
bool alt() { return left_alt || right_alt; }

// Keeps the shift and lock states; returns true when the byte was one of those keys.
bool shift_key(uint8_t code, bool make, bool grey) {
    switch (code) {
        case 0x2A:
        case 0x36:
            // The Shift codes some keyboards wrap around grey keys are not the user's Shift.
            if (!grey) (code == 0x2A ? left_shift : right_shift) = make;
            return true;
        case 0x1D:
            (grey ? right_ctrl : left_ctrl) = make;
            return true;
        case 0x38:
            (grey ? right_alt : left_alt) = make;
            if (!make && !alt() && alt_number >= 0) {
                enqueue(static_cast<uint16_t>(alt_number & 0xFF));
                alt_number = -1;
            }
            return true;
        case 0x3A:
            if (make && !caps_down) caps_lock = !caps_lock;
            caps_down = make;
            return true;
        case 0x45:
            if (make && !num_down) num_lock = !num_lock;
            num_down = make;
            return true;
        case 0x46:
            if (make && !scroll_down) scroll_lock = !scroll_lock;
            scroll_down = make;
            return true;
        default:
            return false;
    }
}

uint16_t pad_word(uint8_t code) {
    const PadWords& p = pad_keys[code - 0x47];
    if (alt()) {
        if (p.digit >= '0' && p.digit <= '9') {
            alt_number = (alt_number < 0 ? 0 : alt_number * 10) + (p.digit - '0');
            alt_number %= 1000;
        }
        return 0;
    }
    if (ctrl()) return p.ctrl;
    if (p.digit && (num_lock != shift())) return w(code, p.digit);
    return p.plain;
}

uint16_t grey_word(uint8_t code) {
    if (code == 0x1C) return alt() ? w(0xA6, 0) : (ctrl() ? w(0xE0, 0x0A) : w(0xE0, 0x0D));
    if (code == 0x35) return alt() ? w(0xA4, 0) : (ctrl() ? w(0x95, 0) : w(0xE0, 0x2F));
    if (code < 0x47 || code > 0x53) return 0;
    const PadWords& p = pad_keys[code - 0x47];
    if (p.grey_ctrl == 0) return 0;  // no grey key has this code
    if (alt()) return p.grey_alt;
    if (ctrl()) return p.grey_ctrl;
    return w(code, 0xE0);
}

uint16_t main_word(uint8_t code) {
    if (code > 0x58) return 0;
    const KeyWords& k = main_keys[code];
    if (alt()) return k.alt;
    if (ctrl()) return k.ctrl;
    bool shifted = shift();
    if (k.letter && caps_lock) shifted = !shifted;
    return shifted ? k.shift : k.plain;
}

}  // namespace

void bios_keyboard_reset() {
    queue_head = queue_count = 0;
    left_shift = right_shift = left_ctrl = right_ctrl = left_alt = right_alt = false;
    caps_lock = num_lock = scroll_lock = false;
    caps_down = num_down = scroll_down = false;
    extended = false;
    pause_bytes = 0;
    alt_number = -1;
}

void bios_keyboard_irq() {
    const uint8_t byte = pc_inb(0x60);
    if (pause_bytes > 0) {
        --pause_bytes;
    } else if (byte == 0xE0) {
        extended = true;
    } else if (byte == 0xE1) {
        pause_bytes = 2;
        extended = false;
    } else {
        const bool grey = extended;
        extended = false;
        const uint8_t code = byte & 0x7F;
        const bool make = (byte & 0x80) == 0;
        if (!shift_key(code, make, grey) && make) {
            if (grey)
                enqueue(grey_word(code));
            else if (code >= 0x47 && code <= 0x53)
                enqueue(pad_word(code));
            else
                enqueue(main_word(code));
        }
    }
    pc_outb(0x20, 0x20);
}

uint16_t bios_keyboard_read() {
    for (;;) {
        pc_poll();
        if (queue_count > 0) {
            const uint16_t word = queue[queue_head];
            queue_head = (queue_head + 1) % QUEUE_SIZE;
            --queue_count;
            return word;
        }
        // Quitting, or no host that could ever deliver a key: Escape, so dialogs unwind.
        if (pc_quit_requested() || !pc_host()) return 0x011B;
        pc_idle();
    }
}

int bios_keyboard_pending() {
    pc_poll();
    return queue_count > 0 || pc_quit_requested() || !pc_host();
}
