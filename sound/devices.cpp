// The sound hardware the AY is played on: a Gravis Ultrasound (six looping voices), an OPL FM chip
// (three melodic channels and the rhythm-mode snare drum) or the PC speaker (timer channel 2).
// Everything is programmed directly through the PC's I/O ports.
#include "sound/devices.h"

#include <cerrno>
#include <cstdlib>

#include "pc/environment.h"
#include "pc/io.h"
#include "pc/pcm_stream.h"
#include "sound/exact_sound.h"

namespace {

// Ports of the Gravis Ultrasound, derived from gus_base.
uint16_t gus_mix_port;
uint16_t gus_voice_port;
uint16_t gus_register_port;
uint16_t gus_data_low_port;
uint16_t gus_data_high_port;
uint16_t gus_dram_port;

constexpr int GUS_VOICES = 6;
constexpr uint32_t GUS_TONE_LENGTH = 512;
constexpr uint32_t GUS_NOISE_LENGTH = 16384;
constexpr int gus_pan_positions[GUS_VOICES] = {0, 15, 7, 0, 15, 7};  // A left, B right, C centre
// The highest base whose ports (up to B + 0x107) still fit the 16-bit port space.
constexpr unsigned long GUS_HIGHEST_BASE = 0xFFFF - 0x107;

constexpr uint16_t OPL_ADDRESS_PORT = 0x388;
constexpr uint16_t OPL_DATA_PORT = 0x389;

void gus_derive_ports() {
    const auto base = static_cast<uint16_t>(frontend.settings.gus_base);
    gus_mix_port = base;
    gus_voice_port = static_cast<uint16_t>(base + 0x102);
    gus_register_port = static_cast<uint16_t>(base + 0x103);
    gus_data_low_port = static_cast<uint16_t>(base + 0x104);
    gus_data_high_port = static_cast<uint16_t>(base + 0x105);
    gus_dram_port = static_cast<uint16_t>(base + 0x107);
}

void gus_select_voice(int voice, int times) {
    for (int i = 0; i < times; ++i) pc_outb(gus_voice_port, static_cast<uint8_t>(voice));
}

void gus_write_word(int reg, uint32_t value) {
    pc_outb(gus_register_port, static_cast<uint8_t>(reg));
    pc_outw(gus_data_low_port, static_cast<uint16_t>(value));
}

void gus_write_byte(int reg, uint32_t value) {
    pc_outb(gus_register_port, static_cast<uint8_t>(reg));
    pc_outb(gus_data_high_port, static_cast<uint8_t>(value));
}

uint8_t gus_read_byte(int reg) {
    pc_outb(gus_register_port, static_cast<uint8_t>(reg));
    return pc_inb(gus_data_high_port);
}

void gus_set_dram_address(uint32_t address) {
    gus_write_word(0x43, address & 0xFFFF);
    gus_write_byte(0x44, address >> 16);
}

// The value of ULTRASND as the "%X" conversion reads it: a hexadecimal number at the start of the
// value. Returns -1 when there is none, or when it is too large to be a base port.
int parse_gus_base(const char* value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(value, &end, 16);
    if (end == value || errno == ERANGE || n > GUS_HIGHEST_BASE) return -1;
    return static_cast<int>(n);
}

}  // namespace

int sound_device_available(int code) {
    switch (code) {
        case SOUND_GUS:
            return frontend.settings.gus_base != -1 ? 1 : 0;
        case SOUND_OPL:
            return frontend.settings.opl_present == 1 ? 1 : 0;
        case SOUND_SPEAKER_AY:
        case SOUND_SPEAKER_BEEPER:
        case SOUND_NONE:
            return 1;
        case SOUND_EXACT:
            return pcm_stream_present() ? 1 : 0;
        default:
            return 0;
    }
}

// ---- Gravis Ultrasound ----

void gus_poke(uint32_t address, uint8_t value) {
    gus_set_dram_address(address);
    pc_outb(gus_dram_port, value);
}

uint8_t gus_peek(uint32_t address) {
    gus_set_dram_address(address);
    return pc_inb(gus_dram_port);
}

void gus_delay() {
    for (int i = 0; i < 14; ++i) pc_inb(gus_dram_port);
}

