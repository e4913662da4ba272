// The exact AY and beeper through the whole system: Z80 programs of our own in a snapshot, run by
// the headless runner, measured in the WAV file it writes.
//
// In the REAL SPEED video modes (the default, 5, among them) each model runs at its own frame
// rate, so the WAV holds exactly the emulated time and every pitch is measured in it as it stands.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "tests/snapshot/snapshot_test_support.h"
#include "tests/support/test_support.h"

namespace {

using snapshot_test::word;
using test_support::bytes;

constexpr double AY_CLOCK_128K = 1773450.0;
constexpr double AY_CLOCK_PENTAGON = 1750000.0;

struct AyWrite {
    int reg;
    int value;
};

// DI, then each register selected at 0xFFFD and written at 0xBFFD, then JR $.
std::string ay_program(const std::vector<AyWrite>& writes) {
    std::string p = bytes({0xF3});
    for (const AyWrite& w : writes)
        p += bytes({0x01, 0xFD, 0xFF, 0x3E, w.reg, 0xED, 0x79, 0x06, 0xBF, 0x3E, w.value, 0xED, 0x79});
    return p + bytes({0x18, 0xFE});
}

enum class Model { k128, k48, pentagon };

// A version 3 ".Z80" snapshot of the model with the program at 0x8000, run from there.
std::string program_snapshot(Model model, const std::string& program) {
    const uint8_t hardware = model == Model::k48 ? 0 : model == Model::k128 ? 4 : 255;
    const uint8_t page = model == Model::k48 ? 4 : 5;  // the page that holds 0x8000
    std::string memory = program;
    memory.resize(16384, '\0');
    return snapshot_test::z80_header(0, 0) + snapshot_test::z80_extended(54, 0x8000, hardware, 0x10) +
           word(0xFFFF) + bytes({page}) + memory;
}

struct Wav {
    std::vector<double> left, right;
};

Wav read_wav(const std::string& bytes_) {
    Wav w;
    auto s16 = [&](size_t i) {
        return static_cast<int16_t>(static_cast<uint8_t>(bytes_[i]) |
                                    (static_cast<uint8_t>(bytes_[i + 1]) << 8));
    };
    for (size_t i = 44; i + 4 <= bytes_.size(); i += 4) {
        w.left.push_back(s16(i));
        w.right.push_back(s16(i + 2));
    }
    return w;
}

class ExactEndToEnd : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    }
    // Runs the snapshot for `frames` frames and returns the WAV's samples.
    Wav run(const std::string& snapshot, int frames, const std::string& extra = "") {
        write_file(dir.path() + "/t.z80", snapshot);
        std::string err;
        EXPECT_EQ(
            run_headless(dir.path(),
                         "--snapshot t.z80 --frames " + std::to_string(frames) + " --wav out.wav " + extra,
                         nullptr, &err),
            0)
            << err;
        return read_wav(read_file(dir.path() + "/out.wav"));
    }
    RomWorkdir dir;
};

// The frequency of x from its rising crossings of its mean, from sample `from` on. A crossing
// counts only after the signal has been well below the mean, so that the small steps of a slow
// staircase (an envelope) count once.
double frequency(const std::vector<double>& x, size_t from) {
    double mean = 0, square = 0;
    for (size_t i = from; i < x.size(); ++i) mean += x[i];
    mean /= static_cast<double>(x.size() - from);
    for (size_t i = from; i < x.size(); ++i) square += (x[i] - mean) * (x[i] - mean);
    const double low = -0.3 * std::sqrt(square / static_cast<double>(x.size() - from));
    std::vector<double> crossings;
    bool armed = false;
    for (size_t i = from + 1; i < x.size(); ++i) {
        const double a = x[i - 1] - mean, b = x[i] - mean;
        if (b < low) armed = true;
        if (armed && a < 0 && b >= 0) {
            crossings.push_back(static_cast<double>(i - 1) + a / (a - b));
            armed = false;
        }
    }
    if (crossings.size() < 3) return 0;
    return static_cast<double>(crossings.size() - 1) * 48000.0 / (crossings.back() - crossings.front());
}

