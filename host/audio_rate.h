// Dynamic rate control for a sound device with a clock of its own. The emulated PC makes its 48000
// samples a second by the host's clock, the sound card plays 48000 a second by its own, and no two
// clocks agree exactly: left alone, the card's queue runs dry now and then (a gap) or grows
// without end. So the samples are resampled on their way to the card at a ratio steered by at most
// AUDIO_RATE_STEER (0.5 %, far below what an ear notices) to hold the card's queue at its target:
// never a gap, never a splice, and on average the ratio is the two clocks' own ratio.
#pragma once
#include <cstdint>
#include <vector>

constexpr double AUDIO_RATE_STEER = 0.005;

class AudioRateControl {
   public:
    // target: the queue's length to hold, in frames (left/right pairs).
    explicit AudioRateControl(int target_frames) : target_(target_frames) {}

    // The ratio (output frames per input frame) for the next input, from the card's queue as it
    // stands (in frames), within 1 +- AUDIO_RATE_STEER. The queue jumps by whole device buffers as
    // the card takes them, so it is averaged over about half a second of input first.
    double steer(double queued_frames, int input_frames);

    // Resamples `frames` interleaved stereo frames at `ratio` (linear interpolation, the phase
    // carried over from call to call) and appends the result to `out`.
    void resample(const int16_t* in, int frames, double ratio, std::vector<int16_t>& out);

    // Starts again from an empty queue (after the card was stopped).
    void restart();

    int target() const { return target_; }
    double ratio() const { return ratio_; }
    double lowest_ratio() const { return lowest_; }
    double highest_ratio() const { return highest_; }
    int64_t frames_in() const { return frames_in_; }
    int64_t frames_out() const { return frames_out_; }

   private:
    int target_;
    double average_ = -1;  // the queue's average, -1 before the first look
    double integral_ = 0;  // the lasting part of the steering
    double ratio_ = 1.0;
    double position_ = 0;  // of the next output frame, in input frames after `last_`
    int16_t last_[2] = {0, 0};
    double lowest_ = 1.0, highest_ = 1.0;
    int64_t frames_in_ = 0, frames_out_ = 0;
};
