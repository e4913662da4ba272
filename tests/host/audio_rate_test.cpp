// The rate control between the emulated PC's sound and a device with a clock of its own.
#include "host/audio_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(AudioRateControl, SteersWithinHalfAPercentTowardsTheTarget) {
    struct Case {
        const char* name;
        double queued;
        double ratio;
    } cases[] = {
        {"at the target: as it comes", 2400, 1.0}, {"empty: the most", 0, 1.005},
        {"half: half the range", 1200, 1.0025},    {"twice the target: the least", 4800, 0.995},
        {"far past it: no further", 48000, 0.995},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioRateControl rate(2400);
        EXPECT_NEAR(rate.steer(c.queued, 960), c.ratio, 1e-4);
    }
}

// A sine resampled at a fixed ratio: as many frames out as the ratio says, the pitch moved by it
// exactly, and the phase carried over the calls (no step between them).
TEST(AudioRateControl, ResamplingKeepsThePhaseAcrossCalls) {
    for (double ratio : {1.0, 1.005, 0.995}) {
        SCOPED_TRACE(ratio);
        AudioRateControl rate(2400);
        const double pi = std::acos(-1.0);
        std::vector<int16_t> out;
        int64_t n = 0;
        for (int call = 0; call < 100; ++call) {
            std::vector<int16_t> in;
            for (int i = 0; i < 960; ++i, ++n) {
                const auto v =
                    static_cast<int16_t>(std::lround(10000 * std::sin(2 * pi * 440.0 * n / 48000)));
                in.push_back(v);
                in.push_back(v);
            }
            rate.resample(in.data(), 960, ratio, out);
        }
        EXPECT_NEAR(static_cast<double>(out.size() / 2), 96000 * ratio, 2.0);
        // Every output frame lies on the resampled sine (the first, at the silence before, aside).
        double worst = 0;
        for (size_t k = 2; k < out.size() / 2; ++k) {
            const double t = static_cast<double>(k) / ratio - 1;  // in input frames
            worst = std::fmax(worst, std::fabs(out[2 * k] - 10000 * std::sin(2 * pi * 440.0 * t / 48000)));
        }
        EXPECT_LT(worst, 20.0);
    }
}

// A minute of a host making 960 frames every 20 ms of its clock and a device taking 960 frames
// every 20 ms of its own, which runs fast or slow: the queue never runs dry once started and stays
// near its target, and the ratio settles on the clocks' ratio.
TEST(AudioRateControl, HoldsTheQueueAgainstADriftingDeviceClock) {
    for (double device_speed : {1.003, 0.997, 1.0}) {
        SCOPED_TRACE(device_speed);
        AudioRateControl rate(2400);
        std::vector<int16_t> in(2 * 960, 1000), out;
        double queued = 0;
        double next_take = 0.05;  // the device starts with the queue at its target
        double lowest = 1e9, highest = 0, ratio_sum = 0;
        int late_calls = 0;
        for (int call = 0; call < 3000; ++call) {
            const double now = call * 0.020;
            while (next_take <= now) {
                ASSERT_GE(queued, 960) << "ran dry at " << now << " s";
                queued -= 960;
                next_take += 0.020 / device_speed;
            }
            out.clear();
            rate.resample(in.data(), 960, rate.steer(queued, 960), out);
            queued += static_cast<double>(out.size() / 2);
            if (now > 30) {
                lowest = std::fmin(lowest, queued);
                highest = std::fmax(highest, queued);
                ratio_sum += rate.ratio();
                ++late_calls;
            }
        }
        // The pitch, against the device's clock, within 0.05 % on average.
        EXPECT_NEAR(ratio_sum / late_calls, device_speed, 0.0004);
        // Settled near the target (seen just after a call's frames were added: up to one device
        // buffer above it), far from running dry.
        EXPECT_GT(lowest, 2400 - 960);
        EXPECT_LT(highest, 2400 + 2 * 960);
        EXPECT_GE(rate.lowest_ratio(), 1 - AUDIO_RATE_STEER);
        EXPECT_LE(rate.highest_ratio(), 1 + AUDIO_RATE_STEER);
    }
}

}  // namespace