double rms_from(const std::vector<double>& x, size_t from) {
    double s = 0;
    for (size_t i = from; i < x.size(); ++i) s += x[i] * x[i];
    return x.size() > from ? std::sqrt(s / static_cast<double>(x.size() - from)) : 0;
}

constexpr size_t SETTLED = 3 * 48000;  // from 3 s on

TEST_F(ExactEndToEnd, TonePitchIs110837OverPeriodInEveryRealSpeedMode) {
    struct Case {
        const char* name;
        Model model;
        int channel;  // 0 A (left), 2 C (right)
        int period;
        double clock;
        const char* options = "";
    } cases[] = {
        {"128K A period 252", Model::k128, 0, 252, AY_CLOCK_128K},
        {"128K A period 100", Model::k128, 0, 100, AY_CLOCK_128K},
        {"128K C period 1000", Model::k128, 2, 1000, AY_CLOCK_128K},
        {"Pentagon A period 252", Model::pentagon, 0, 252, AY_CLOCK_PENTAGON},
        {"Pentagon A period 252, video mode 7", Model::pentagon, 0, 252, AY_CLOCK_PENTAGON, "--video-mode 7"},
        {"128K, video mode 3", Model::k128, 0, 252, AY_CLOCK_128K, "--video-mode 3"},
        {"128K, video mode 6", Model::k128, 0, 252, AY_CLOCK_128K, "--video-mode 6"},
        {"128K, video mode 7", Model::k128, 0, 252, AY_CLOCK_128K, "--video-mode 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int r = 2 * c.channel;
        const std::string snap = program_snapshot(c.model, ay_program({{r, c.period & 0xFF},
                                                                       {r + 1, c.period >> 8},
                                                                       {7, 0x3F & ~(1 << c.channel)},
                                                                       {8 + c.channel, 15}}));
        const Wav w = run(snap, 300, c.options);
        const std::vector<double>& x = c.channel == 0 ? w.left : w.right;
        ASSERT_GT(x.size(), SETTLED + 48000);
        const double heard = frequency(x, SETTLED);
        const double want = c.clock / (16.0 * c.period);
        EXPECT_NEAR(heard, want, want * 0.0005);
    }
}

// The WAV holds the emulated time exactly: frames times the model's frame length at its clock, in
// samples at 48000 Hz, whatever the video mode's refresh rate (REAL SPEED) .
TEST_F(ExactEndToEnd, WavHoldsExactlyTheEmulatedTime) {
    struct Case {
        Model model;
        const char* options;
        double frame_seconds;
    } cases[] = {{Model::k128, "", 70908 / 3546900.0},
                 {Model::k48, "--video-mode 3", 69888 / 3500000.0},
                 {Model::k128, "--video-mode 7", 70908 / 3546900.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string snap = program_snapshot(c.model, ay_program({}));
        EXPECT_NEAR(static_cast<double>(run(snap, 500, c.options).left.size()), 500 * c.frame_seconds * 48000,
                    1.0);
    }
}

TEST_F(ExactEndToEnd, EnvelopeSawAndTrianglePitch) {
    struct Case {
        const char* name;
        int shape;
        int period;
        double divisor;  // of the AY clock
    } cases[] = {
        {"shape 8, E 10", 8, 10, 256.0 * 10},
        {"shape 8, E 40", 8, 40, 256.0 * 40},
        {"shape 14, E 10: half", 14, 10, 512.0 * 10},
        {"shape 12, E 300", 12, 300, 256.0 * 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string snap = program_snapshot(
            Model::k128,
            ay_program({{7, 0x3F}, {8, 0x10}, {11, c.period & 0xFF}, {12, c.period >> 8}, {13, c.shape}}));
        const Wav w = run(snap, 300);
        const double emulated = frequency(w.left, SETTLED);
        const double want = AY_CLOCK_128K / c.divisor;
        EXPECT_NEAR(emulated, want, want * 0.005);
    }
}

// A one-shot shape sets the level a tone keeps playing at once the shape is over: level 15
// (shapes 11 and 13) plays as loudly as a fixed level 15, level 0 (shapes 0, 4, 9, 15) not at all.
TEST_F(ExactEndToEnd, OneShotShapesEndAtTheirLevel) {
    auto tone_with = [](int level_reg, int shape) {
        std::vector<AyWrite> w = {{0, 100}, {1, 0}, {7, 0x3E}, {8, level_reg}, {11, 0}, {12, 2}};
        if (shape >= 0) w.push_back({13, shape});
        return program_snapshot(Model::k128, ay_program(w));
    };
    const double full = rms_from(run(tone_with(15, -1), 200).left, 2 * 48000);
    ASSERT_GT(full, 1000);
    struct Case {
        int shape;
        bool loud;
    } cases[] = {{0, false}, {4, false}, {9, false}, {11, true}, {13, true}, {15, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("shape " + std::to_string(c.shape));
        const double level = rms_from(run(tone_with(0x10, c.shape), 200).left, 2 * 48000);
        if (c.loud)
            EXPECT_NEAR(level, full, full * 0.05);
        else
            EXPECT_LT(level, full * 0.01);
    }
}

// Welch's periodogram of x from `from` on: 256-sample Hann-windowed segments, power per bin.
std::vector<double> spectrum(const std::vector<double>& x, size_t from, int segments) {
    constexpr int N = 256;
    std::vector<double> power(N / 2, 0.0);
    const double pi = std::acos(-1.0);
    for (int s = 0; s < segments; ++s) {
        const size_t base = from + static_cast<size_t>(s) * N;
        for (int k = 1; k < N / 2; ++k) {
            std::complex<double> sum = 0;
            for (int n = 0; n < N; ++n) {
                const double hann = 0.5 - 0.5 * std::cos(2 * pi * n / N);
                sum += x[base + n] * hann * std::polar(1.0, -2 * pi * k * n / N);
            }
            power[k] += std::norm(sum);
        }
    }
    return power;
}

TEST_F(ExactEndToEnd, NoiseIsBroadbandAndItsPeriodMovesItDown) {
    auto noise = [](int period) {
        return program_snapshot(Model::k128, ay_program({{6, period}, {7, 0x37}, {8, 15}}));
    };
    const Wav fast = run(noise(1), 200), slow = run(noise(31), 200);
    const std::vector<double> pf = spectrum(fast.left, 2 * 48000, 64),
                              ps = spectrum(slow.left, 2 * 48000, 64);
    auto centroid = [](const std::vector<double>& p) {
        double m = 0, t = 0;
        for (size_t k = 1; k < p.size(); ++k) {
            m += static_cast<double>(k) * p[k];
            t += p[k];
        }
        return m / t;
    };
    // No line: no bin stands far above its neighbours' average.
    for (size_t k = 3; k + 3 < pf.size(); ++k) {
        const double around = (pf[k - 2] + pf[k - 1] + pf[k + 1] + pf[k + 2]) / 4;
        EXPECT_LT(pf[k], 4 * around) << "bin " << k;
    }
    EXPECT_GT(rms_from(fast.left, 2 * 48000), 1000);
    EXPECT_LT(centroid(ps), centroid(pf) / 3);
}

TEST_F(ExactEndToEnd, AbcStereoAndMono) {
    // A, B and C at one level each, at different pitches.
    const std::string snap = program_snapshot(
        Model::k128, ay_program({{0, 200}, {2, 150}, {4, 120}, {7, 0x38}, {8, 15}, {9, 0}, {10, 0}}));
    const Wav a_only = run(snap, 150);
    EXPECT_GT(rms_from(a_only.left, 2 * 48000), 1000);
    EXPECT_LT(rms_from(a_only.right, 2 * 48000), 10);
    const std::string c_snap = program_snapshot(Model::k128, ay_program({{4, 120}, {7, 0x38}, {10, 15}}));
    const Wav c_only = run(c_snap, 150);
    EXPECT_LT(rms_from(c_only.left, 2 * 48000), 10);
    EXPECT_GT(rms_from(c_only.right, 2 * 48000), 1000);
    const std::string b_snap = program_snapshot(Model::k128, ay_program({{2, 150}, {7, 0x38}, {9, 15}}));
    const Wav b_only = run(b_snap, 150);
    const double bl = rms_from(b_only.left, 2 * 48000), br = rms_from(b_only.right, 2 * 48000);
    EXPECT_GT(bl, 500);
    EXPECT_NEAR(bl, br, bl * 0.01);
    for (const char* mono : {"--mono", "--stereo mono"}) {
        SCOPED_TRACE(mono);
        const Wav a_mono = run(snap, 150, mono);
        const double ml = rms_from(a_mono.left, 2 * 48000), mr = rms_from(a_mono.right, 2 * 48000);
        EXPECT_GT(ml, 500);
        EXPECT_NEAR(ml, mr, ml * 0.01);
    }
    // ACB: C in the centre, B on the right.
    const Wav c_acb = run(c_snap, 150, "--stereo acb");
    const double cl = rms_from(c_acb.left, 2 * 48000), cr = rms_from(c_acb.right, 2 * 48000);
    EXPECT_GT(cl, 500);
    EXPECT_NEAR(cl, cr, cl * 0.01);
    const Wav b_acb = run(b_snap, 150, "--stereo acb");
    EXPECT_LT(rms_from(b_acb.left, 2 * 48000), 10);
    EXPECT_GT(rms_from(b_acb.right, 2 * 48000), 1000);
}

// The beeper against a level-15 tone on one channel as the 128K mixes them (mono): 12.7 dB above.
TEST_F(ExactEndToEnd, BeeperSounds12Point7dBAboveALevel15Tone) {
    const double tone = rms_from(
        run(program_snapshot(Model::k128, ay_program({{0, 100}, {1, 0}, {7, 0x3E}, {8, 15}})), 150, "--mono")
            .left,
        2 * 48000);
    // A square on the beeper bit: OUT (0xFE) with 0x10 and 0x00 in turn, about 1 kHz.
    const std::string beeper =
        bytes({0xF3, 0x3E, 0x10, 0xD3, 0xFE, 0x06, 0x80, 0x10, 0xFE, 0xEE, 0x10, 0x18, 0xF6});
    const double beep = rms_from(run(program_snapshot(Model::k128, beeper), 150, "--mono").left, 2 * 48000);
    ASSERT_GT(tone, 500);
    EXPECT_NEAR(20 * std::log10(beep / tone), 12.7, 0.3);
}

// A level sweep: a tone on A at each fixed level from 15 down to 1, 25 frames each (the program
// waits for the frame interrupt). Each level's loudness against level 15 follows the curve
// measured on real chips within 0.5 dB.
TEST_F(ExactEndToEnd, LevelSweepFollowsTheMeasuredDacCurve) {
    std::string program = ay_program({{0, 50}, {1, 0}, {7, 0x3E}});
    program.resize(program.size() - 2);       // no JR $: the sweep follows
    program = bytes({0xED, 0x56}) + program;  // IM 1
    program += bytes({0x1E, 0x0F,             // LD E,15
                      0x01, 0xFD, 0xFF, 0x3E, 0x08, 0xED, 0x79, 0x06, 0xBF, 0xED, 0x59,  // R8 = E
                      0x16, 0x19,                                                        // LD D,25
                      0xFB, 0x76, 0x15, 0x20, 0xFB,  // EI, HALT, DEC D, JR NZ
                      0x1D, 0x20, 0xEB,              // DEC E, JR NZ to R8 = E
                      0x18, 0xFE});
    const Wav w = run(program_snapshot(Model::k128, program), 15 * 25 + 40);
    // The loudness of each frame's worth of samples, then the runs of frames alike.
    constexpr size_t WINDOW = 960;
    std::vector<double> plateaus;
    double run_level = -1;
    int run_length = 0;
    for (size_t at = 0; at + WINDOW <= w.left.size(); at += WINDOW) {
        const std::vector<double> part(w.left.begin() + static_cast<long>(at),
                                       w.left.begin() + static_cast<long>(at + WINDOW));
        double mean = 0, square = 0;
        for (double v : part) mean += v / WINDOW;
        for (double v : part) square += (v - mean) * (v - mean) / WINDOW;
        const double level = std::sqrt(square);
        if (run_level > 0 && std::fabs(level / run_level - 1) < 0.03) {
            if (++run_length == 10) plateaus.push_back(run_level);
        } else {
            run_level = level;
            run_length = 1;
        }
    }
    while (!plateaus.empty() && plateaus.front() < 20) plateaus.erase(plateaus.begin());
    ASSERT_EQ(plateaus.size(), 15u);
    const double measured_db[16] = {0,      -37.23, -33.78, -30.74, -27.46, -24.17, -21.44, -17.27,
                                    -15.44, -11.55, -9.05,  -6.94,  -4.88,  -3.26,  -1.43,  0};
    for (int k = 0; k < 15; ++k) {
        const int level = 15 - k;
        EXPECT_NEAR(20 * std::log10(plateaus[static_cast<size_t>(k)] / plateaus[0]), measured_db[level], 0.5)
            << "level " << level;
    }
}

// A snapshot taken mid-tune: the AY's registers stored in its header (a tone of period 252 on A at
// level 15), the program writing none of them. The tune plays from the first frame, at its pitch.
TEST_F(ExactEndToEnd, MidTuneSnapshotPlaysFromTheFirstFrame) {
    std::string snap = program_snapshot(Model::k128, ay_program({}));
    const uint8_t ay[17] = {8, 252, 0, 0, 0, 0, 0, 0, 0x3E, 15, 0, 0, 0, 0, 0, 0, 0};
    for (size_t k = 0; k < 17; ++k) snap[38 + k] = static_cast<char>(ay[k]);
    const Wav w = run(snap, 150);
    const std::vector<double> first_frame(w.left.begin(), w.left.begin() + 960);
    EXPECT_GT(rms_from(first_frame, 0), 1000);
    const double want = AY_CLOCK_128K / (16.0 * 252);
    EXPECT_NEAR(frequency(w.left, 48000), want, want * 0.0005);
}

TEST_F(ExactEndToEnd, The48KHasNoAy) {
    const std::string program = ay_program({{0, 100}, {1, 0}, {7, 0x3E}, {8, 15}});
    EXPECT_GT(rms_from(run(program_snapshot(Model::k128, program), 150).left, 2 * 48000), 1000);
    EXPECT_LT(rms_from(run(program_snapshot(Model::k48, program), 150).left, 2 * 48000), 1);
}

// A beeper loop of our own on the 48K: the bit flips once a frame, right after the frame
// interrupt, so one period is two frames, 2 x 69888 T-states: 3500000 / 139776 Hz in the WAV.
TEST_F(ExactEndToEnd, BeeperLoopOn48KIsExactlyItsTStates) {
    const std::string program = bytes({0xED, 0x56, 0x3E, 0x10,    // IM 1, LD A,0x10
                                       0xFB, 0x76, 0xD3, 0xFE,    // EI, HALT, OUT (0xFE),A
                                       0xEE, 0x10, 0x18, 0xF8});  // XOR 0x10, JR to EI
    const Wav w = run(program_snapshot(Model::k48, program), 500);
    const double want = 3500000.0 / (2 * 69888);
    EXPECT_NEAR(frequency(w.left, 48000), want, want * 0.0005);
}

// BEEP 1,9 typed into 48K BASIC: the A above middle C.
TEST_F(ExactEndToEnd, Beep19On48KIs440Hz) {
    const std::string keys = "wait:150 text:BE wait:10 text:EP space text:1,9 enter wait:150";
    auto beep = [&](int frames) {
        std::string err;
        EXPECT_EQ(run_headless(dir.path(),
                               "--model 48 --frames " + std::to_string(frames) + " --wav out.wav --keys '" +
                                   keys + "'",
                               nullptr, &err),
                  0)
            << err;
        return read_wav(read_file(dir.path() + "/out.wav")).left;
    };
    const std::vector<double> x = beep(400);
    // The beep: where the signal is loud.
    size_t first = 0, last = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > 2000) {
            if (!first) first = i;
            last = i;
        }
    ASSERT_GT(last, first + 24000) << "no beep heard";
    const std::vector<double> beep_part(x.begin() + static_cast<long>(first + 4800),
                                        x.begin() + static_cast<long>(last - 4800));
    const double emulated = frequency(beep_part, 0);
    EXPECT_NEAR(emulated, 440.0, 440.0 * 0.003);
}

}  // namespace
