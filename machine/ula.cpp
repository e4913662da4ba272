// The ULA's ports and the keyboard matrix.
#include "machine/ula.h"

#include "machine/autotype.h"
#include "machine/beam.h"
#include "machine/frame.h"
#include "machine/joystick.h"
#include "machine/models.h"

volatile uint8_t key_state[128];

namespace {

// The keyboard rows that the port's high byte selects (a 0 bit selects a row), with EAR, the
// tape's level at the moment of the read, in bit 6.
uint8_t keyboard_read(Spectrum& m, uint16_t port) {
    uint8_t v = KEY_ROW_IDLE;
    for (int k = 0; k < 8; ++k)
        if ((port & (0x100u << k)) == 0) v &= m.ula.keyboard_rows[k];
    if (tape_service.ear(m, m.beam.io_moment)) v |= 0x40;
    return v;
}

// Port 0xFE: bits 0-2 the border, bit 4 the beeper (and with bit 3, MIC, the exact sound's level).
void border_write(Spectrum& m, uint16_t, uint8_t value) {
    m.ula.border_colour = (value & 7) * 0x01010101u;
    beam_border_change(m, m.beam.io_moment, m.ula.border_colour);
    if (value & 0x10) m.ula.beeper_toggled = !m.ula.beeper_toggled;
    if (frontend.settings.sound_device == SOUND_EXACT)
        sound_service.exact_beeper(m, m.beam.io_moment, ((value >> 4) & 1) | ((value >> 2) & 2));
}

// The ULA answers every even port, and takes writes of those whose low byte is 0xFE.
constexpr PortEntry ula_entries[] = {
    {.mask = 0x0001, .value = 0x0000, .read = keyboard_read},
    {.mask = 0x00FF, .value = 0x00FE, .write = border_write},
};

}  // namespace

const PortModule ula_module = {.name = "ULA", .entries = ula_entries, .entry_count = 2};

uint8_t ula_idle_bus(const Spectrum& m) {
    if (m.model == MODEL_PENTAGON) return 0xFF;
    return m.beam.exact ? beam_floating_bus(m, m.beam.io_moment) : m.ula.floating_bus;
}

namespace {

// The Spectrum keys in matrix order (row, bit) and the PC scan codes that press each.
struct MatrixKey {
    uint8_t row;
    uint8_t bit;
    uint8_t codes[11];  // zero-terminated
};

constexpr MatrixKey matrix_keys[] = {
    {0, 0, {0x2A, 0x3A, 0x0F, 0x0E, 0x48, 0x50, 0x4B, 0x4D, 0x01, 0x29}},  // CAPS SHIFT
    {0, 1, {0x2C}},
    {0, 2, {0x2D}},
    {0, 3, {0x2E}},
    {0, 4, {0x2F}},  // Z X C V
    {1, 0, {0x1E}},
    {1, 1, {0x1F}},
    {1, 2, {0x20}},
    {1, 3, {0x21}},
    {1, 4, {0x22}},  // A S D F G
    {2, 0, {0x10}},
    {2, 1, {0x11}},
    {2, 2, {0x12}},
    {2, 3, {0x13}},
    {2, 4, {0x14}},  // Q W E R T
    {3, 0, {0x02, 0x29}},
    {3, 1, {0x03, 0x3A}},
    {3, 2, {0x04}},
    {3, 3, {0x05}},        // 1 2 3 4
    {3, 4, {0x06, 0x4B}},  // 5
    {4, 0, {0x0B, 0x0E}},
    {4, 1, {0x0A}},
    {4, 2, {0x09, 0x4D}},
    {4, 3, {0x08, 0x48}},  // 0 9 8 7
    {4, 4, {0x07, 0x50}},  // 6
    {5, 0, {0x19}},
    {5, 1, {0x18}},
    {5, 2, {0x17}},
    {5, 3, {0x16}},
    {5, 4, {0x15}},  // P O I U Y
    {6, 0, {0x1C}},
    {6, 1, {0x26}},
    {6, 2, {0x25}},
    {6, 3, {0x24}},
    {6, 4, {0x23}},  // ENTER L K J H
    {7, 0, {0x39, 0x01}},
    {7, 1, {0x1D, 0x0F, 0x33, 0x34}},
    {7, 2, {0x32, 0x34}},  // SPACE SYM M
    {7, 3, {0x31, 0x33}},
    {7, 4, {0x30}},  // N B
};

}  // namespace

void update_keyboard_matrix(Spectrum& m) {
    uint8_t rows[8];
    for (uint8_t& r : rows) r = KEY_ROW_IDLE;
    for (const MatrixKey& key : matrix_keys) {
        for (const uint8_t* c = key.codes; *c; ++c) {
            if (key_state[*c]) {
                rows[key.row] &= static_cast<uint8_t>(~(1u << key.bit));
                break;
            }
        }
    }
    joystick_update(m.joystick, rows);
    autotype_update(m, rows);
    for (int k = 0; k < 8; ++k) m.ula.keyboard_rows[k] = rows[k];
}
