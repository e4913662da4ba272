// Finding and programming the sound hardware: detection, the port sequences of the operations,
// and the card models answering them.
#include <gtest/gtest.h>

#include <set>

#include "tests/sound/sound_test_support.h"

using namespace sound_test;

namespace {

class SoundDevices : public SoundFixture {};

uint16_t gus_register(uint16_t base, int voice, int reg) {
    pc_outb(static_cast<uint16_t>(base + 0x102), static_cast<uint8_t>(voice));
    pc_outb(static_cast<uint16_t>(base + 0x103), static_cast<uint8_t>(reg));
    return pc_inw(static_cast<uint16_t>(base + 0x104));
}

void gus_write(uint16_t base, int voice, int reg, uint16_t value) {
    pc_outb(static_cast<uint16_t>(base + 0x102), static_cast<uint8_t>(voice));
    pc_outb(static_cast<uint16_t>(base + 0x103), static_cast<uint8_t>(reg));
    pc_outw(static_cast<uint16_t>(base + 0x104), value);
}

TEST_F(SoundDevices, StartUpPicksTheBestDeviceFound) {
    struct Case {
        const char* ultrasnd;  // nullptr: not set
        bool opl;
        int device, base, opl_present;
    } cases[] = {
        {nullptr, true, 2, 0x220, 1},
        {"", true, 3, -1, 1},
        {"240,5,5,7,7", true, 2, 0x240, 1},
        {"0x260,1,1,5,5", true, 2, 0x260, 1},
        {"no card here", true, 3, -1, 1},
        {"FFFFF", true, 3, -1, 1},
        {"", false, 4, -1, -1},
        {nullptr, false, 2, 0x220, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ultrasnd ? c.ultrasnd : "(unset)");
        SCOPED_TRACE(c.opl ? "with OPL" : "without OPL");
        Ultrasnd env(c.ultrasnd);
        pc_init(&host);
        if (!c.opl) pc_unregister_ports(0x388, 0x389);
        sound_init();
        EXPECT_EQ(frontend.settings.sound_device, c.device);
        EXPECT_EQ(frontend.settings.gus_base, c.base);
        EXPECT_EQ(frontend.settings.opl_present, c.opl_present);
        EXPECT_EQ(sound_device_available(2), c.base != -1 ? 1 : 0);
        EXPECT_EQ(sound_device_available(3), c.opl ? 1 : 0);
        for (int code : {4, 5, 6}) EXPECT_EQ(sound_device_available(code), 1);
        for (int code : {0, 1, 7}) EXPECT_EQ(sound_device_available(code), 0);
        if (c.device == 2) {
            // The card holds the tone sample and its voices are set up, panned A left, B right,
            // C centre, and running (looping) at volume 0.
            EXPECT_EQ(gus_peek(127), 0);
            EXPECT_EQ(gus_peek(128), 45);
            EXPECT_EQ(gus_peek(511), 45);
            const int pans[6] = {0, 15, 7, 0, 15, 7};
            for (int v = 0; v < 6; ++v) {
                EXPECT_EQ(gus_register(static_cast<uint16_t>(c.base), v, 0x8C) >> 8, pans[v]) << v;
                EXPECT_EQ(gus_register(static_cast<uint16_t>(c.base), v, 0x80) >> 8, 0x08) << v;
                EXPECT_EQ(gus_register(static_cast<uint16_t>(c.base), v, 0x89), 0) << v;
            }
        }
    }
}

// ULTRASND names a base where no card answers: the memory test fails, the card is not set up,
// the OPL stays the device, but the menu still offers the card.
TEST_F(SoundDevices, CardThatFailsItsMemoryTestCanStillBeChosen) {
    Ultrasnd env("300,1,1,5,5");  // the card itself stays at 0x220, where pc_init found it
    sound_init();
    EXPECT_EQ(frontend.settings.gus_base, 0x300);
    EXPECT_EQ(frontend.settings.sound_device, 3);
    EXPECT_EQ(sound_device_available(2), 1);
}

TEST_F(SoundDevices, GusPortsFollowTheBase) {
    Ultrasnd env("240,5,5,7,7");
    pc_init(&host);
    sound_init();
    ASSERT_EQ(frontend.settings.gus_base, 0x240);
    record_ports(0x240, 0x240);
    record_ports(0x342, 0x347);
    gus_set_frequency(1, 0x1234);
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {{0x342, 1},    {0x342, 1},    {0x342, 1},
                                                                {0x343, 0x01}, {0x344, 0x34}, {0x345, 0x12}};
    ASSERT_EQ(accesses.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(accesses[i].write);
        EXPECT_EQ(accesses[i].port, expected[i].first) << i;
        EXPECT_EQ(accesses[i].value, expected[i].second) << i;
    }
    // A byte of sample memory: its address in register 0x43 (bits 0-15) and 0x44 (bits 16-23).
    accesses.clear();
    gus_poke(0x12345, 0x77);
    const std::vector<std::pair<uint16_t, uint8_t>> poke = {{0x343, 0x43}, {0x344, 0x45}, {0x345, 0x23},
                                                            {0x343, 0x44}, {0x345, 0x01}, {0x347, 0x77}};
    ASSERT_EQ(accesses.size(), poke.size());
    for (size_t i = 0; i < poke.size(); ++i) {
        EXPECT_EQ(accesses[i].port, poke[i].first) << i;
        EXPECT_EQ(accesses[i].value, poke[i].second) << i;
    }
    gus_start_voice(2, 512, 16384, 8);
    std::set<uint16_t> touched;
    for (const Access& a : accesses) touched.insert(a.port);
    EXPECT_EQ(touched, (std::set<uint16_t>{0x240, 0x342, 0x343, 0x344, 0x345, 0x347}));
}

TEST_F(SoundDevices, OplFrequencyIsScaledIntoItsTenBits) {
    struct Case {
        uint32_t value;
        uint8_t a0, b0;  // F-number low bits; F-number high bits, block, key on
    } cases[] = {
        {1024, 0x00, 0x26},   // F-number 512, block 1
        {1023, 0xFF, 0x23},   // F-number 1023, block 0
        {51918, 0x2B, 0x3B},  // period 1: F-number 811, block 6
        {65535, 0xFF, 0x3B},  // the largest value: block 6, F-number 1023
        {1, 0x01, 0x20},      // period 0's value
    };
    record_ports(0x388, 0x389);
    for (const Case& c : cases) {
        opl_set_frequency(0, c.value);
        EXPECT_EQ(opl_regs[0xA0], c.a0) << c.value;
        EXPECT_EQ(opl_regs[0xB0], c.b0) << c.value;
    }
}

TEST_F(SoundDevices, SpeakerToneProgramsTheTimerDivisor) {
    struct Case {
        uint32_t frequency;
        uint32_t divisor;
    } cases[] = {
        {440, 0x0A97},  // 2711
        {34464, 34},    // period 1 on the AY
        {19, 62791},    // the lowest tone the timer can give
        {10, 0xFFFF},   // lower still: held at the lowest tone rather than wrapping
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        accesses.clear();
        recorded_61 = 0x0C;
        record_ports(0x42, 0x43);
        record_ports(0x61, 0x61);
        speaker_tone(c.frequency);
        const auto control = writes_to(0x43);
        const auto counter = writes_to(0x42);
        const auto gate = writes_to(0x61);
        ASSERT_EQ(control.size(), 1u);
        EXPECT_EQ(control[0].value, 0xB6);
        ASSERT_EQ(counter.size(), 2u);
        EXPECT_EQ(counter[0].value | (counter[1].value << 8), c.divisor);
        ASSERT_EQ(gate.size(), 1u);
        EXPECT_EQ(gate[0].value, 0x0F);
        speaker_tone(0);
        EXPECT_EQ(recorded_61, 0x0C);
        EXPECT_EQ(writes_to(0x42).size(), 2u);  // off touches only the gate
    }
}

TEST_F(SoundDevices, SilenceTouchesOnlyTheDeviceInUse) {
    sound_init();
    struct Case {
        int device;
        bool touches;
    } cases[] = {{2, true}, {3, true}, {4, true}, {5, false}, {6, false}};
    for (const Case& c : cases) {
        accesses.clear();
        record_ports(0x42, 0x43);
        record_ports(0x61, 0x61);
        record_ports(0x388, 0x389);
        record_ports(0x220, 0x220);
        record_ports(0x322, 0x327);
        frontend.settings.sound_device = c.device;
        sound_silence(spectrum);
        EXPECT_EQ(!accesses.empty(), c.touches) << "device " << c.device;
    }
}

TEST_F(SoundDevices, ShutdownStopsTheCardsVoices) {
    sound_init();
    ASSERT_EQ(frontend.settings.sound_device, 2);
    gus_set_volume(0, 0xFFF0);
    sound_shutdown();
    for (int v = 0; v < 6; ++v) {
        const int control = gus_register(0x220, v, 0x80) >> 8;
        EXPECT_EQ(control & 0x03, 0x03) << v;
        EXPECT_EQ(control & 0x20, 0) << v;
    }
}

// The OPL's timers as its detection uses them: each status read takes a microsecond of the chip's
// time, timer 1 counts in 80 us steps and timer 2 in 320 us steps from their registers to 256.
TEST_F(SoundDevices, OplTimersExpireAsOnTheChip) {
    struct Case {
        const char* what;
        uint8_t count_reg, count, control;
        int reads;
        int64_t clock_ns;  // PC clock time passing as well
        uint8_t status;    // AND 0xE0
    } cases[] = {
        {"timer 1 still running", 0x02, 0xFF, 0x21, 60, 0, 0x00},
        {"timer 1 expired", 0x02, 0xFF, 0x21, 200, 0, 0xC0},
        {"timer 1 masked", 0x02, 0xFF, 0x41, 200, 0, 0x00},
        {"timer 1 not started", 0x02, 0xFF, 0x20, 200, 0, 0x00},
        {"timer 1, two steps", 0x02, 0xFE, 0x21, 120, 0, 0x00},
        {"timer 1, two steps, expired", 0x02, 0xFE, 0x21, 200, 0, 0xC0},
        {"timer 2 still running", 0x03, 0xFF, 0x42, 200, 0, 0x00},
        {"timer 2 expired", 0x03, 0xFF, 0x42, 400, 0, 0xA0},
        {"timer 1 long count, clock passes", 0x02, 0x00, 0x21, 0, 25'000'000, 0xC0},
        {"timer 1 long count, clock short", 0x02, 0x00, 0x21, 0, 15'000'000, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_init(&host);
        opl_write(0x04, 0x60);
        opl_write(0x04, 0x80);
        EXPECT_EQ(pc_inb(0x388) & 0xE0, 0);
        opl_write(c.count_reg, c.count);
        opl_write(0x04, c.control);
        for (int i = 0; i < c.reads; ++i) pc_inb(0x388);
        pc_clock_advance(c.clock_ns);
        EXPECT_EQ(pc_inb(0x388) & 0xE0, c.status);
        opl_write(0x04, 0x80);  // clears the flags
        EXPECT_EQ(pc_inb(0x388) & 0xE0, 0);
    }
}

TEST_F(SoundDevices, OplDetectionFindsTheChipOnlyWhereItIs) {
    EXPECT_EQ(opl_detect_init(), 1);
    EXPECT_EQ(frontend.settings.opl_present, 1);
    pc_init(&host);
    frontend.settings.opl_present = -1;
    pc_unregister_ports(0x388, 0x389);  // nothing answers: the status reads 0xFF
    EXPECT_EQ(opl_detect_init(), 0);
    EXPECT_EQ(frontend.settings.opl_present, -1);
}

// The card's data ports: a word register changes only when its high byte is written; a byte
// register takes the high-byte port's value alone.
TEST_F(SoundDevices, GusWordRegistersCommitOnTheHighByte) {
    const uint16_t b = 0x220;
    gus_write(b, 3, 0x01, 0x1111);
    pc_outb(b + 0x103, 0x01);
    pc_outb(b + 0x104, 0x22);
    EXPECT_EQ(gus_register(b, 3, 0x81), 0x1111);
    pc_outb(b + 0x103, 0x01);
    pc_outb(b + 0x105, 0x33);
    EXPECT_EQ(gus_register(b, 3, 0x81), 0x3322);
    pc_outb(b + 0x103, 0x0C);
    pc_outb(b + 0x104, 0x0F);  // no effect on a byte register
    pc_outb(b + 0x105, 0x05);
    EXPECT_EQ(gus_register(b, 3, 0x8C), 0x0500);
    // Sample memory beyond the first 64 KB, through register 0x44.
    ASSERT_EQ(gus_detect(), 1);  // derives the ports of the card at 0x220
    gus_poke(0x00005, 0x11);
    gus_poke(0x10005, 0x22);
    gus_poke(0xF0005, 0x33);
    EXPECT_EQ(gus_peek(0x00005), 0x11);
    EXPECT_EQ(gus_peek(0x10005), 0x22);
    EXPECT_EQ(gus_peek(0xF0005), 0x33);
}

// A voice without the loop bit plays to its end and stops there; a looping one goes round.
TEST_F(SoundDevices, GusVoiceStopsAtItsEndUnlessLooping) {
    sound_init();
    ASSERT_EQ(frontend.settings.sound_device, 2);
    struct Case {
        int mode;
        bool stopped;
    } cases[] = {{0x00, true}, {0x08, false}};
    for (const Case& c : cases) {
        gus_start_voice(0, 0, 512, c.mode);
        gus_set_frequency(0, 40 * 1024);  // 40 addresses per card sample: past 512 at once
        pc_clock_advance(1'000'000);
        const int control = gus_register(0x220, 0, 0x80) >> 8;
        EXPECT_EQ((control & 1) != 0, c.stopped) << "mode " << c.mode;
        const uint32_t address = (gus_register(0x220, 0, 0x8A) & 0x1FFF) << 7;
        EXPECT_LE(address, 512u);
    }
}

}  // namespace
