// AY-3-8912 register file and its once-per-frame translation into settings of the chosen sound
// device. The chip's waveform is not synthesised: each frame the tone periods and levels are turned
// into voice frequencies and volumes (Gravis Ultrasound), FM channel frequencies and levels (OPL) or
// one speaker tone (PC speaker, the channels taking turns frame by frame).
#include "sound/ay.h"

#include "sound/devices.h"
#include "sound/exact_sound.h"

// The card's volume is logarithmic, so equal steps are equal steps in decibels; 0 is silence.
const uint16_t gus_volume_table[16] = {0x0000, 0xB550, 0xBAA0, 0xBFF0, 0xC550, 0xCAA0, 0xCFF0, 0xD550,
                                       0xDAA0, 0xDFF0, 0xE550, 0xEAA0, 0xEFF0, 0xF550, 0xFAA0, 0xFFF0};

// Attenuation in 0.75 dB steps; 255 (both key-scale bits set, attenuation 63) stands for "off".
const uint8_t opl_level_table[16] = {255, 63, 63, 63, 44, 38, 34, 29, 22, 18, 12, 10, 7, 5, 2, 0};

namespace {

inline uint32_t tone_period(const AyState& ay, int channel) {
    return ((static_cast<uint32_t>(ay.regs[2 * channel + 1]) << 8) | ay.regs[2 * channel]) & 0x0FFF;
}

inline bool tone_off(const AyState& ay, int channel) { return (ay.regs[7] >> channel) & 1; }
inline bool noise_off(const AyState& ay, int channel) { return (ay.regs[7] >> (3 + channel)) & 1; }
inline int level(const AyState& ay, int channel) { return ay.regs[8 + channel] & 0x0F; }

void update_gus(const AyState& ay) {
    for (int c = 0; c < 3; ++c) {
        const uint16_t f = ay_gus_frequency(tone_period(ay, c));
        gus_set_frequency(c, f);
        gus_set_frequency(c + 3, noise_off(ay, c) ? 0 : f);
    }
    for (int c = 0; c < 3; ++c) {
        const uint16_t v = gus_volume_table[level(ay, c)];
        gus_set_volume(c, tone_off(ay, c) ? 0 : v);
        gus_set_volume(c + 3, noise_off(ay, c) ? 0 : v);
    }
}

void update_opl(const AyState& ay) {
    for (int c = 0; c < 3; ++c) {
        const uint16_t f = ay_opl_frequency(tone_period(ay, c));
        opl_set_frequency(c, f);
        opl_set_frequency(OPL_NOISE_CHANNEL, noise_off(ay, c) ? 1 : f);
    }
    opl_set_level(OPL_NOISE_SLOT, 255);
    for (int c = 0; c < 3; ++c) {
        const int l = opl_level_table[level(ay, c)];
        opl_set_level(c, tone_off(ay, c) ? 255 : l);
        if (!noise_off(ay, c)) opl_set_level(OPL_NOISE_SLOT, l);
    }
}

void update_speaker(AyState& ay) {
    const int c = (ay.speaker_channel >= 0 && ay.speaker_channel < 3) ? ay.speaker_channel : 0;
    uint32_t f = 0;
    // The level is only tested for zero: an envelope-mode level with bits 0-3 clear still sounds.
    if (!tone_off(ay, c) && ay.regs[8 + c] != 0) f = ay_speaker_frequency(tone_period(ay, c));
    ay.speaker_channel = (c + 1) % 3;
    speaker_tone(f);
}

}  // namespace

uint16_t ay_gus_frequency(uint32_t period) {
    return period == 0 ? 0 : static_cast<uint16_t>((916364u / period) & 0xFFFF);
}

uint16_t ay_opl_frequency(uint32_t period) {
    return period == 0 ? 1 : static_cast<uint16_t>((2345678u / period) & 0xFFFF);
}

uint16_t ay_speaker_frequency(uint32_t period) {
    return period == 0 ? 0 : static_cast<uint16_t>((100000u / period) & 0xFFFF);
}

void ay_reset(Spectrum& m) {
    for (uint8_t& r : m.ay.regs) r = 0;
    m.ay.regs[7] = 0xFF;
    m.ay.selected = 0;
    sound_silence(m);
}

void ay_restore(AyState& ay, const uint8_t regs[16], int selected) {
    ay.selected = selected & 0x0F;
    for (int k = 0; k < 16; ++k) {
        ay.regs[k] = regs[k];
        ay_chip_write(ay.chip, k, regs[k]);
    }
}

void ay_update(AyState& ay) {
    switch (frontend.settings.sound_device) {
        case SOUND_GUS:
            update_gus(ay);
            break;
        case SOUND_OPL:
            update_opl(ay);
            break;
        case SOUND_SPEAKER_AY:
            update_speaker(ay);
            break;
        default:
            break;  // beeper only, or no sound: the AY is not heard
    }
}

namespace {

// The AY decodes A15, A14 and A1: 0xFFFD selects a register and reads it, 0xBFFD writes it.
uint8_t ay_read(Spectrum& m, uint16_t) { return m.ay.regs[m.ay.selected & 0x0F]; }
void ay_select(Spectrum& m, uint16_t, uint8_t value) { m.ay.selected = value & 0x0F; }
void ay_write(Spectrum& m, uint16_t, uint8_t value) {
    m.ay.regs[m.ay.selected & 0x0F] = value;
    if (frontend.settings.sound_device == SOUND_EXACT)
        exact_sound_ay_write(m, m.beam.io_moment, m.ay.selected, value);
}

constexpr PortEntry ay_entries[] = {
    {.mask = 0xC002, .value = 0xC000, .read = ay_read, .write = ay_select},
    {.mask = 0xC002, .value = 0x8000, .write = ay_write},
};

}  // namespace

const PortModule ay_module = {.name = "AY-3-8912", .entries = ay_entries, .entry_count = 2};
