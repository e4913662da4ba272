// The exact device driven directly, frame by frame, with the PC's clock moving on at the
// Spectrum's own pace: frame boundaries, the beeper's and the tape EAR's T-state resolution, the
// bounded event buffer, the device in the sound menu's order and at start-up.
#include "sound/exact_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pc/clock.h"
#include "pc/pc.h"
#include "pc/pcm_stream.h"
#include "sound/devices.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/test_host.h"

namespace {

constexpr int32_t FRAME = 70908;  // the 128K's
constexpr double FRAME_NS = 1e9 * FRAME / EXACT_CPU_HZ_128K;
constexpr double SAMPLES_PER_FRAME = 48000.0 * FRAME / EXACT_CPU_HZ_128K;

class ExactSoundTest : public FreshMachineTest {
   protected:
    void SetUp() override {
        host.keep_audio = true;
        host.played.clear();
        frames = 0;
        FreshMachineTest::SetUp();
        exact_sound_reset(spectrum, EXACT_CPU_HZ_128K, 1);
    }
    void TearDown() override {
        frontend.settings.stereo = EXACT_STEREO_ABC;
        FreshMachineTest::TearDown();
    }
    // Ends a frame and lets the PC play for its length.
    void end_frame() {
        exact_sound_frame_end(spectrum, FRAME);
        ++frames;
        pc_clock_advance_to(static_cast<int64_t>(std::llround(frames * FRAME_NS)));
    }
    void ay(std::initializer_list<std::pair<int, int>> writes) {
        for (auto [r, v] : writes) exact_sound_ay_write(spectrum, 0, r, static_cast<uint8_t>(v));
    }
    // A 1 kHz square in emulated time through one of the level calls for 200 frames; one second
    // of the left output from 2 s on.
    std::vector<double> square_khz(void (*level)(int32_t, int)) {
        const double half_period = EXACT_CPU_HZ_128K / 2000.0;
        int64_t edge = 0;
        double next = 0;
        for (int f = 0; f < 200; ++f) {
            for (; next < static_cast<double>((frames + 1) * FRAME); next += half_period)
                level(static_cast<int32_t>(next - static_cast<double>(frames * FRAME)), (edge++ & 1) ? 0 : 1);
            end_frame();
        }
        return host.channel(0, 2 * 48000, 48000);
    }
    int64_t frames = 0;
};

double rms(const std::vector<double>& x) {
    double s = 0;
    for (double v : x) s += v * v;
    return x.empty() ? 0 : std::sqrt(s / static_cast<double>(x.size()));
}

double crossing_frequency(const std::vector<double>& x) {
    std::vector<double> at;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
            at.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    return at.size() < 3 ? 0 : static_cast<double>(at.size() - 1) * 48000.0 / (at.back() - at.front());
}

// A level held over many frames gives a constant stream: nothing happens at the frame boundaries,
// so once the DC blocker has settled the output is silent.
TEST_F(ExactSoundTest, HeldLevelGivesNothingAtFrameBoundaries) {
    ay({{7, 0x3F}, {8, 15}, {9, 12}, {10, 9}});
    exact_sound_beeper(spectrum, 0, 1);
    for (int f = 0; f < 250; ++f) end_frame();
    const std::vector<double> tail = host.channel(0, 4 * 48000);
    ASSERT_GT(tail.size(), 20000u);
    double peak = 0;
    for (double v : tail) peak = std::fmax(peak, std::fabs(v));
    EXPECT_LE(peak, 2.0);
}

// A held tone: its high-frequency energy, folded by the position within the frame, is the same
// at every position (a click at the boundary would stand out in one bin).
TEST_F(ExactSoundTest, HeldToneHasNoBurstAtTheFrameBoundary) {
    ay({{0, 28}, {1, 0}, {7, 0x3E}, {8, 15}});
    for (int f = 0; f < 300; ++f) end_frame();
    const std::vector<double> x = host.channel(0, 3 * 48000);
    constexpr int BINS = 10;
    double energy[BINS] = {};
    for (size_t i = 2; i < x.size(); ++i) {
        const double d = x[i] - 2 * x[i - 1] + x[i - 2];
        const double phase = std::fmod(static_cast<double>(i), SAMPLES_PER_FRAME) / SAMPLES_PER_FRAME;
        energy[static_cast<int>(phase * BINS) % BINS] += d * d;
    }
    double mean = 0, top = 0;
    for (double e : energy) {
        mean += e / BINS;
        top = std::fmax(top, e);
    }
    EXPECT_GT(mean, 0);
    EXPECT_LT(top / mean, 1.05);
}

// Tones above the audible band, full volume: nothing of them folds back below 20 kHz, so they
// play as all but silence next to a tone in the band.
TEST_F(ExactSoundTest, TonesAboveTheBandDoNotFoldBack) {
    auto tone_rms = [&](int period) {
        ay({{0, period}, {1, 0}, {7, 0x3E}, {8, 15}});
        for (int f = 0; f < 150; ++f) end_frame();
        const double level = rms(host.channel(0, 2 * 48000, 48000));
        TearDown();
        SetUp();
        return level;
    };
    const double heard = tone_rms(100);
    ASSERT_GT(heard, 1000);
    struct Case {
        int period;
        const char* name;
    } cases[] = {{4, "27.7 kHz"}, {3, "36.9 kHz"}, {2, "55.4 kHz"}, {1, "110.8 kHz"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(tone_rms(c.period), heard * 0.0001);
    }
}

// The strongest line of x within 30 Hz of `hz` (Hann-windowed), as an amplitude.
double line_near(const std::vector<double>& x, double hz) {
    const double pi = std::acos(-1.0);
    double best = 0;
    for (double f = hz - 30; f <= hz + 30; f += 2) {
        double re = 0, im = 0;
        for (size_t n = 0; n < x.size(); ++n) {
            const double w =
                0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(n) / static_cast<double>(x.size()));
            re += x[n] * w * std::cos(2 * pi * f * static_cast<double>(n) / 48000);
            im += x[n] * w * std::sin(2 * pi * f * static_cast<double>(n) / 48000);
        }
        best = std::fmax(best, std::hypot(re, im));
    }
    return best;
}

// A square of 18.5 kHz (period 6): its harmonics at 55.4, 92.4 and 129.3 kHz would fold back to
// 7.4, 3.6 and 14.7 kHz; they are at least 60 dB below the tone.
TEST_F(ExactSoundTest, HarmonicsAboveTheBandDoNotFoldBack) {
    ay({{0, 6}, {1, 0}, {7, 0x3E}, {8, 15}});
    for (int f = 0; f < 150; ++f) end_frame();
    const std::vector<double> x = host.channel(0, 2 * 48000, 24000);
    const double tone = 1773450.0 / 96;
    const double heard = line_near(x, tone);
    ASSERT_GT(heard, 1e6);
    for (double alias : {3 * tone - 48000, 96000 - 5 * tone, 144000 - 7 * tone}) {
        SCOPED_TRACE(alias);
        EXPECT_LT(line_near(x, alias), heard * 1e-3);
    }
}

// The tape's EAR edges, at their T-states: a 1 kHz square in emulated time plays at 1 kHz, more
// quietly than the beeper.
TEST_F(ExactSoundTest, EarEdgesPlayAtTheirTStates) {
    const std::vector<double> ear = square_khz([](int32_t t, int on) { exact_sound_ear(spectrum, t, on); });
    EXPECT_NEAR(crossing_frequency(ear), 1000.0, 0.5);
    TearDown();
    SetUp();
    const std::vector<double> beeper =
        square_khz([](int32_t t, int on) { exact_sound_beeper(spectrum, t, on); });
    EXPECT_NEAR(crossing_frequency(beeper), 1000.0, 0.5);
    EXPECT_NEAR(rms(ear) / rms(beeper), EXACT_EAR_FULL / EXACT_BEEPER_FULL, 0.02);
}

// The MIC bit sounds as the ULA's pin gives it: alone about a tenth of EAR's swing, and less
// beside EAR (0.34, 0.66, 3.56 and 3.70 V for neither, MIC, EAR and both), so a tape being saved
// is heard.
TEST_F(ExactSoundTest, MicSoundsAtTheUlasLevelBesideEar) {
    const double ear = rms(square_khz([](int32_t t, int on) { exact_sound_beeper(spectrum, t, on); }));
    TearDown();
    SetUp();
    const double mic =
        rms(square_khz([](int32_t t, int on) { exact_sound_beeper(spectrum, t, on ? 2 : 0); }));
    TearDown();
    SetUp();
    const double mic_beside_ear =
        rms(square_khz([](int32_t t, int on) { exact_sound_beeper(spectrum, t, on ? 3 : 1); }));
    ASSERT_GT(ear, 1000);
    EXPECT_NEAR(mic / ear, 0.32 / 3.22, 0.005);
    EXPECT_NEAR(mic_beside_ear / ear, 0.14 / 3.22, 0.005);
}

// Pulses shorter than a chip step count by their length in T-states: a pulse of 14 T-states is
// twice as loud as one of 7.
TEST_F(ExactSoundTest, BeeperPulsesCountToTheTState) {
    auto pulses = [&](int width) {
        for (int f = 0; f < 150; ++f) {
            for (int32_t t = 100; t + width < FRAME; t += 3547) {  // about 1 kHz
                exact_sound_beeper(spectrum, t, 1);
                exact_sound_beeper(spectrum, t + width, 0);
            }
            end_frame();
        }
        return rms(host.channel(0, 2 * 48000, 48000));
    };
    const double narrow = pulses(7);
    TearDown();
    SetUp();
    const double wide = pulses(14);
    EXPECT_GT(narrow, 5.0);
    EXPECT_NEAR(wide / narrow, 2.0, 0.05);
}

// More writes in a frame than the buffer holds: the buffer is rendered early and the sound goes
// on as it should.
TEST_F(ExactSoundTest, FullEventBufferIsRenderedEarly) {
    for (int f = 0; f < 200; ++f) {
        // A tone of period 100 written anew every 7 T-states.
        for (int i = 0; i < 9000; ++i) {
            exact_sound_ay_write(spectrum, i * 7, i & 1 ? 7 : 0, static_cast<uint8_t>(i & 1 ? 0x3E : 100));
            ASSERT_LE(spectrum.exact_sound.event_count, EXACT_EVENTS_MAX);
        }
        exact_sound_ay_write(spectrum, 63000, 8, 15);
        end_frame();
    }
    const std::vector<double> x = host.channel(0, 2 * 48000);
    EXPECT_NEAR(crossing_frequency(x), 1773450.0 / 1600.0, 0.5);
}

// The PC's pace as the video modes with an extra retrace now and then give it: seven frames of one
// 56 Hz retrace, then one of two. The queue never runs dry, and the tone keeps its pitch.
TEST_F(ExactSoundTest, BurstyPaceNeverStarvesTheOutput) {
    ay({{0, 100}, {1, 0}, {7, 0x3E}, {8, 15}});
    const double retrace_ns = 1e9 / 56.0;
    double now = 0;
    int64_t starved_before = 0;
    size_t settled = 0;
    for (int f = 0; f < 600; ++f) {
        exact_sound_frame_end(spectrum, FRAME);
        now += (f % 8 == 7) ? 2 * retrace_ns : retrace_ns;
        pc_clock_advance_to(static_cast<int64_t>(now));
        if (f == 150) {
            starved_before = pcm_stream_starved();
            settled = host.frames();
        }
    }
    EXPECT_EQ(pcm_stream_starved(), starved_before);
    // 9 retraces for 8 frames: the emulated second lasts 9 / 8 * 50.02 / 56 of the PC's.
    const double pace = (8.0 / 9.0) * 56.0 / (EXACT_CPU_HZ_128K / static_cast<double>(FRAME));
    const double heard = crossing_frequency(host.channel(0, settled));
    EXPECT_NEAR(heard / pace, 1773450.0 / 1600.0, 1773450.0 / 1600.0 * 0.001);
}

TEST_F(ExactSoundTest, The48KIgnoresAyWrites) {
    exact_sound_reset(spectrum, EXACT_CPU_HZ_48K, 0);
    ay({{0, 100}, {7, 0x3E}, {8, 15}});
    EXPECT_EQ(spectrum.exact_sound.event_count, 0);
    exact_sound_beeper(spectrum, 10, 1);
    EXPECT_EQ(spectrum.exact_sound.event_count, 1);
}

TEST_F(ExactSoundTest, SilenceDropsWhatIsQueued) {
    ay({{0, 100}, {7, 0x3E}, {8, 15}});
    end_frame();
    EXPECT_GT(pcm_stream_queued(), 0);
    exact_sound_silence(spectrum.exact_sound);
    EXPECT_EQ(pcm_stream_queued(), 0);
}

// The digital audio output is there only when the host has an audio output; then the exact device
// is chosen at start-up, after the cards' detection has been made.
TEST(ExactSoundDevice, ChosenAtStartUpWhenTheHostHasAudio) {
    TestHost silent;
    pc_init(&silent);
    EXPECT_FALSE(pcm_stream_present());
    EXPECT_EQ(sound_device_available(SOUND_EXACT), 0);
    pc_shutdown();
    TestHost audio;
    audio.audio_output = true;
    pc_init(&audio);
    EXPECT_TRUE(pcm_stream_present());
    EXPECT_EQ(sound_device_available(SOUND_EXACT), 1);
    sound_init();
    EXPECT_EQ(frontend.settings.sound_device, SOUND_EXACT);
    pc_shutdown();
    pc_init(nullptr);
    frontend.settings.sound_device = 6;
    frontend.settings.gus_base = -1;
    frontend.settings.opl_present = -1;
}

}  // namespace
