// The PC's digital audio output against a plain model of it (a queue of frames, one played per
// output sample, the last one held when the queue runs dry): writes, runs of one level and
// renders of many lengths, across the ring's end and into a full queue.
#include "pc/pcm_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace {

struct Model {
    std::deque<std::pair<float, float>> queue;
    std::pair<float, float> held{0.0f, 0.0f};
    int64_t played = 0, starved = 0;

    int write(const std::vector<std::pair<float, float>>& frames) {
        int n = 0;
        for (const auto& f : frames) {
            if (queue.size() == PCM_STREAM_CAPACITY) break;
            queue.push_back(f);
            ++n;
        }
        return n;
    }
    void render(float* out, int frames) {
        for (int i = 0; i < frames; ++i) {
            if (!queue.empty()) {
                held = queue.front();
                queue.pop_front();
            } else {
                ++starved;
            }
            out[2 * i] += held.first;
            out[2 * i + 1] += held.second;
        }
        played += frames;
    }
};

enum class Op { Write, Fill, Zeros, Render };

struct Case {
    const char* name;
    std::vector<std::pair<Op, int>> ops;
};

TEST(PcmStream, MatchesTheQueueItModels) {
    constexpr int C = PCM_STREAM_CAPACITY;
    const Case cases[] = {
        {"small writes and renders", {{Op::Write, 5}, {Op::Render, 3}, {Op::Fill, 4}, {Op::Render, 8}}},
        {"running dry holds the last frame", {{Op::Write, 10}, {Op::Render, 25}, {Op::Render, 4}}},
        {"a held zero after other levels", {{Op::Write, 4}, {Op::Zeros, 3}, {Op::Render, 12}}},
        {"writes across the ring's end",
         {{Op::Write, C - 100},
          {Op::Render, C - 150},
          {Op::Write, 400},
          {Op::Render, 500},
          {Op::Render, 10}}},
        {"a run across the ring's end",
         {{Op::Write, C - 7}, {Op::Render, C - 20}, {Op::Fill, 60}, {Op::Render, 90}}},
        {"a render across the ring's end",
         {{Op::Write, C - 30}, {Op::Render, C - 40}, {Op::Write, 50}, {Op::Render, 45}, {Op::Render, 30}}},
        {"runs of one level, then other frames",
         {{Op::Fill, 5},
          {Op::Fill, 5},
          {Op::Write, 3},
          {Op::Fill, 7},
          {Op::Fill, 9},
          {Op::Render, 4},
          {Op::Render, 40}}},
        {"a render ending inside a run, then a write",
         {{Op::Fill, 10}, {Op::Render, 4}, {Op::Write, 5}, {Op::Fill, 10}, {Op::Render, 20}}},
        {"a run played in parts",
         {{Op::Fill, 10}, {Op::Render, 4}, {Op::Render, 3}, {Op::Fill, 11}, {Op::Render, 20}}},
        {"runs across the ring's end",
         {{Op::Write, C - 7},
          {Op::Render, C - 20},
          {Op::Fill, 60},
          {Op::Fill, 60},
          {Op::Write, 2},
          {Op::Render, 90},
          {Op::Render, 60}}},
        {"a full queue keeps what fits",
         {{Op::Write, C - 10},
          {Op::Write, 25},
          {Op::Fill, 5},
          {Op::Render, C + 3},
          {Op::Fill, C + 9},
          {Op::Render, C}}},
        {"nothing asked",
         {{Op::Write, 0}, {Op::Render, 0}, {Op::Fill, -3}, {Op::Write, -1}, {Op::Render, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pcm_stream_init();
        Model model;
        float next = 1.0f;  // each written frame different, so that order and loss show
        for (const auto& [op, n] : c.ops) {
            if (op == Op::Render) {
                std::vector<float> got(2 * static_cast<size_t>(n > 0 ? n : 0) + 2, 0.5f), want = got;
                pcm_stream_render(got.data(), n);
                model.render(want.data(), n > 0 ? n : 0);
                ASSERT_EQ(got, want);
                continue;
            }
            // A run's level is -level on the right, so that the sides stay apart.
            const float level = op == Op::Fill ? 1000.0f + static_cast<float>(n) : 0.0f;
            std::vector<std::pair<float, float>> frames;
            std::vector<float> interleaved;
            for (int i = 0; i < n; ++i) {
                const float v = op == Op::Write ? next : level;
                next += 1.0f;
                frames.emplace_back(v, -v);
                interleaved.push_back(v);
                interleaved.push_back(-v);
            }
            const int fit =
                op == Op::Write ? pcm_stream_write(interleaved.data(), n) : pcm_stream_fill(level, -level, n);
            EXPECT_EQ(fit, model.write(frames));
        }
        EXPECT_EQ(pcm_stream_queued(), static_cast<int>(model.queue.size()));
        EXPECT_EQ(pcm_stream_played(), model.played);
        EXPECT_EQ(pcm_stream_starved(), model.starved);
    }
}

}  // namespace
