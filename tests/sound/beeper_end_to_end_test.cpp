// The whole system: BEEP typed into 48K BASIC comes out of the PC speaker at the note's pitch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

std::vector<int16_t> left_channel(const std::string& wav) {
    std::vector<int16_t> out;
    for (size_t i = 44; i + 4 <= wav.size(); i += 4)
        out.push_back(
            static_cast<int16_t>(static_cast<uint8_t>(wav[i]) | (static_cast<uint8_t>(wav[i + 1]) << 8)));
    return out;
}

// BEEP 1,n plays the note n semitones above middle C for a second: 1,0 is middle C (261.63 Hz),
// 1,9 the A above it (440 Hz). The ROM flips the speaker bit twice a cycle, once with bit 4 set,
// and each flip puts the PC speaker on for its scanline: one pulse a cycle.
TEST(BeeperEndToEnd, BeepInBasicGivesPulsesAtTheNotesPitch) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    RomWorkdir dir;
    struct Note {
        const char* pitch;
        double hz;
    } notes[] = {{"0", 261.63}, {"9", 440.0}};
    for (const Note& note : notes) {
        SCOPED_TRACE(std::string("BEEP 1,") + note.pitch);
        // The free ROM takes keywords letter by letter; a doubled letter needs the key let go longer.
        const std::string keys =
            std::string("wait:150 text:BE wait:10 text:EP space text:1,") + note.pitch + " enter wait:150";
        std::string err;
        ASSERT_EQ(run_headless(dir.path(),
                               "--model 48 --sound-device 5 --frames 400 --wav out.wav --keys '" + keys + "'",
                               nullptr, &err),
                  0)
            << err;
        const std::string wav = read_file(dir.path() + "/out.wav");
        ASSERT_GT(wav.size(), 44u);
        const std::vector<int16_t> x = left_channel(wav);
        std::vector<size_t> pulses;
        for (size_t i = 1; i < x.size(); ++i)
            if (x[i] > 1500 && x[i - 1] <= 1500) pulses.push_back(i);
        ASSERT_GT(pulses.size(), 200u) << "no beep heard";
        const double seconds = static_cast<double>(pulses.back() - pulses.front()) / 48000;
        EXPECT_NEAR(seconds, 1.0, 0.03);
        const double rate = static_cast<double>(pulses.size() - 1) / seconds;
        EXPECT_NEAR(rate, note.hz, note.hz * 0.01);
    }
}

}  // namespace