int gus_detect() {
    const char* value = pc_getenv("ULTRASND");
    if (!value) return 0;
    // A value without a number names no card: nothing is probed.
    const int base = parse_gus_base(value);
    if (base < 0) return 0;
    frontend.settings.gus_base = base;
    gus_derive_ports();
    gus_poke(0, 0xAA);
    gus_poke(1, 0x55);
    const uint8_t first = gus_peek(0);
    const uint8_t second = gus_peek(1);
    return (first == 0xAA && second == 0x55) ? 1 : 0;
}

void gus_reset() {
    gus_write_byte(0x4C, 0);  // reset
    gus_delay();
    gus_write_byte(0x4C, 1);  // run
    gus_delay();
    gus_write_byte(0x4C, 7);  // run, output on, interrupts on
    gus_write_byte(0x0E, 0xC0 | (21 - 1));
}

void gus_upload_samples() {
    uint32_t address = GUS_TONE_SAMPLE;
    // Two periods of a square wave 256 bytes long.
    for (uint32_t i = 0; i < GUS_TONE_LENGTH; ++i) gus_poke(address++, (i & 128) ? 45 : 0);
    for (uint32_t i = 0; i < GUS_NOISE_LENGTH; ++i)
        gus_poke(address++, static_cast<uint8_t>(std::rand() & 0x3F));
}

void gus_stop_voice(int voice) {
    gus_select_voice(voice, 3);
    const uint8_t control = gus_read_byte(0x80);
    gus_write_byte(0x00, (control | 0x03) & ~0x20u);
    gus_delay();
}

void gus_start_voice(int voice, uint32_t start, uint32_t length, int mode) {
    gus_select_voice(voice, 2);
    const uint32_t first = (start >> 7) & 0x1FFF;
    const uint32_t last = ((start + length) >> 7) & 0x1FFF;
    gus_write_word(0x0A, first);
    gus_write_word(0x0B, 0);
    gus_write_word(0x02, first);
    gus_write_word(0x03, 0);
    gus_write_word(0x04, last);
    gus_write_word(0x05, 0);
    gus_write_byte(0x00, static_cast<uint32_t>(mode));
    pc_outb(gus_mix_port, 1);
    gus_write_byte(0x4C, 3);  // run, output on, interrupts off
}

void gus_set_pan(int voice, int position) {
    gus_select_voice(voice, 3);
    gus_write_byte(0x0C, static_cast<uint32_t>(position));
}

void gus_set_frequency(int voice, uint32_t value) {
    gus_select_voice(voice, 3);
    gus_write_word(0x01, value);
}

void gus_set_volume(int voice, uint32_t value) {
    gus_select_voice(voice, 3);
    gus_write_word(0x09, value);
}

// ---- OPL ----

void opl_write(int reg, int value) {
    pc_outb(OPL_ADDRESS_PORT, static_cast<uint8_t>(reg));
    pc_inb(OPL_ADDRESS_PORT);
    pc_outb(OPL_DATA_PORT, static_cast<uint8_t>(value));
    pc_inb(OPL_ADDRESS_PORT);
}

int opl_detect_init() {
    opl_write(0x01, 0x00);
    opl_write(0x04, 0x60);
    opl_write(0x04, 0x80);
    const int s1 = pc_inb(OPL_ADDRESS_PORT) & 0xE0;
    opl_write(0x02, 0xFF);
    opl_write(0x04, 0x21);
    for (int i = 0; i < 200; ++i) pc_inb(OPL_ADDRESS_PORT);
    const int s2 = pc_inb(OPL_ADDRESS_PORT) & 0xE0;
    opl_write(0x04, 0x60);
    opl_write(0x04, 0x80);
    if (s2 != 0xC0 || s1 != 0) return 0;

    frontend.settings.opl_present = 1;
    for (int r = 0x00; r <= 0xFE; ++r) opl_write(r, 0);
    opl_write(0x01, 0x20);  // waveform select enabled
    opl_write(0xBD, 0x28);  // rhythm mode, snare drum keyed on
    for (int c = 0; c < 3; ++c) {
        opl_write(0x20 + c, 0x01);
        opl_write(0x23 + c, 0x01);
        opl_write(0x40 + c, 0x18);
        opl_write(0x43 + c, 0x3F);
        opl_write(0x60 + c, 0xF0);
        opl_write(0x63 + c, 0xF0);
        opl_write(0x80 + c, 0x14);
        opl_write(0x83 + c, 0x13);
        opl_write(0xE0 + c, 0x02);
        opl_write(0xE3 + c, 0x00);
        opl_write(0xC0 + c, 0x0A);
        opl_write(0xB0 + c, 0x00);
    }
    opl_write(0x34, 0x21);
    opl_write(0x54, 0x3F);
    opl_write(0x74, 0x99);
    opl_write(0x94, 0x00);
    opl_write(0xF4, 0x00);
    opl_write(0xBD, 0x28);
    return 1;
}

