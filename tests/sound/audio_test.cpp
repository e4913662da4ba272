// What the listener hears: the pitches, pans and levels the devices render, the beeper's pulses
// at their place in time, and silence when nothing plays.
#include <gtest/gtest.h>

#include "pc/timer_speaker.h"
#include "tests/sound/sound_test_support.h"

using namespace sound_test;

namespace {

constexpr int64_t FRAME_NS = 20'000'000;
constexpr size_t FRAME_SAMPLES = 960;  // 20 ms at 48000 Hz

class Audio : public SoundFixture {
   protected:
    void SetUp() override {
        SoundFixture::SetUp();
        sound_init();  // the default PC: Gravis Ultrasound and OPL both set up
        ASSERT_EQ(frontend.settings.sound_device, 2);
        ASSERT_EQ(frontend.settings.opl_present, 1);
    }
    void play_channel(int device, int channel, uint32_t period) {
        sound_silence(spectrum);
        frontend.settings.sound_device = device;
        ay_reset(spectrum);
        spectrum.ay.regs[2 * channel] = static_cast<uint8_t>(period & 0xFF);
        spectrum.ay.regs[2 * channel + 1] = static_cast<uint8_t>(period >> 8);
        spectrum.ay.regs[7] = static_cast<uint8_t>(0x3F & ~(1 << channel));  // that channel's tone only
        spectrum.ay.regs[8 + channel] = 15;
        spectrum.ay.speaker_channel = 0;
        host.played.clear();
    }
};

TEST_F(Audio, AChannelsPitchOnEachDevice) {
    struct Case {
        int device;
        uint32_t period;
        double hz_times_period;
    } cases[] = {
        {2, 100, 102772},  {2, 400, 102772}, {2, 1500, 102772}, {3, 100, 111215}, {3, 400, 111215},
        {3, 1500, 111215}, {4, 37, 100000},  {4, 100, 100000},  {4, 400, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("device " + std::to_string(c.device) + ", period " + std::to_string(c.period));
        play_channel(c.device, 0, c.period);
        run_frames(24, FRAME_NS);
        const double expected = c.hz_times_period / c.period;
        std::vector<double> x;
        if (c.device == 4) {
            // One frame in three plays channel A; measure within one of them.
            x = host.channel(0, 9 * FRAME_SAMPLES + 10, FRAME_SAMPLES - 20);
        } else {
            x = host.channel(0, 2 * FRAME_SAMPLES);
        }
        ASSERT_GT(rms(x), 100.0);
        EXPECT_NEAR(fundamental_hz(x, expected), expected, expected * 0.01);
    }
}

// On the PC speaker a single channel sounds in one frame of every three.
TEST_F(Audio, SpeakerGivesEachChannelOneFrameInThree) {
    play_channel(4, 0, 100);
    run_frames(12, FRAME_NS);
    for (int frame = 3; frame < 12; ++frame) {
        const double level = rms_of_changes(host.channel(0, frame * FRAME_SAMPLES + 40, FRAME_SAMPLES - 80));
        if (frame % 3 == 0)
            EXPECT_GT(level, 300.0) << frame;
        else
            EXPECT_LT(level, 30.0) << frame;
    }
}

TEST_F(Audio, GusChannelsArePannedLeftRightAndCentre) {
    struct Case {
        int channel;
        double right_over_left_min, right_over_left_max;
    } cases[] = {{0, 0.0, 0.001}, {1, 1000.0, 1e300}, {2, 0.85, 1.15}};
    for (const Case& c : cases) {
        play_channel(2, c.channel, 200);
        run_frames(10, FRAME_NS);
        const double left = rms_of_changes(host.channel(0, FRAME_SAMPLES));
        const double right = rms_of_changes(host.channel(1, FRAME_SAMPLES));
        ASSERT_GT(left + right, 100.0) << c.channel;
        const double ratio = left > 0 ? right / left : 1e300;
        EXPECT_GE(ratio, c.right_over_left_min) << "channel " << c.channel;
        EXPECT_LE(ratio, c.right_over_left_max) << "channel " << c.channel;
    }
}

// The card's volume is logarithmic: the exponent steps in 6 dB, the mantissa linearly between.
TEST_F(Audio, GusVolumeIsLogarithmic) {
    struct Case {
        uint16_t volume;
        double relative;  // to full scale, 0xFFF0
    } cases[] = {
        {0xFFF0, 1.0}, {0xEFF0, 0.5}, {0xF7F0, 383.0 / 511.0}, {0xB550, 341.0 / 511.0 / 16}, {0x0000, 0.0}};
    double full = 0;
    for (const Case& c : cases) {
        host.played.clear();
        gus_set_frequency(0, 9163);
        gus_set_volume(0, c.volume);
        pc_clock_advance(400'000'000);
        const double level = rms(host.channel(0, 9600));  // once the change of DC offset has settled
        if (c.volume == 0xFFF0) full = level;
        ASSERT_GT(full, 0);
        EXPECT_NEAR(level / full, c.relative, 0.01 * c.relative + 1e-9) << std::hex << c.volume;
    }
}

// Sound stops completely once the device is muted, and the host gets exactly as many samples as
// time has passed, however the time is cut up.
TEST_F(Audio, SilenceAfterMutingAndSampleCountInStepWithTheClock) {
    for (int device : {2, 3, 4}) {
        SCOPED_TRACE(device);
        play_channel(device, 0, 150);
        run_frames(10, FRAME_NS);
        ASSERT_GT(rms(host.channel(0)), 100.0);
        sound_silence(spectrum);
        host.played.clear();
        const int64_t start = pc_clock_ns();
        for (int i = 0; i < 70; ++i) pc_clock_advance(14'285'714);
        const int64_t end = pc_clock_ns();
        const auto at = [](int64_t t) {
            return t / 1'000'000'000 * 48000 + t % 1'000'000'000 * 48000 / 1'000'000'000;
        };
        EXPECT_EQ(static_cast<int64_t>(host.frames()), at(end) - at(start));
        const auto tail = host.channel(0, host.frames() / 2);
        const auto tail_right = host.channel(1, host.frames() / 2);
        EXPECT_EQ(rms(tail), 0.0);
        EXPECT_EQ(rms(tail_right), 0.0);
    }
}

// Nothing set up to play: the cards sit at volume 0 and the speaker is off.
TEST_F(Audio, NothingPlayingIsExactSilence) {
    host.played.clear();
    for (int i = 0; i < 50; ++i) pc_clock_advance(FRAME_NS);
    EXPECT_EQ(host.frames(), 48000u);
    for (int16_t s : host.played) ASSERT_EQ(s, 0);
}

// The beeper's writes of one frame, made at one instant of the clock, are spread evenly over the
// time to the next frame's writes (as frames come at a steady pace, the time since the previous
// frame's), however the clock gets there; after a pause the last such time is used. A 0xFF puts
// the cone out for its scanline even when the timer has played a tone before.
TEST_F(Audio, BeeperPulsesLandAtTheirPlaceInTheFrame) {
    struct Case {
        const char* what;
        int64_t frame_ns;    // time between the frames
        int64_t pause_ns;    // extra time before the frame that is measured
        bool split_advance;  // the clock gets to the next frame in two steps, as at a retrace
        bool tone_before;
        int64_t spread_ns;
    } cases[] = {
        {"20 ms frames", 20'000'000, 0, false, false, 20'000'000},
        {"14.3 ms frames", 14'285'714, 0, false, false, 14'285'714},
        {"frames reached in two steps", 19'870'000, 0, true, false, 19'870'000},
        {"after a pause", 20'000'000, 80'000'000, false, false, 20'000'000},
        {"after a timer tone", 20'000'000, 0, false, true, 20'000'000},
    };
    const int lines = 312;
    const int pulse_lines[] = {10, 100, 101, 250};  // 100 and 101 make one pulse of two lines
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_init(&host);
        sound_init();
        if (c.tone_before) {
            frontend.settings.sound_device = 4;
            speaker_tone(440);
            pc_clock_advance(FRAME_NS);
            speaker_tone(0);
            pc_clock_advance(FRAME_NS);
        }
        frontend.settings.sound_device = 5;
        int64_t start = 0;
        for (int frame = 0; frame < 4; ++frame) {
            if (frame == 3) {
                pc_clock_advance(c.pause_ns);
                host.played.clear();
                start = pc_clock_ns();
            }
            const int64_t frame_start = pc_clock_ns();
            for (int n = 0; n < lines; ++n) {
                bool on = false;
                for (int p : pulse_lines) on = on || p == n;
                pc_outb(0x61, on ? 0xFF : 0x00);
            }
            pc_outb(0x61, 0x00);  // frame end
            if (c.split_advance) pc_clock_advance(65'000);
            pc_clock_advance_to(frame_start + c.frame_ns);
        }
        const auto x = host.channel(0);
        // Rising edges of the pulses, in samples from the first sample rendered for the frame.
        std::vector<double> edges;
        for (size_t i = 1; i < x.size(); ++i)
            if (x[i] > 1500 && x[i - 1] <= 1500) edges.push_back(static_cast<double>(i));
        const double slot = static_cast<double>(c.spread_ns) / (lines + 1) * 48000 / 1e9;
        const double offset = static_cast<double>(start % 1'000'000'000) * 48000 / 1e9;
        const double first_sample = std::floor(offset);
        ASSERT_EQ(edges.size(), 3u);
        const int starts[] = {10, 100, 250};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(edges[k], offset - first_sample + starts[k] * slot, 1.5) << k;
        // Each pulse is as long as its lines: the cone is out for one slot (two for 100-101).
        for (int k = 0; k < 3; ++k) {
            const auto i = static_cast<size_t>(edges[k]);
            size_t width = 0;
            while (i + width < x.size() && x[i + width] > 1500) ++width;
            const double lines_long = k == 1 ? 2 : 1;
            EXPECT_NEAR(static_cast<double>(width), lines_long * slot, 1.5) << k;
        }
    }
}

// Frames whose writes all leave the speaker off set the pace all the same: after silent frames
// 14.3 ms apart, a pulse in the middle of the next frame comes half of 14.3 ms into it.
TEST_F(Audio, SilentFramesSetThePace) {
    pc_init(&host);
    sound_init();
    frontend.settings.sound_device = 5;
    const int lines = 312;
    const int64_t frame_ns = 14'285'714;
    auto frame = [&](int pulse_line) {
        for (int n = 0; n < lines; ++n) pc_outb(0x61, n == pulse_line ? 0xFF : 0x00);
        pc_outb(0x61, 0x00);  // frame end
        pc_clock_advance(frame_ns);
    };
    for (int k = 0; k < 3; ++k) frame(-1);
    host.played.clear();
    const int64_t start = pc_clock_ns();
    frame(156);
    frame(-1);
    const auto x = host.channel(0);
    std::vector<size_t> edges;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i] > 1500 && x[i - 1] <= 1500) edges.push_back(i);
    ASSERT_EQ(edges.size(), 1u);
    const double slot = static_cast<double>(frame_ns) / (lines + 1) * 48000 / 1e9;
    const double offset = static_cast<double>(start % 1'000'000'000) * 48000 / 1e9;
    EXPECT_NEAR(static_cast<double>(edges[0]), offset - std::floor(offset) + 156 * slot, 1.5);
}

}  // namespace
