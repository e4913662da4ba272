// The machine types for the user by holding keys of the matrix, one press at a time.
#include "machine/autotype.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/z80.h"
#include "machine/memory.h"
#include "machine/models.h"

namespace {

constexpr uint8_t key(int row, int bit) { return static_cast<uint8_t>((row << 3 | bit) + 1); }
constexpr uint8_t KEY_ENTER = key(6, 0);
constexpr uint8_t KEY_SYMBOL = key(7, 1);
constexpr uint8_t KEY_P = key(5, 0);

constexpr uint8_t by_menu[][2] = {{KEY_ENTER, 0}};
constexpr uint8_t by_keyword[][2] = {
    {key(6, 3), 0}, {KEY_SYMBOL, KEY_P}, {KEY_SYMBOL, KEY_P}, {KEY_ENTER, 0}};
constexpr uint8_t by_letters[][2] = {{key(6, 1), 0},      {key(5, 1), 0},      {key(1, 0), 0}, {key(1, 2), 0},
                                     {KEY_SYMBOL, KEY_P}, {KEY_SYMBOL, KEY_P}, {KEY_ENTER, 0}};

// A press is held for a few frames, then every key is up long enough that the ROM takes the same
// key again (it ignores a key pressed within about four frames of its release).
constexpr int HOLD_FRAMES = 3;
constexpr int GAP_FRAMES = 6;
// The ROM has started when it first enables interrupts; its first screen takes a moment more.
constexpr int SETTLE_FRAMES = 50;
// A ROM that never enables interrupts still gets its keys after this.
constexpr int START_LIMIT_FRAMES = 250;

// Whether the ROM holds text. The ROM's messages mark their last character with bit 7, so bit 7
// is left out of the comparison.
bool contains(const uint8_t* rom, const char* text) {
    const size_t n = std::strlen(text);
    const auto same = [](uint8_t r, char t) { return (r & 0x7F) == static_cast<uint8_t>(t); };
    return std::search(rom, rom + 16384, text, text + n, same) != rom + 16384;
}

}  // namespace

int tape_load_command(const Spectrum& m) {
    const bool editor = m.model != MODEL_48K;
    if (editor && contains(memory_tables.rom0_image, "Tape Loader")) return LOAD_BY_MENU;
    const uint8_t* basic = editor ? memory_tables.rom1_image : memory_tables.rom48_image;
    // The original BASIC takes keywords from single keys; the free replacement spells them out.
    if (contains(basic, "Sinclair Research Ltd") || contains(basic, "Amstrad")) return LOAD_BY_KEYWORD;
    return LOAD_BY_LETTERS;
}

void autotype_load_tape(Spectrum& m) {
    m.autotype = AutoType{};
    switch (tape_load_command(m)) {
        case LOAD_BY_MENU:
            m.autotype.keys = by_menu;
            m.autotype.count = static_cast<int>(std::size(by_menu));
            break;
        case LOAD_BY_KEYWORD:
            m.autotype.keys = by_keyword;
            m.autotype.count = static_cast<int>(std::size(by_keyword));
            break;
        default:
            m.autotype.keys = by_letters;
            m.autotype.count = static_cast<int>(std::size(by_letters));
            break;
    }
}

bool autotype_busy(const Spectrum& m) { return m.autotype.next < m.autotype.count; }

void autotype_update(Spectrum& m, uint8_t rows[8]) {
    AutoType& a = m.autotype;
    if (!autotype_busy(m)) return;
    ++a.frames;
    if (!a.ready) {
        if (m.cpu.regs.iff1 && a.frames < START_LIMIT_FRAMES - SETTLE_FRAMES)
            a.frames = START_LIMIT_FRAMES - SETTLE_FRAMES;
        if (a.frames < START_LIMIT_FRAMES) return;
        a.ready = true;
        a.frames = GAP_FRAMES;  // the first press comes at once
    }
    if (!a.holding && a.frames >= GAP_FRAMES) {
        a.holding = true;
        a.frames = 0;
    } else if (a.holding && a.frames >= HOLD_FRAMES) {
        a.holding = false;
        a.frames = 0;
        ++a.next;
    }
    if (!a.holding) return;
    for (uint8_t k : a.keys[a.next])
        if (k) rows[(k - 1) >> 3] &= static_cast<uint8_t>(~(1u << ((k - 1) & 7)));
}
