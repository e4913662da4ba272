// The AY register file and its translation into the settings of each sound device.
#include <gtest/gtest.h>

#include "tests/sound/sound_test_support.h"

using namespace sound_test;

namespace {

// Reads a register of a Gravis Ultrasound voice back through the card's ports.
uint16_t gus_voice_register(int voice, int reg) {
    pc_outb(static_cast<uint16_t>(frontend.settings.gus_base + 0x102), static_cast<uint8_t>(voice));
    pc_outb(static_cast<uint16_t>(frontend.settings.gus_base + 0x103), static_cast<uint8_t>(0x80 + reg));
    return pc_inw(static_cast<uint16_t>(frontend.settings.gus_base + 0x104));
}

void set_ay(std::initializer_list<std::pair<int, uint8_t>> values) {
    for (auto [r, v] : values) spectrum.ay.regs[r] = v;
}

class AyTest : public SoundFixture {
   protected:
    void SetUp() override {
        SoundFixture::SetUp();
        sound_init();  // the default PC: Gravis Ultrasound at 0x220 and an OPL
        ASSERT_EQ(frontend.settings.sound_device, 2);
        ay_reset(spectrum);
    }
};

TEST(AyFrequency, QuotientsWrapToSixteenBitsAndPeriodZeroIsHandled) {
    struct Case {
        uint16_t (*f)(uint32_t);
        const char* name;
        uint32_t period;
        uint16_t expected;
    } cases[] = {
        {ay_gus_frequency, "gus", 0, 0},
        {ay_gus_frequency, "gus", 13, 4953},
        {ay_gus_frequency, "gus", 14, 65454},
        {ay_gus_frequency, "gus", 4095, 223},
        {ay_opl_frequency, "opl", 0, 1},
        {ay_opl_frequency, "opl", 35, 1483},
        {ay_opl_frequency, "opl", 36, 65157},
        {ay_opl_frequency, "opl", 1, 51918},
        {ay_speaker_frequency, "speaker", 0, 0},
        {ay_speaker_frequency, "speaker", 1, 34464},
        {ay_speaker_frequency, "speaker", 2, 50000},
        {ay_speaker_frequency, "speaker", 4095, 24},
    };
    for (const Case& c : cases) EXPECT_EQ(c.f(c.period), c.expected) << c.name << " period " << c.period;
}

TEST_F(AyTest, ResetClearsTheRegistersAndTurnsEverythingOff) {
    for (int r = 0; r < 16; ++r) spectrum.ay.regs[r] = 0xA5;
    spectrum.ay.selected = 9;
    ay_reset(spectrum);
    for (int r = 0; r < 16; ++r) EXPECT_EQ(spectrum.ay.regs[r], r == 7 ? 0xFF : 0) << r;
    EXPECT_EQ(spectrum.ay.selected, 0);
}

// After a reset every device is silent, and an update of the reset registers keeps it so.
TEST_F(AyTest, ResetSilencesEachDeviceAndTheNextUpdateKeepsItSilent) {
    for (int device : {2, 3, 4}) {
        SCOPED_TRACE(device);
        frontend.settings.sound_device = device;
        // Something playing first: all channels loud, every tone and noise on.
        set_ay({{0, 100}, {2, 200}, {4, 50}, {7, 0x00}, {8, 15}, {9, 15}, {10, 15}});
        if (device == 3) record_ports(0x388, 0x389);
        for (int i = 0; i < 3; ++i) ay_update(spectrum.ay);
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 0)
                ay_reset(spectrum);
            else
                ay_update(spectrum.ay);
            if (device == 2) {
                for (int v = 0; v < 6; ++v) EXPECT_EQ(gus_voice_register(v, 0x09), 0) << "voice " << v;
            } else if (device == 3) {
                for (int reg : {0x43, 0x44, 0x45, 0x54}) EXPECT_EQ(opl_regs[reg], 255) << std::hex << reg;
            } else {
                EXPECT_EQ(pc_inb(0x61) & 3, 0);
            }
        }
        pc_init(&host);
        sound_init();
    }
}

