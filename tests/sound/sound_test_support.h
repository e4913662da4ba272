// Helpers of the sound tests: a fixture on a host that keeps what it is played, a recorder of port
// accesses, the environment, and a pitch estimator.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/host.h"
#include "pc/io.h"
#include "pc/pc.h"
#include "sound/ay.h"
#include "sound/devices.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/test_host.h"

namespace sound_test {

// Every access to the ports it is put on, in order. Port 0x61 keeps the value last written and
// reads it back; everything else reads 0.
struct Access {
    bool write;
    uint16_t port;
    uint8_t value;
};
inline std::vector<Access> accesses;
inline uint8_t recorded_61;
inline uint8_t opl_address;
inline uint8_t opl_regs[256];

inline uint8_t record_in(uint16_t port) {
    const uint8_t v = port == 0x61 ? recorded_61 : 0;
    accesses.push_back({false, port, v});
    return v;
}

inline void record_out(uint16_t port, uint8_t value) {
    accesses.push_back({true, port, value});
    if (port == 0x61) recorded_61 = value;
    if (port == 0x388) opl_address = value;
    if (port == 0x389) opl_regs[opl_address] = value;
}

inline void record_ports(uint16_t first, uint16_t last) {
    pc_register_ports(first, last, record_in, record_out);
}

inline std::vector<Access> writes_to(uint16_t port) {
    std::vector<Access> out;
    for (const Access& a : accesses)
        if (a.write && a.port == port) out.push_back(a);
    return out;
}

// Sets (or with nullptr unsets) ULTRASND for the life of the object.
class Ultrasnd {
   public:
    explicit Ultrasnd(const char* value) {
        if (const char* old = std::getenv("ULTRASND")) {
            had_ = true;
            old_ = old;
        }
        if (value)
            setenv("ULTRASND", value, 1);
        else
            unsetenv("ULTRASND");
    }
    ~Ultrasnd() {
        if (had_)
            setenv("ULTRASND", old_.c_str(), 1);
        else
            unsetenv("ULTRASND");
    }

   private:
    bool had_ = false;
    std::string old_;
};

// The shared fresh machine, with the PC's sound hardware on a host that keeps what it is played,
// and the port recorder emptied.
class SoundFixture : public FreshMachineTest {
   protected:
    void SetUp() override {
        accesses.clear();
        recorded_61 = 0;
        opl_address = 0;
        for (uint8_t& r : opl_regs) r = 0;
        host.keep_audio = true;
        FreshMachineTest::SetUp();
    }
    // Runs `frames` frames of `frame_ns` each: the AY translated at the end of each, then the
    // clock on to the next retrace.
    void run_frames(int frames, int64_t frame_ns = 20'000'000) {
        for (int i = 0; i < frames; ++i) {
            ay_update(spectrum.ay);
            pc_clock_advance_to(pc_clock_ns() + frame_ns);
        }
    }
    Ultrasnd default_environment{nullptr};  // the PC's own card at 0x220 unless a test says otherwise
};

inline double rms(const std::vector<double>& x) {
    double s = 0;
    for (double v : x) s += v * v;
    return x.empty() ? 0 : std::sqrt(s / static_cast<double>(x.size()));
}

// RMS of the sample-to-sample changes: a tone's strength, blind to a slowly settling DC offset.
inline double rms_of_changes(const std::vector<double>& x) {
    double s = 0;
    for (size_t i = 1; i < x.size(); ++i) s += (x[i] - x[i - 1]) * (x[i] - x[i - 1]);
    return x.size() < 2 ? 0 : std::sqrt(s / static_cast<double>(x.size() - 1));
}

// Normalised autocorrelation of x at lag (may be fractional only through the caller's
// interpolation).
inline double autocorrelation(const std::vector<double>& x, size_t lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i + lag < x.size(); ++i) {
        xy += x[i] * x[i + lag];
        xx += x[i] * x[i];
        yy += x[i + lag] * x[i + lag];
    }
    return (xx > 0 && yy > 0) ? xy / std::sqrt(xx * yy) : 0;
}

// The lag near `around` (within `reach` samples) where the autocorrelation peaks, refined by a
// parabola through the peak and its neighbours.
inline double peak_lag(const std::vector<double>& x, double around, double reach) {
    const auto lo = static_cast<size_t>(std::max(2.0, around - reach));
    const auto hi = static_cast<size_t>(around + reach);
    size_t best = lo;
    double best_r = -2;
    for (size_t lag = lo; lag <= hi; ++lag) {
        const double r = autocorrelation(x, lag);
        if (r > best_r) {
            best_r = r;
            best = lag;
        }
    }
    const double a = autocorrelation(x, best - 1), b = best_r, c = autocorrelation(x, best + 1);
    const double d = a - 2 * b + c;
    const double shift = d < 0 ? 0.5 * (a - c) / d : 0.0;
    return static_cast<double>(best) + std::clamp(shift, -0.5, 0.5);
}

// The fundamental of a periodic signal sampled at 48000 Hz: the strongest period between 0.55 and
// 1.8 times the one expected (so neither twice nor half the pitch is taken for it), then
// measured again over 2, 4, 8 ... periods, up to as many as fit a third of the signal.
inline double fundamental_hz(std::vector<double> x, double expected_hz) {
    double mean = 0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.empty() ? 1 : x.size());
    for (double& v : x) v -= mean;
    const double expected_period = PC_AUDIO_RATE / expected_hz;
    double period = peak_lag(x, expected_period * 1.175, expected_period * 0.625);
    // Refine over twice as many periods at a time, up to as many as fit a third of the signal.
    for (int periods = 2; periods * period < static_cast<double>(x.size()) / 3; periods *= 2)
        period = peak_lag(x, period * periods, 3.0) / periods;
    return PC_AUDIO_RATE / period;
}

}  // namespace sound_test
