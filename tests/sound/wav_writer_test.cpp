// The WAV file the headless runner writes.
#include "host/wav_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/test_support.h"

namespace {

// Builds the value from its top byte down, so the bytes at `at` to `at + 3` are read as
// little-endian. The cast to uint8_t matters: a plain char of 0x80 or more may be negative, and
// its sign bits would spoil the OR. The string must hold four bytes from `at` on.
uint32_t u32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

// The low byte comes first, and both bytes are made unsigned before they are joined, as in u32.
uint16_t u16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}

// The process id keeps test processes that run at the same time from writing each other's files.
std::string temp_path(const char* name) {
    return std::string("/tmp/qorvan-wav-") + std::to_string(getpid()) + "-" + name;
}

TEST(WavWriter, HeaderDescribesTheSamplesWrittenInAnyNumberOfCalls) {
    struct Case {
        const char* what;
        std::vector<int> calls;  // frames per write
    } cases[] = {
        {"nothing written", {}}, {"one write", {3}}, {"several, with an empty one", {1, 0, 2000, 5}}};
    // The samples run on from one call to the next, so a lost, repeated or reordered block shows
    // in the comparison at the end. In the third case 4012 samples climb by 37 from -2963 and wrap
    // around the 16-bit range, which exercises negative values and both byte halves.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = temp_path("a.wav");
        WavWriter w;
        ASSERT_TRUE(w.open(path.c_str()));
        std::vector<int16_t> all;
        int16_t next = -3000;
        for (int frames : c.calls) {
            std::vector<int16_t> block;
            for (int i = 0; i < 2 * frames; ++i) block.push_back(next += 37);
            // A write of 0 frames must succeed too; its block is empty, so the pointer passed may
            // be null.
            EXPECT_TRUE(w.write(block.data(), frames));
            all.insert(all.end(), block.begin(), block.end());
        }
        ASSERT_TRUE(w.close());
        const std::string f = read_file(path);
        std::remove(path.c_str());
        // 44 bytes of header, then two bytes for each sample of either channel.
        ASSERT_EQ(f.size(), 44 + 2 * all.size());
        EXPECT_EQ(f.substr(0, 4), "RIFF");
        // The RIFF size leaves out the first eight bytes, the tag and the size field itself.
        EXPECT_EQ(u32(f, 4), f.size() - 8);
        EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(u32(f, 16), 16u);
        EXPECT_EQ(u16(f, 20), 1);  // PCM
        EXPECT_EQ(u16(f, 22), 2);
        EXPECT_EQ(u32(f, 24), 48000u);
        // A frame is two channels of two bytes, 4 in all, so a second takes 48000 * 4 = 192000
        // bytes.
        EXPECT_EQ(u32(f, 28), 192000u);
        EXPECT_EQ(u16(f, 32), 4);
        EXPECT_EQ(u16(f, 34), 16);
        EXPECT_EQ(f.substr(36, 4), "data");
        EXPECT_EQ(u32(f, 40), 2 * all.size());
        for (size_t i = 0; i < all.size(); ++i)
            ASSERT_EQ(static_cast<int16_t>(u16(f, 44 + 2 * i)), all[i]) << i;
    }
}

TEST(WavWriter, UnwritablePlaceFailsAndNothingIsWrittenAfterClose) {
    WavWriter w;
    EXPECT_FALSE(w.open("/nonexistent-directory/out.wav"));
    const int16_t s[2] = {1, 2};
    EXPECT_FALSE(w.write(s, 1));
    const std::string path = temp_path("b.wav");
    ASSERT_TRUE(w.open(path.c_str()));
    ASSERT_TRUE(w.close());
    EXPECT_FALSE(w.write(s, 1));
    EXPECT_EQ(read_file(path).size(), 44u);
    std::remove(path.c_str());
}

}  // namespace

namespace {

// The limit is the format's 4 GiB; a small one stands in for it here.
TEST(WavWriter, FileEndsCleanlyAtItsSizeLimit) {
    const std::string path = temp_path("limit.wav");
    // 4000 bytes of data are 1000 frames of 4 bytes. The first write takes 800, so the second can
    // place 200 of its 900 and reports false although those 200 are kept.
    WavWriter w(4000);
    ASSERT_TRUE(w.open(path.c_str()));
    std::vector<int16_t> samples(2 * 900);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i);
    EXPECT_TRUE(w.write(samples.data(), 800));
    EXPECT_FALSE(w.full());
    EXPECT_FALSE(w.write(samples.data(), 900)) << "only 200 of these frames fit";
    EXPECT_TRUE(w.full());
    EXPECT_FALSE(w.write(samples.data(), 1));
    EXPECT_EQ(w.frames_written(), 1000u);
    ASSERT_TRUE(w.close()) << "what fits is a complete file";
    EXPECT_TRUE(w.full());
    const std::string f = read_file(path);
    std::remove(path.c_str());
    ASSERT_EQ(f.size(), 44u + 4000u);
    EXPECT_EQ(u32(f, 4), f.size() - 8);
    EXPECT_EQ(u32(f, 40), 4000u);
    EXPECT_EQ(static_cast<int16_t>(u16(f, 44 + 4 * 800)), 0) << "the second write starts at its first frame";
    // 36 + 0xFFFFFFD8 is 0xFFFFFFFC; one more frame of 4 bytes would carry the size field past 32
    // bits.
    EXPECT_EQ(WAV_MAX_DATA_BYTES, 0xFFFFFFD8u) << "the RIFF size field holds 36 + data bytes";
}

}  // namespace
