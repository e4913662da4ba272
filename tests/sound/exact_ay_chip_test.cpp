// The AY-3-8912's generators step by step at the chip's rate (one step = 8 clock cycles): tone
// edges, the noise sequence, the envelope's sixteen shapes, the mixer and the DAC.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sound/exact_sound.h"

namespace {

struct Write {
    int reg;
    uint8_t value;
};

AyChip chip_with(std::initializer_list<Write> writes) {
    AyChip chip;
    ay_chip_reset(chip);
    for (const Write& w : writes) ay_chip_write(chip, w.reg, w.value);
    return chip;
}

// Channel c's DAC input over `steps` steps, as a string of hexadecimal digits.
std::string run(AyChip& chip, int steps, int c = 0) {
    std::string out;
    for (int i = 0; i < steps; ++i) {
        int levels[3];
        ay_chip_step(chip, levels);
        out += "0123456789ABCDEF"[levels[c]];
    }
    return out;
}

// Tone only on A at level 15: the output shows the tone's square wave.
struct ToneCase {
    const char* name;
    uint8_t r0, r1;
    const char* steps;
};

TEST(ExactAyChip, ToneEdgesFallEveryPeriodSteps) {
    const ToneCase cases[] = {
        {"period 1 flips every step", 1, 0, "F0F0F0F0"},
        {"period 0 counts as 1", 0, 0, "F0F0F0F0"},
        {"period 3", 3, 0, "00FFF000FFF0"},
        {"high bits of R1 beyond 4 are ignored", 2, 0xF0, "0FF00FF0"},
    };
    for (const ToneCase& t : cases) {
        SCOPED_TRACE(t.name);
        AyChip chip = chip_with({{0, t.r0}, {1, t.r1}, {7, 0x3E}, {8, 15}});
        const std::string want = t.steps;
        EXPECT_EQ(run(chip, static_cast<int>(want.size())), want);
    }
}

TEST(ExactAyChip, TwelveBitPeriodGivesAFullCycleOf2pSteps) {
    AyChip chip = chip_with({{0, 0x01}, {1, 0x01}, {7, 0x3E}, {8, 15}});  // period 257
    const std::string s = run(chip, 257 * 4);
    EXPECT_EQ(s.substr(0, 256), std::string(256, '0'));
    EXPECT_EQ(s.substr(256, 257), std::string(257, 'F'));
    EXPECT_EQ(s.substr(513, 257), std::string(257, '0'));
}

TEST(ExactAyChip, MixerDisabledChannelOutputsItsLevel) {
    struct Case {
        const char* name;
        uint8_t r7;
        const char* steps;
    } cases[] = {
        {"tone and noise off: the level, steadily", 0x3F, "9999"},
        {"tone on", 0x3E, "9090"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AyChip chip = chip_with({{0, 1}, {7, c.r7}, {8, 9}});
        EXPECT_EQ(run(chip, 4), c.steps);
    }
}

// The noise generator: a 17-bit shift register, the new bit 16 the XOR of bits 0 and 3, shifted
// every noise period of two steps; the output is bit 0. From the register's start value 1 the
// first outputs are known.
TEST(ExactAyChip, NoiseSequenceStart) {
    AyChip chip = chip_with({{6, 1}, {7, 0x37}, {8, 15}});  // noise only on A, period 1
    // Expected: the register's bit 0 after each shift, each held for two steps.
    uint32_t lfsr = 1;
    std::string want;
    for (int i = 0; i < 40; ++i) {
        if (i % 2 == 1) {
            const uint32_t bit = (lfsr ^ (lfsr >> 3)) & 1;
            lfsr = (lfsr >> 1) | (bit << 16);
        }
        want += (lfsr & 1) ? 'F' : '0';
    }
    EXPECT_EQ(run(chip, 40), want);
    // The same written out, one output per shift: the start value's bit travels down from bit 16
    // and comes out at the 16th shift, its echo through bit 3 at the 30th and 33rd.
    AyChip c1 = chip_with({{6, 1}, {7, 0x37}, {8, 1}});
    const std::string steps = run(c1, 80);
    std::string per_shift;
    for (int k = 1; k <= 40; ++k) per_shift += steps[2 * k - 1];
    EXPECT_EQ(per_shift, "0000000000000000100000000000001001000000");
    // The first shifts, written out: 1 -> 0x10000 (bit 0 = 0) ... the register comes back to 1
    // only after 2^17 - 1 shifts.
    AyChip c2 = chip_with({{6, 1}, {7, 0x37}, {8, 15}});
    uint32_t start = c2.noise_lfsr;
    int shifts = 0;
    int levels[3];
    do {
        ay_chip_step(c2, levels);
        ay_chip_step(c2, levels);
        ++shifts;
    } while (c2.noise_lfsr != start && shifts < 200000);
    EXPECT_EQ(shifts, 131071);
}

TEST(ExactAyChip, NoisePeriodStretchesTheSequence) {
    AyChip fast = chip_with({{6, 1}, {7, 0x37}, {8, 15}});
    AyChip slow = chip_with({{6, 3}, {7, 0x37}, {8, 15}});
    const std::string f = run(fast, 60), s = run(slow, 180);
    // After k shifts: step 2k of the fast one, step 6k of the slow one.
    for (int k = 1; k < 30; ++k) EXPECT_EQ(f[2 * k - 1], s[6 * k - 1]) << "shift " << k;
}

// The level after each envelope step, from the level at the restart.
std::string envelope_levels(AyChip& chip, int steps) {
    const std::string s = run(chip, 2 * steps);  // period 1: an envelope step every two chip steps
    std::string out(1, s[0]);
    for (int k = 1; k < steps; ++k) out += s[2 * k - 1];
    return out;
}

// Each of the sixteen shapes over two of its periods and beyond, with envelope period 1: A plays
// the envelope with tone and noise off.
TEST(ExactAyChip, EnvelopeShapesOverTwoPeriods) {
    const std::string down = "FEDCBA9876543210", up = "0123456789ABCDEF";
    const std::string zeros(16, '0'), fifteens(16, 'F');
    struct Case {
        int shape;
        std::string levels;
    } cases[] = {
        {0, down + zeros + zeros}, {1, down + zeros + zeros},      {2, down + zeros + zeros},
        {3, down + zeros + zeros}, {4, up + zeros + zeros},        {5, up + zeros + zeros},
        {6, up + zeros + zeros},   {7, up + zeros + zeros},        {8, down + down + down},
        {9, down + zeros + zeros}, {10, down + up + down},         {11, down + fifteens + fifteens},
        {12, up + up + up},        {13, up + fifteens + fifteens}, {14, up + down + up},
        {15, up + zeros + zeros},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("shape " + std::to_string(c.shape));
        AyChip chip =
            chip_with({{7, 0x3F}, {8, 0x10}, {11, 1}, {12, 0}, {13, static_cast<uint8_t>(c.shape)}});
        EXPECT_EQ(envelope_levels(chip, static_cast<int>(c.levels.size())), c.levels);
    }
}

TEST(ExactAyChip, WritingR13RestartsTheEnvelope) {
    AyChip chip = chip_with({{7, 0x3F}, {8, 0x10}, {11, 1}, {13, 8}});
    run(chip, 11);  // partway down
    EXPECT_LT(ay_chip_envelope_level(chip), 12);
    ay_chip_write(chip, 13, 8);
    EXPECT_EQ(ay_chip_envelope_level(chip), 15);
    run(chip, 2);
    EXPECT_EQ(ay_chip_envelope_level(chip), 14);
}

TEST(ExactAyChip, EnvelopePeriodCountsIn16Bits) {
    AyChip chip = chip_with({{7, 0x3F}, {8, 0x10}, {11, 0x00}, {12, 0x01}, {13, 0}});  // period 256
    const std::string s = run(chip, 2 * 256 * 2);
    EXPECT_EQ(s.substr(0, 511), std::string(511, 'F'));
    EXPECT_EQ(s.substr(511, 512), std::string(512, 'E'));
}

// Passing over the quiet steps at once gives the same outputs as stepping through them.
TEST(ExactAyChip, SkippingQuietStepsMatchesStepping) {
    struct Case {
        const char* name;
        std::initializer_list<Write> writes;
    } cases[] = {
        {"three tones", {{0, 28}, {2, 200}, {3, 1}, {4, 77}, {7, 0x38}, {8, 15}, {9, 9}, {10, 4}}},
        {"noise and tone", {{0, 5}, {6, 7}, {7, 0x36}, {8, 12}}},
        {"envelope triangle", {{7, 0x3F}, {8, 0x10}, {11, 3}, {13, 14}}},
        {"one-shot envelope ending", {{0, 9}, {7, 0x3E}, {8, 0x10}, {11, 1}, {13, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AyChip stepped = chip_with(c.writes), skipped = chip_with(c.writes);
        std::string a, b;
        int levels[3];
        while (a.size() < 3000) {
            ay_chip_step(stepped, levels);
            a += static_cast<char>('A' + levels[0]);
            a += static_cast<char>('A' + levels[1]);
            a += static_cast<char>('A' + levels[2]);
        }
        while (b.size() < 3000) {
            const uint32_t quiet = ay_chip_quiet_steps(skipped);
            ay_chip_levels(skipped, levels);
            for (uint32_t i = 0; i < quiet; ++i)
                for (int ch = 0; ch < 3; ++ch) b += static_cast<char>('A' + levels[ch]);
            ay_chip_skip(skipped, quiet);
            ay_chip_step(skipped, levels);
            for (int ch = 0; ch < 3; ++ch) b += static_cast<char>('A' + levels[ch]);
        }
        EXPECT_EQ(a, b.substr(0, 3000));
    }
}

// Whether two chips stand alike: every counter, output bit and the noise register.
bool same(const AyChip& a, const AyChip& b) {
    for (int c = 0; c < 3; ++c)
        if (a.tone_count[c] != b.tone_count[c] || a.tone_bit[c] != b.tone_bit[c]) return false;
    return a.noise_count == b.noise_count && a.noise_lfsr == b.noise_lfsr &&
           a.envelope_count == b.envelope_count && a.envelope_level == b.envelope_level && a.half == b.half;
}

// Runs `total` steps on two chips that stand alike: `stepped` one step at a time, `skipped` passing
// over its unheard steps at once, then one step. Says where they first differ ("" if never);
// `skips` counts the passes over more than one step.
std::string skip_beside_stepping(AyChip& stepped, AyChip& skipped, uint32_t total, int& skips) {
    int levels[3];
    for (uint32_t done = 0; done < total;) {
        const uint32_t unheard = ay_chip_unheard_steps(skipped);
        const uint32_t n = unheard < total - done ? unheard : total - done;
        if (n > 1) ++skips;
        ay_chip_skip(skipped, n);
        for (uint32_t i = 0; i < n; ++i) ay_chip_step(stepped, levels);
        ay_chip_step(skipped, levels);
        ay_chip_step(stepped, levels);
        done += n + 1;
        if (!same(stepped, skipped)) return "differ after " + std::to_string(done) + " steps";
    }
    return "";
}

// Passing over the steps in which nothing heard changes leaves the chip exactly as stepping
// through them does: the tones of silent, muted and ultrasonic channels and the unheard noise
// go on counting, flipping and shifting meanwhile.
TEST(ExactAyChip, SkippingUnheardStepsMatchesStepping) {
    struct Case {
        const char* name;
        std::initializer_list<Write> writes;
    } cases[] = {
        {"silent channels at period 1 beside a tone",
         {{0, 200}, {2, 1}, {4, 3}, {7, 0x38}, {8, 15}, {9, 0}, {10, 0}}},
        {"ultrasonic tone beside a tone", {{0, 2}, {2, 57}, {7, 0x3C}, {8, 15}, {9, 12}}},
        {"tone off in the mixer, noise unheard", {{0, 1}, {2, 90}, {6, 0}, {7, 0x3D}, {8, 15}, {9, 10}}},
        {"noise heard on C, fast unheard tone on A", {{0, 1}, {6, 3}, {7, 0x1E}, {8, 15}, {10, 9}}},
        {"everything silent", {{0, 1}, {2, 2}, {4, 3}, {6, 1}, {7, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AyChip stepped = chip_with(c.writes), skipped = chip_with(c.writes);
        int skips = 0;
        EXPECT_EQ(skip_beside_stepping(stepped, skipped, 20000, skips), "");
        EXPECT_GT(skips, 0);
    }
}

// A program lowers a period while its counter stands past the new value: the counter wraps at its
// next count (the chip compares with "greater or equal"), and passing over steps, none at all
// included, stays exact: no counter runs round its 32 bits, the noise does not jump.
TEST(ExactAyChip, LoweredPeriodWrapsAtTheNextCountWhenSkippedAsWhenStepped) {
    // Long periods first; after 301 steps (the noise's half clock odd) they drop far below the
    // counts.
    AyChip stepped = chip_with(
        {{0, 0xFF}, {1, 0x0F}, {6, 31}, {7, 0x06}, {8, 15}, {9, 0x10}, {11, 0xFF}, {12, 0x20}, {13, 14}});
    int levels[3];
    for (int i = 0; i < 301; ++i) ay_chip_step(stepped, levels);
    for (const Write& w : {Write{0, 3}, Write{1, 0}, Write{6, 2}, Write{11, 4}, Write{12, 0}})
        ay_chip_write(stepped, w.reg, w.value);
    AyChip skipped = stepped;
    ay_chip_skip(skipped, 0);
    ASSERT_TRUE(same(stepped, skipped)) << "skipping no steps changes nothing";
    // The first count wraps each counter: the tone flips at the next step.
    const uint8_t bit = stepped.tone_bit[0];
    AyChip one = stepped;
    ay_chip_step(one, levels);
    EXPECT_NE(one.tone_bit[0], bit);
    EXPECT_EQ(one.tone_count[0], 0u);
    int skips = 0;
    EXPECT_EQ(skip_beside_stepping(stepped, skipped, 5000, skips), "");
    EXPECT_LT(skipped.tone_count[0], 3u);
    EXPECT_LT(skipped.noise_count, 2u);
    EXPECT_LT(skipped.envelope_count, 4u);
}

// Over the steps said to be unheard, what the channels give stays as it is, while the noise goes
// on shifting: a heard noise's shifts that leave its output bit as it is pass with the rest.
TEST(ExactAyChip, UnheardStepsChangeNoLevelAndPassOverUnchangedNoise) {
    struct Case {
        const char* name;
        std::initializer_list<Write> writes;
    } cases[] = {
        {"noise alone on A", {{6, 1}, {7, 0x37}, {8, 15}}},
        {"noise and a slow tone on C", {{4, 0x77}, {5, 2}, {6, 16}, {7, 0x1B}, {10, 12}}},
        {"noise on all three, an envelope on B",
         {{6, 5}, {7, 0x07}, {8, 9}, {9, 0x10}, {10, 4}, {11, 40}, {13, 14}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AyChip chip = chip_with(c.writes);
        int levels[3], now[3];
        uint32_t done = 0;
        int across_shifts = 0;
        while (done < 20000) {
            const uint32_t unheard = ay_chip_unheard_steps(chip);
            const uint32_t n = unheard < 20000 - done ? unheard : 20000 - done;
            ay_chip_levels(chip, levels);
            const uint32_t lfsr = chip.noise_lfsr;
            int shifts = 0;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t before = chip.noise_lfsr;
                ay_chip_step(chip, now);
                shifts += chip.noise_lfsr != before;
                ASSERT_TRUE(now[0] == levels[0] && now[1] == levels[1] && now[2] == levels[2])
                    << "step " << i << " of " << n << " after " << done;
            }
            if (shifts > 1 && chip.noise_lfsr != lfsr) ++across_shifts;
            ay_chip_step(chip, now);
            done += n + 1;
        }
        EXPECT_GT(across_shifts, 0);
    }
}

// The DAC's levels follow the curve measured on real chips (in dB below level 15), uneven steps
// and all, not the datasheet's even 3 dB.
TEST(ExactAyChip, DacLevelsFollowTheMeasuredCurve) {
    const double measured_db[16] = {0,      -37.23, -33.78, -30.74, -27.46, -24.17, -21.44, -17.27,
                                    -15.44, -11.55, -9.05,  -6.94,  -4.88,  -3.26,  -1.43,  0};
    EXPECT_EQ(ay_dac_level[0], 0.0f);
    EXPECT_FLOAT_EQ(ay_dac_level[15], 1.0f);
    for (int n = 1; n < 16; ++n) {
        EXPECT_NEAR(20 * std::log10(ay_dac_level[n]), measured_db[n], 0.05) << "level " << n;
        EXPECT_GT(ay_dac_level[n], ay_dac_level[n - 1]);
    }
}

}  // namespace