void opl_set_frequency(int channel, uint32_t value) {
    value &= 0xFFFF;  // an F-number for block 0, at most 16 bits: the block never exceeds 6
    uint32_t block = 0;
    while (value >= 1024) {
        value >>= 1;
        ++block;
    }
    opl_write(0xA0 + channel, static_cast<int>(value & 0xFF));
    opl_write(0xB0 + channel, static_cast<int>(((value >> 8) & 3) | (block << 2) | 0x20));
}

void opl_set_level(int slot, int level) { opl_write(0x43 + slot, level); }

// ---- PC speaker ----

void speaker_tone(uint32_t frequency) {
    if (frequency == 0) {
        pc_outb(0x61, static_cast<uint8_t>(pc_inb(0x61) & 0xFC));
        return;
    }
    uint32_t divisor = 1193046u / frequency;
    if (divisor > 0xFFFF) divisor = 0xFFFF;  // below 19 Hz: the lowest tone the timer can give
    pc_outb(0x43, 0xB6);
    pc_outb(0x42, static_cast<uint8_t>(divisor & 0xFF));
    pc_outb(0x42, static_cast<uint8_t>(divisor >> 8));
    pc_outb(0x61, static_cast<uint8_t>(pc_inb(0x61) | 3));
}

// ---- Device control ----

void sound_init() {
    frontend.settings.gus_base = -1;
    frontend.settings.opl_present = -1;
    frontend.settings.sound_device = SOUND_SPEAKER_AY;
    if (opl_detect_init() == 1) frontend.settings.sound_device = SOUND_OPL;
    const int gus_found = gus_detect();
    if (gus_found) frontend.settings.sound_device = SOUND_GUS;
    // With an audio output on the host, the exact device is what is heard; the cards found are
    // still set up, so that choosing them in the menu works at once.
    if (pcm_stream_present()) frontend.settings.sound_device = SOUND_EXACT;
    if (!gus_found) return;
    gus_reset();
    gus_upload_samples();
    for (int v = 0; v < GUS_VOICES; ++v) gus_stop_voice(v);
    for (int v = 0; v < GUS_VOICES; ++v) {
        gus_set_volume(v, 0);
        gus_set_pan(v, gus_pan_positions[v]);
        gus_set_frequency(v, 0);
        if (v < 3)
            gus_start_voice(v, GUS_TONE_SAMPLE, GUS_TONE_LENGTH, 8);
        else
            gus_start_voice(v, GUS_NOISE_SAMPLE, GUS_NOISE_LENGTH, 8);
    }
}

namespace {

void opl_silence() {
    for (int slot = 0; slot < 3; ++slot) opl_set_level(slot, 255);
    opl_set_level(OPL_NOISE_SLOT, 255);
}

}  // namespace

void sound_silence(Spectrum& m) {
    switch (frontend.settings.sound_device) {
        case SOUND_GUS:
            for (int v = 0; v < GUS_VOICES; ++v) gus_set_volume(v, 0);
            break;
        case SOUND_OPL:
            opl_silence();
            break;
        case SOUND_SPEAKER_AY:
            speaker_tone(0);
            break;
        case SOUND_EXACT:
            exact_sound_silence(m.exact_sound);
            break;
        default:
            break;  // the beeper's speaker is switched off by the frame-end work
    }
}

void sound_shutdown() {
    switch (frontend.settings.sound_device) {
        case SOUND_GUS:
            for (int v = 0; v < GUS_VOICES; ++v) gus_stop_voice(v);
            break;
        case SOUND_OPL:
            opl_silence();
            break;
        case SOUND_SPEAKER_AY:
            speaker_tone(0);
            break;
        default:
            break;
    }
}