TEST_F(AyTest, GusVoicesFollowPeriodsLevelsAndMixer) {
    struct Case {
        const char* what;
        uint8_t r0, r1, r7, r8;
        uint16_t tone_frequency, noise_frequency, tone_volume, noise_volume;
    } cases[] = {
        {"tone and noise on, level 15", 100, 0, 0x00, 15, 9163, 9163, 0xFFF0, 0xFFF0},
        {"tone only, level 1", 100, 0, 0x08, 1, 9163, 0, 0xB550, 0},
        {"noise only", 100, 0, 0x01, 8, 9163, 9163, 0, 0xDAA0},
        {"high bits of R1 ignored", 0x23, 0xF1, 0x00, 15, 3149, 3149, 0xFFF0, 0xFFF0},
        {"period 0", 0, 0, 0x00, 15, 0, 0, 0xFFF0, 0xFFF0},
        {"period 13 wraps", 13, 0, 0x00, 15, 4953, 4953, 0xFFF0, 0xFFF0},
        {"envelope mode at level 15", 100, 0, 0x00, 0x1F, 9163, 9163, 0xFFF0, 0xFFF0},
        {"envelope mode at level 0", 100, 0, 0x00, 0x10, 9163, 9163, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ay_reset(spectrum);
        set_ay({{0, c.r0}, {1, c.r1}, {7, c.r7}, {8, c.r8}});
        ay_update(spectrum.ay);
        EXPECT_EQ(gus_voice_register(0, 0x01), c.tone_frequency);
        EXPECT_EQ(gus_voice_register(3, 0x01), c.noise_frequency);
        EXPECT_EQ(gus_voice_register(0, 0x09), c.tone_volume);
        EXPECT_EQ(gus_voice_register(3, 0x09), c.noise_volume);
        // Channels B and C are silent (their tones and noises are off in R7 or their level is 0).
        for (int v : {1, 2, 4, 5}) EXPECT_EQ(gus_voice_register(v, 0x09), 0) << "voice " << v;
    }
}

TEST_F(AyTest, OplNoiseTakesTheLastChannelsWrites) {
    struct Case {
        const char* what;
        uint8_t r7;
        uint8_t noise_low, noise_high, noise_level;
    } cases[] = {
        // Only A's tone and noise on: the noise plays A's level, but at frequency 1, because the
        // write made for C (noise off) comes last.
        {"R7 = 0x36", 0x36, 0x01, 0x20, 18},
        // C's noise on: C's frequency stays. 2345678 / 400 = 5864: block 3, F-number 733.
        {"C's noise on", 0x1E, 0xDD, 0x2E, 44},
        {"A's and B's noise on", 0x26, 0x01, 0x20, 2},
        {"no noise", 0x3F, 0x01, 0x20, 255},
    };
    frontend.settings.sound_device = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record_ports(0x388, 0x389);
        set_ay({{0, 100}, {1, 0}, {2, 200}, {3, 0}, {4, 0x90}, {5, 1}, {7, c.r7}, {8, 9}, {9, 14}, {10, 4}});
        ay_update(spectrum.ay);
        EXPECT_EQ(opl_regs[0xA7], c.noise_low);
        EXPECT_EQ(opl_regs[0xB7], c.noise_high);
        EXPECT_EQ(opl_regs[0x54], c.noise_level);
        EXPECT_EQ(opl_regs[0x43], (c.r7 & 1) ? 255 : 18);
    }
}

TEST_F(AyTest, OplLevelsOfEnvelopeModeUseTheLowBitsOnly) {
    struct Case {
        uint8_t r8;
        uint8_t level;
    } cases[] = {{0x1F, 0}, {0x10, 255}, {0x0F, 0}, {0x01, 63}, {0xF4, 44}};
    frontend.settings.sound_device = 3;
    record_ports(0x388, 0x389);
    for (const Case& c : cases) {
        set_ay({{0, 100}, {7, 0x3E}, {8, c.r8}});
        ay_update(spectrum.ay);
        EXPECT_EQ(opl_regs[0x43], c.level) << "R8 = " << int{c.r8};
    }
}

// With only channel A on, A sounds in one update of three; envelope mode without level bits
// still counts as sounding on the speaker, and noise bits make no difference there.
TEST_F(AyTest, SpeakerPlaysTheChannelsInTurn) {
    struct Case {
        const char* what;
        uint8_t r7, r8, r9, r10;
        bool sounds[6];
    } cases[] = {
        {"only A", 0x3E, 15, 0, 0, {true, false, false, true, false, false}},
        {"A and C", 0x3A, 15, 0, 3, {true, false, true, true, false, true}},
        {"A by envelope mode", 0x3E, 0x10, 0, 0, {true, false, false, true, false, false}},
        {"tone off, noise on", 0x07, 15, 15, 15, {false, false, false, false, false, false}},
        {"all three", 0x38, 1, 2, 3, {true, true, true, true, true, true}},
    };
    frontend.settings.sound_device = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spectrum.ay.speaker_channel = 0;
        set_ay({{0, 100}, {2, 100}, {4, 100}, {7, c.r7}, {8, c.r8}, {9, c.r9}, {10, c.r10}});
        for (bool expected : c.sounds) {
            ay_update(spectrum.ay);
            EXPECT_EQ((pc_inb(0x61) & 3) == 3, expected);
        }
    }
}

// The frequency programmed for a sounding channel: 100000 / period Hz through the timer's
// 1193046 / frequency divisor.
TEST_F(AyTest, SpeakerTimerGetsTheChannelsDivisor) {
    frontend.settings.sound_device = 4;
    spectrum.ay.speaker_channel = 1;
    set_ay({{2, 0xE8}, {3, 0x03}, {7, 0x3D}, {9, 8}});  // B: period 1000, 100 Hz
    record_ports(0x42, 0x43);
    ay_update(spectrum.ay);
    const auto timer = writes_to(0x42);
    ASSERT_EQ(timer.size(), 2u);
    EXPECT_EQ(timer[0].value | (timer[1].value << 8), 11930);
}

}  // namespace
