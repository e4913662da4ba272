#include "host/audio_rate.h"

#include <algorithm>
#include <cmath>

double AudioRateControl::steer(double queued_frames, int input_frames) {
    constexpr double AVERAGE_FRAMES = 24000.0;  // half a second of input
    if (average_ < 0) average_ = queued_frames;
    const double weight = std::min(1.0, std::max(0, input_frames) / AVERAGE_FRAMES);
    average_ += (queued_frames - average_) * weight;
    // Proportional and integral: a queue empty or twice its target asks for the whole steering
    // range at once, and what stays of the error builds up a lasting correction (by a tenth of the
    // range a second for a queue off by its target), which comes to make up the clocks' own
    // difference, so that the queue settles at its target.
    constexpr double INTEGRAL_PER_SECOND = 0.1 * AUDIO_RATE_STEER;
    const double error = std::clamp((target_ - average_) / target_, -1.0, 1.0);
    integral_ = std::clamp(integral_ + INTEGRAL_PER_SECOND * error * std::max(0, input_frames) / 48000.0,
                           -AUDIO_RATE_STEER, AUDIO_RATE_STEER);
    ratio_ = 1.0 + std::clamp(AUDIO_RATE_STEER * error + integral_, -AUDIO_RATE_STEER, AUDIO_RATE_STEER);
    lowest_ = std::min(lowest_, ratio_);
    highest_ = std::max(highest_, ratio_);
    return ratio_;
}

void AudioRateControl::resample(const int16_t* in, int frames, double ratio, std::vector<int16_t>& out) {
    if (frames <= 0) return;
    const double step = 1.0 / ratio;
    // Input frame k at position k; `last_` at -1. An output frame at p lies between frames
    // floor(p) and floor(p) + 1.
    double p = position_ - 1.0;
    auto at = [&](int k, int side) { return k < 0 ? last_[side] : in[2 * k + side]; };
    while (p < frames - 1) {
        const int k = static_cast<int>(std::floor(p));
        const double f = p - k;
        for (int side = 0; side < 2; ++side) {
            const double a = at(k, side), b = at(k + 1, side);
            out.push_back(static_cast<int16_t>(std::lround(a + (b - a) * f)));
        }
        p += step;
        ++frames_out_;
    }
    position_ = p - (frames - 1);
    last_[0] = in[2 * (frames - 1)];
    last_[1] = in[2 * (frames - 1) + 1];
    frames_in_ += frames;
}

void AudioRateControl::restart() {
    average_ = -1;
    integral_ = 0;
    ratio_ = 1.0;
}
