// The tape as a signal: images read into blocks, the pulses each block plays, their timing per
// model, the EAR bit of port 0xFE, auto-play, and the ROM trap serving TZX blocks.
#include "tape/tape_deck.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/z80.h"
#include "machine/beam.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "tape/tape.h"
#include "tests/support/test_support.h"
#include "tests/tape/tape_test_support.h"
#include "ui/dialogs.h"
#include "ui/tape_menu.h"

using namespace tape_test;

namespace {

// An edge as the recorder hears it: the T-state at which the level changes and the level from then
// on. The tests build the same list with edges_of() from the pulses they expect and compare the
// two entry by entry, so an edge too many, a missing one and a late one all show.
struct Edge {
    int64_t at;
    int level;
};
// Shared by the whole file, because the listener is a plain global object. SetUp() empties it
// before each test, and a test that plays several images in a loop has to clear it again for each,
// or the edges of the case before would be counted too.
std::vector<Edge> edges;
struct Recorder final : TapeLevelListener {
    void level_changed(int32_t tstate, int level) override { edges.push_back({tstate, level}); }
} recorder;

// Plays images through a deck that belongs to the test, while the recorder listens in place of the
// listener that was set before. The tests that need ports, the trap or the file functions use the
// deck inside `spectrum` instead, and leave deck_ alone.
class TapeDeckTest : public FreshMachineTest {
   protected:
    TapeDeckTest() : FreshMachineTest(MODEL_48K) {}
    void SetUp() override {
        FreshMachineTest::SetUp();
        edges.clear();
        kept_listener_ = set_tape_level_listener(&recorder);
    }
    // The earlier listener goes back before the base class takes the machine down. Left in place,
    // the recorder would go on filling `edges` from whatever plays next.
    void TearDown() override {
        set_tape_level_listener(kept_listener_);
        FreshMachineTest::TearDown();
    }

    std::string load(const std::string& image) {
        return tape_deck_load(deck_, std::span(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
    }

    // Loads the image into deck_ and plays it to its end (or a stop) on the given model.
    void play_all(const std::string& image, int model = MODEL_48K) {
        // A failed ASSERT in a helper returns from the helper and not from the test. An image that
        // does not load therefore leaves `edges` as the caller had it, and the caller's own size
        // check is what ends the test.
        ASSERT_EQ(load(image), "");
        tape_deck_play(deck_, 0, model);
        // 2^40 T-states are about 87 hours at 3.5 MHz, far beyond the images used here, so one
        // call runs the tape to its end or to a stop block.
        tape_deck_advance(deck_, int64_t{1} << 40, model);
    }

    RomWorkdir dir_;
    // deck_ keeps a pointer to this member, so it stands before deck_: members are constructed in
    // the order of declaration and destroyed in the reverse order.
    TapeMedia media_;  // its own tape, apart from the machine's
    TapeDeck deck_{.media = &media_};
    TapeLevelListener* kept_listener_ = nullptr;
};

// A pulse as a test expects it: its file length and the level it sets (TOGGLE: the other one).
constexpr int TOGGLE = -1;
// A level of TOGGLE suits blocks that flip the signal with each pulse. A fixed 0 or 1 suits blocks
// that set it, and makes no edge where the signal already has that level.
struct Pulse {
    uint32_t length;
    int level = TOGGLE;
};

// The edges those pulses make at 3.5 MHz from a low start.
std::vector<Edge> edges_of(const std::vector<Pulse>& pulses) {
    std::vector<Edge> out;
    int level = 0;
    int64_t t = 0;
    for (const Pulse& p : pulses) {
        const int next = p.level == TOGGLE ? !level : p.level;
        // An edge lies at the start of its pulse, and a pulse that keeps the level only passes
        // time. Pulses of 100, 200 and 300 give edges at 0 (high), 100 (low) and 300 (high). The
        // end at 600 gives none, so a last pulse needs another after it to be closed.
        if (next != level) out.push_back({t, next});
        level = next;
        t += p.length;
    }
    return out;
}

std::vector<Pulse> repeat(uint32_t length, int n) {
    return std::vector<Pulse>(static_cast<size_t>(n), Pulse{length});
}

std::vector<Pulse> operator+(std::vector<Pulse> a, const std::vector<Pulse>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The two pulses of each bit, most significant first; `used` bits of the last byte.
std::vector<Pulse> bits(const std::string& data, uint32_t zero, uint32_t one, int used = 8) {
    std::vector<Pulse> out;
    for (size_t i = 0; i < data.size(); ++i) {
        // Only the last byte is cut short. For the bytes 0x80 0x40 with 2 bits used, the bits are
        // 1 0 0 0 0 0 0 0 and then 0 1: ten bits, twenty pulses.
        const int n = i + 1 == data.size() ? used : 8;
        for (int b = 0; b < n; ++b) {
            // The cast keeps a char of 0x80 and above from being widened with its sign before the
            // mask is applied. The mask starts at 0x80 and moves right, so the top bit goes first.
            const uint32_t l = (static_cast<uint8_t>(data[i]) & (0x80 >> b)) ? one : zero;
            out.push_back({l});
            out.push_back({l});
        }
    }
    return out;
}

// One byte as a string.
std::string b(int v) { return std::string(1, static_cast<char>(v)); }

std::string tone(uint16_t length, uint16_t count) { return b(0x12) + le(length, 2) + le(count, 2); }
std::string pause_block(uint16_t ms) { return b(0x20) + le(ms, 2); }

// A run that is not written as a single byte is a zero byte followed by the count in four bytes,
// low byte first: 0x2C + 0x01 * 256 = 300. The three runs thus cover both forms and a return to
// the short one.
std::string csw_rle() { return bytes({10, 0, 0x2C, 0x01, 0x00, 0x00, 5}); }  // 10, 300, 5 samples
// Wraps CSW data in TZX block 0x18. The length field counts what follows it: 2 bytes of pause, 3
// of sample rate, 1 of compression, 4 for the number of pulses, then the data. With the 7 bytes of
// csw_rle() that makes 17.
std::string csw_block(const std::string& data, int compression) {
    const std::string body =
        le(0, 2) + le(44100, 3) + std::string(1, static_cast<char>(compression)) + le(3, 4) + data;
    return b(0x18) + le(static_cast<uint32_t>(body.size()), 4) + body;
}
std::string zlib_of(const std::string& s) {
    // `n` goes in as the room available, the worst case for this input, and comes back as the size
    // really used. The string is then cut to that size, so no padding follows the stream in the
    // image.
    uLongf n = compressBound(s.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), s.size());
    out.resize(n);
    return out;
}
// CSW samples at 44100 Hz in 3.5 MHz T-states, from the running sum of samples.
std::vector<Pulse> csw_pulses() {
    std::vector<Pulse> out;
    uint64_t samples = 0, t = 0;
    for (uint64_t n : {10, 300, 5}) {
        samples += n;
        // The total is converted, not the single run, so the rounding does not add up. The totals
        // 10, 310 and 315 samples give 793, 24603 and 25000 T-states, hence pulses of 793, 23810
        // and 397. Converted one by one they would be 793, 23809 and 396, two T-states short at
        // the end.
        const uint64_t next = samples * 3500000 / 44100;
        out.push_back({static_cast<uint32_t>(next - t)});
        t = next;
    }
    return out;
}

// A generalized-data block: pilot symbols 600 (x3) and 200 (x1); data symbols 0 = 100,100 and
// 1 = 200,200, with the bits 1 0 1.
std::string generalized_block() {
    // After the pause come two groups of the same shape: how many entries the stream has, the most
    // pulses a symbol holds, and how many symbols are defined. The pilot has 2 stream entries, 1
    // pulse and 2 symbols; the data has 3, 2 and 2. With two symbols a data entry takes one bit,
    // so three entries fit in the single byte 0xA0.
    std::string body = le(0, 2) + le(2, 4) + b(1) + b(2) + le(3, 4) + b(2) + b(2);
    body += b(0x00) + le(600, 2) + b(0x00) + le(200, 2);                            // pilot symbols
    body += b(0x00) + le(3, 2) + b(0x01) + le(1, 2);                                // pilot stream
    body += b(0x00) + le(100, 2) + le(100, 2) + b(0x00) + le(200, 2) + le(200, 2);  // data symbols
    body += b(0xA0);                                                                // 1 0 1
    return b(0x19) + le(static_cast<uint32_t>(body.size()), 4) + body;
}

// One image and the pulses it should give. `blocks` holds the blocks alone; the test passes them
// through tzx() before playing.
struct BlockCase {
    const char* name;
    std::string blocks;
    std::vector<Pulse> pulses;
};

TEST_F(TapeDeckTest, EachBlockPlaysItsPulses) {
    // Three blocks that carry no signal but must be stepped over by their own lengths. The 8 in
    // `info` counts 1 byte for the number of texts, 1 for the kind, 1 for the text's length and 5
    // for "TITLE". The unknown block has a four-byte length after its number, which is what lets a
    // reader skip it. A wrong step would lose the tone placed after them.
    const std::string text = b(0x30) + b(5) + "HELLO";
    const std::string info = b(0x32) + le(8, 2) + b(1) + b(0) + b(5) + "TITLE";
    const std::string unknown = b(0x4B) + le(3, 4) + "abc";
    // Jumps and calls count in blocks from the block they stand in. In the call case the call is
    // block 0 and its entries 2 and 4 run the tones of 100 and 300. Play then goes on at block 1:
    // 900, 100, a return that belongs to no call and is passed over, and 300. Pauses are in
    // milliseconds of 3500 T-states, so 3 ms is 10500. Setting the level high before a tone gives
    // two edges at T-state 0: up by the block, down by the tone's first pulse.
    const BlockCase cases[] = {
        {"pure tone", tone(700, 3), repeat(700, 3)},
        {"pulse sequence", b(0x13) + b(3) + le(100, 2) + le(200, 2) + le(300, 2), {{100}, {200}, {300}}},
        {"pure data, two bits of the last byte",
         b(0x14) + le(300, 2) + le(600, 2) + b(2) + le(0, 2) + le(2, 3) + b(0x80) + b(0x40),
         bits("\x80\x40", 300, 600, 2)},
        {"a pause closes the last pulse and keeps the level it gives, high, until the next block",
         tone(500, 2) + pause_block(3) + tone(700, 2),
         repeat(500, 2) + std::vector<Pulse>{{10500}} + repeat(700, 2)},
        {"a pause after a pause changes nothing", tone(500, 1) + pause_block(2) + pause_block(2),
         repeat(500, 1) + std::vector<Pulse>{{7000}, {7000, 0}}},
        {"direct recording sets the level per sample",
         b(0x15) + le(100, 2) + le(0, 2) + b(4) + le(2, 3) + b(0xF0) + b(0xA0),
         {{400, 1}, {400, 0}, {100, 1}, {100, 0}, {100, 1}, {100, 0}}},
        {"a loop repeats its blocks", b(0x24) + le(3, 2) + tone(200, 1) + b(0x25), repeat(200, 3)},
        {"calls run their blocks, then the block after the call",
         b(0x26) + le(2, 2) + le(2, 2) + le(4, 2) + tone(900, 1) + tone(100, 1) + b(0x27) + tone(300, 1) +
             b(0x27),
         {{100}, {300}, {900}, {100}, {300}}},
        {"a jump skips blocks", b(0x23) + le(2, 2) + tone(900, 1) + tone(100, 1), {{100}}},
        {"a selection takes its first choice",
         b(0x28) + le(5, 2) + b(0x01) + le(2, 2) + b(0x01) + "A" + tone(900, 1) + tone(100, 1),
         {{100}}},
        {"set signal level", b(0x2B) + le(1, 4) + b(0x01) + tone(100, 1), {{0, 1}, {100}}},
        {"information, glue and unknown blocks pass no time",
         text + info + b(0x5A) + std::string("XTape!\x1A\x01\x14", 9) + unknown + tone(100, 1),
         {{100}}},
        {"a stop block stops the tape", tone(100, 1) + pause_block(0) + tone(100, 1), {{100}}},
        {"CSW recording, RLE", csw_block(csw_rle(), 1), csw_pulses()},
        {"CSW recording, Z-RLE", csw_block(zlib_of(csw_rle()), 2), csw_pulses()},
        {"generalized data", generalized_block(),
         repeat(600, 3) + std::vector<Pulse>{{200}, {200}, {200}, {100}, {100}, {200}, {200}}},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        edges.clear();
        play_all(tzx(c.blocks));
        const std::vector<Edge> want = edges_of(c.pulses);
        // The sizes must be equal before the loop, which indexes both lists by the length of one.
        ASSERT_EQ(edges.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(edges[i].at, want[i].at) << "edge " << i;
            EXPECT_EQ(edges[i].level, want[i].level) << "edge " << i;
        }
        EXPECT_FALSE(deck_.playing);
    }
}

// A ".TAP" block plays as a standard-speed block with a second's pause after it, as on a tape the
// ROM saved. The pause closes the block's last pulse: a tape that ended on a pulse of the low
// level would otherwise leave the loader waiting for the last bit's second edge.
TEST_F(TapeDeckTest, ATapBlockIsFollowedByASecondsPauseThatClosesItsLastPulse) {
    const std::string first = tap_block(0x00, "HEAD"), second = tap_block(0xFF, "DATA");
    play_all(first + second);
    // substr(2) drops the length field, which is not sent as signal; flag, data and checksum are.
    // Both blocks here have 6 such bytes, 96 pulses. With the pilot, two sync pulses and the
    // pause, that makes 8162 edges for the first and 3322 for the second. Both counts are even, so
    // the second block starts from a low level like the first.
    auto block = [](const std::string& tap, int pilot) {
        return repeat(2168, pilot) + std::vector<Pulse>{{667}, {735}} + bits(tap.substr(2), 855, 1710) +
               std::vector<Pulse>{{1000 * 3500}};
    };
    const std::vector<Edge> want = edges_of(block(first, 8063) + block(second, 3223));
    ASSERT_EQ(edges.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(edges[i].at, want[i].at) << "edge " << i;
        EXPECT_EQ(edges[i].level, want[i].level) << "edge " << i;
    }
    EXPECT_FALSE(deck_.playing);
}

TEST_F(TapeDeckTest, CswFilesPlayTheirRecordingFromTheirInitialPolarity) {
    // The length 25 is given for the signature and the two version bytes because the version 2
    // literal ends in a zero byte, which a string built from a plain literal would drop. The two
    // headers differ in layout: version 1 has a two-byte rate, while version 2 has a four-byte
    // one, a pulse count and a header extension, here the two bytes "xx" that must be skipped
    // before the data.
    const std::string v1 = std::string("Compressed Square Wave\x1A\x01\x01", 25) + le(44100, 2) + b(1) +
                           b(1) + std::string(3, '\0') + csw_rle();
    const std::string v2 = std::string("Compressed Square Wave\x1A\x02\x00", 25) + le(44100, 4) + le(3, 4) +
                           b(2) + b(0) + b(2) + std::string(16, 'A') + "xx" + zlib_of(csw_rle());
    struct Case {
        const char* name;
        std::string image;
        int first_level;
    };
    for (const Case& c :
         {Case{"version 1, RLE, starting high", v1, 1}, Case{"version 2, Z-RLE, starting low", v2, 0}}) {
        SCOPED_TRACE(c.name);
        edges.clear();
        play_all(c.image);
        // Each pulse an edge, from the first level on; starting low needs the level high first.
        std::vector<Edge> expected;
        if (c.first_level == 0) expected.push_back({0, 1});
        int64_t t = 0;
        int level = c.first_level;
        // Starting high, the edges are at 0 (up), 793 (down) and 24603 (up). Starting low, they
        // are at 0 (up), 0 (down), 793 (up) and 24603 (down). Neither list has an edge at 25000,
        // where the last run ends.
        for (const Pulse& p : csw_pulses()) {
            expected.push_back({t, level});
            t += p.length;
            level = !level;
        }
        ASSERT_EQ(edges.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(edges[i].at, expected[i].at) << i;
            EXPECT_EQ(edges[i].level, expected[i].level) << i;
        }
    }
    // Major version 3 has no known layout, so the load must report the version instead of trying
    // to read the rest.
    const std::string bad = std::string("Compressed Square Wave\x1A\x03\x00", 25) + std::string(16, '\0');
    EXPECT_EQ(tape_deck_load(deck_, std::span(reinterpret_cast<const uint8_t*>(bad.data()), bad.size())),
              "CSW VERSION NOT SUPPORTED");
}

std::string pzx_block(const char* tag, const std::string& body) {
    // A tag of exactly four characters, then the size of the body alone. Since the size does not
    // include these eight bytes, an empty body is written with a size of 0.
    return std::string(tag, 4) + le(static_cast<uint32_t>(body.size()), 4) + body;
}

TEST_F(TapeDeckTest, PzxFilesPlayTheirPulsesDataAndPausesThenStop) {
    // In PULS, a word with its top bit set is a repeat count: 0x8003 and 1000 are three pulses of
    // 1000. A second such word carries the high part of a long pulse: 0x8001, 0x8001, 2 is one
    // pulse of 65536 + 2 = 65538. In DATA, the top bit of the count gives a high start and the
    // rest the number of bits, 3; the 700 is the tail after them. The first pulse is low like the
    // idle signal, so 13 pulses make 12 edges.
    const std::string image = pzx_block("PZXT", b(1) + b(0)) +
                              pzx_block("PULS", le(0x8003, 2) + le(1000, 2) + le(500, 2) + le(0x8001, 2) +
                                                    le(0x8001, 2) + le(2, 2)) +
                              pzx_block("DATA", le(0x80000003u, 4) + le(700, 2) + b(2) + b(2) + le(300, 2) +
                                                    le(300, 2) + le(600, 2) + le(600, 2) + b(0xA0)) +
                              pzx_block("PAUS", le(1000, 4)) + pzx_block("BRWS", "Side A") +
                              pzx_block("STOP", le(0, 2)) + pzx_block("PULS", le(100, 2));
    play_all(image);
    // Pulses from low, repeated and one of 17 bits; bits 1 0 1 from high; the tail; the pause low.
    const std::vector<Pulse> pulses = {{1000, 0}, {1000}, {1000}, {500}, {65538}, {600, 1}, {600},
                                       {300},     {300},  {600},  {600}, {700},   {1000, 0}};
    const std::vector<Edge> want = edges_of(pulses);
    ASSERT_EQ(edges.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(edges[i].at, want[i].at) << i;
        EXPECT_EQ(edges[i].level, want[i].level) << i;
    }
    EXPECT_FALSE(deck_.playing);
    EXPECT_EQ(deck_.current, 6u) << "stopped after the STOP block";
    EXPECT_EQ(tape_block_text(deck_, 4), "TEXT: Side A");

    // The first block takes 10 bytes and the second 20, so 20 bytes end in the middle of the
    // second. The message counts the blocks that were read whole.
    const std::string cut = image.substr(0, 20);
    EXPECT_EQ(tape_deck_load(deck_, std::span(reinterpret_cast<const uint8_t*>(cut.data()), cut.size())),
              "PZX FILE DAMAGED AFTER BLOCK 1");
}

// The blocks that stop the tape only on a 48K (TZX 0x2A, a PZX STOP whose flag says so) go by the
// model the deck plays to, whatever the machine record's model is.
TEST_F(TapeDeckTest, StopBlocksFor48KStopOnlyThe48KsTape) {
    const std::string tzx_stop = tzx(tone(100, 1) + b(0x2A) + le(0, 4) + tone(300, 1));
    // Each PULS block begins low: 100 low, 100 high; then 300 low, 300 high.
    const std::string pzx_stop = pzx_block("PZXT", b(1) + b(0)) + pzx_block("PULS", le(100, 2) + le(100, 2)) +
                                 pzx_block("STOP", le(1, 2)) + pzx_block("PULS", le(300, 2) + le(300, 2));
    struct Case {
        const char* name;
        const std::string& image;
        int model;
        // For TZX the tone of 100 gives one edge, and the tone after the stop block a second. For
        // PZX the first block gives one, as its low half changes nothing; the second block begins
        // low after a high pulse and so adds two.
        size_t edges;
    };
    const Case cases[] = {{"TZX, 48K", tzx_stop, MODEL_48K, 1},
                          {"TZX, 128K", tzx_stop, MODEL_128K, 2},
                          {"TZX, Pentagon", tzx_stop, MODEL_PENTAGON, 2},
                          {"PZX, 48K", pzx_stop, MODEL_48K, 1},
                          {"PZX, 128K", pzx_stop, MODEL_128K, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The machine is set to the opposite kind of the model passed to the deck. A deck that
        // looked at `spectrum.model` would stop on the wrong cases and fail here.
        spectrum.model = c.model == MODEL_48K ? MODEL_128K : MODEL_48K;
        edges.clear();
        play_all(c.image, c.model);
        EXPECT_EQ(edges.size(), c.edges);
        EXPECT_FALSE(deck_.playing);
    }
}

TEST_F(TapeDeckTest, PulsesKeepTheFilesTimingWithinOneTStateOverAWholeBlockOnEveryModel) {
    std::string data;
    // 73 is odd, so the first 256 steps go through all byte values once before they repeat. The
    // data thus mixes zero and one bits in many orders, and the error is measured over a long run
    // of unequal pulses.
    for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i * 73 + 5));
    const TurboTimings t{1801, 451, 503, 499, 997, 400};
    const std::vector<Pulse> pulses = repeat(t.pilot, t.pilot_pulses) +
                                      std::vector<Pulse>{{t.sync1}, {t.sync2}} +
                                      bits(data, t.zero, t.one, 5) + std::vector<Pulse>{{3500}};
    struct ModelCase {
        int model;
        double clock;
    };
    for (const ModelCase& m : {ModelCase{MODEL_48K, 3500000.0}, ModelCase{MODEL_128K, 3546900.0},
                               ModelCase{MODEL_PENTAGON, 3546900.0}}) {
        SCOPED_TRACE(m.model);
        edges.clear();
        play_all(tzx(tzx_turbo(t, data, 1, 5)), m.model);
        const std::vector<Edge> want = edges_of(pulses);
        ASSERT_EQ(edges.size(), want.size());
        double worst = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            // The exact time is worked out from the start of the tape for each edge, so an error
            // that grows from pulse to pulse cannot hide. At 3546900 Hz a length of 1801 becomes
            // 1825.13 T-states; dropping the fraction each time would lose about 53 T-states over
            // 400 such pulses, against the one allowed.
            const double exact = static_cast<double>(want[i].at) * m.clock / 3500000.0;
            worst = std::max(worst, std::fabs(static_cast<double>(edges[i].at) - exact));
            ASSERT_EQ(edges[i].level, want[i].level) << "edge " << i;
        }
        EXPECT_LE(worst, 1.0);
        // At 3.5 MHz the file's unit is the machine's own T-state, so there is nothing to round
        // and even a difference of one is wrong.
        if (m.model == MODEL_48K) {
            EXPECT_EQ(worst, 0.0);
        }
    }
}

TEST_F(TapeDeckTest, HostileImagesAreRefusedOrCutAndNeverHang) {
    struct Case {
        const char* name;
        std::string image;
        std::string message;
        size_t blocks;
    };
    // A TZX block that runs past the end is dropped and reported, while a TAP block that does so
    // is kept, cut at the end of the image. "ZXT" is too short for the TZX signature, so its first
    // two bytes are read as a TAP length, 0x585A = 22618, with one byte present. A foreign version
    // number alone is no reason to refuse; it becomes the message only when the blocks do not read
    // either.
    const Case cases[] = {
        {"a block running past the end keeps the blocks before it",
         tzx(tone(100, 1) + tzx_turbo({1, 1, 1, 1, 1, 1}, "abc").substr(0, 12)),
         "TZX FILE DAMAGED AFTER BLOCK 1", 1},
        {"a CSW length beyond the image", tzx(b(0x18) + le(0xFFFFFFF0u, 4) + "xx"),
         "TZX FILE DAMAGED AFTER BLOCK 0", 0},
        {"version bytes swapped", std::string("ZXTape!\x1A\x0A\x01", 10) + tone(1, 1), "", 1},
        {"another version whose blocks read as version 1's",
         std::string("ZXTape!\x1A\x02\x00", 10) + tone(1, 1), "", 1},
        {"another version whose blocks do not read",
         std::string("ZXTape!\x1A\x02\x00", 10) + tone(1, 1).substr(0, 3), "TZX VERSION 2.00 NOT SUPPORTED",
         0},
        {"a short signature is a TAP image", "ZXT", "", 1},
        {"a TAP block longer than the image", bytes({0xFF, 0x00, 0xFF}) + "abc", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& s = c.image;
        EXPECT_EQ(tape_deck_load(deck_, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size())),
                  c.message);
        EXPECT_EQ(media_.blocks.size(), c.blocks);
        for (const TapeBlock& b : media_.blocks) EXPECT_LE(b.end, s.size());
    }

    // Two jumps to each other, a loop of nothing, a call of a call: the tape ends, no time passed.
    for (const std::string& blocks : {b(0x23) + le(1, 2) + b(0x23) + le(0xFFFF, 2),
                                      b(0x24) + le(0xFFFF, 2) + b(0x25) + b(0x23) + le(0xFFFE, 2),
                                      b(0x26) + le(1, 2) + le(0, 2), b(0x23) + le(0x8000, 2)}) {
        // Offsets are signed 16-bit numbers: 0xFFFF is -1, 0xFFFE is -2, and 0x8000 points 32768
        // blocks before the start. The first two images circle for ever without a pulse, and the
        // third calls itself. No time passes in them, so the T-state limit given to the deck could
        // not end them; the deck has to notice by itself.
        edges.clear();
        play_all(tzx(blocks));
        EXPECT_FALSE(deck_.playing);
        EXPECT_TRUE(tape_deck_at_end(deck_));
        EXPECT_TRUE(edges.empty());
    }
}

TEST_F(TapeDeckTest, TheTrapsSearchEndsAtACircleButFollowsLongLoopsAndCallsToTheirStandardBlock) {
    const std::string data = tzx_standard(tap_block(0xFF, "DATA"));
    const std::string text = b(0x30) + b(1) + "T";
    struct Case {
        const char* name;
        std::string blocks;
        size_t served;  // SIZE_MAX: the tape ends
    };
    // A circle and a long loop both come back to the same blocks; they differ in that a loop has a
    // count that runs down. In the first case play goes 0, 1, 3, 2, 3, 2 and so on, and never
    // reaches the data in block 4. In the last case the call runs blocks 3 and 4, then block 4
    // alone, and the jump in block 1 leads to block 5, past the data in block 2.
    const Case cases[] = {
        {"a jump to the jump before it", text + b(0x23) + le(2, 2) + text + b(0x23) + le(0xFFFF, 2) + data,
         SIZE_MAX},
        {"a loop whose end jumps back before its start",
         b(0x24) + le(0xFFFF, 2) + text + b(0x25) + b(0x23) + le(0xFFFD, 2) + data, SIZE_MAX},
        {"a loop of 20000 text blocks, then data", b(0x24) + le(20000, 2) + text + b(0x25) + data, 3},
        {"a call of a text block and of a return, then a jump over the first data",
         b(0x26) + le(2, 2) + le(3, 2) + le(4, 2) + b(0x23) + le(4, 2) + data + text + b(0x27) + data, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = tzx(c.blocks);
        ASSERT_EQ(load(image), "");
        EXPECT_EQ(tape_deck_trap_block(deck_), c.served);
        // The search moves the deck: after a circle it is left at its end, and otherwise it is
        // not.
        EXPECT_EQ(tape_deck_at_end(deck_), c.served == SIZE_MAX);
    }
}

TEST_F(TapeDeckTest, TheBlockAtAFilePositionIsTheOneHoldingItFromAnyCurrentBlock) {
    const std::string image = tap_block(0x00, "HEAD") + tap_block(0xFF, "DATA!") + tap_block(0xFF, "");
    ASSERT_EQ(load(image), "");
    ASSERT_EQ(media_.blocks.size(), 3u);
    // Blocks of 8, 9 and 4 bytes: 0-7, 8-16, 17-20.
    const std::pair<long, size_t> positions[] = {{-1, 0}, {0, 0},  {7, 0},  {8, 1},  {16, 1},
                                                 {17, 2}, {20, 2}, {21, 3}, {500, 3}};
    // The answer must not depend on where the tape stands, so the same positions are asked from
    // each block and from 3, the place after the last one. The positions lie on both sides of each
    // border, and those outside the file give the first block or the number of blocks.
    for (size_t current = 0; current <= 3; ++current) {
        deck_.current = current;
        for (const auto& [at, block] : positions)
            EXPECT_EQ(tape_deck_block_at(deck_, at), block) << at << " " << current;
    }
}

TEST_F(TapeDeckTest, ReadsOfPortFeGiveTheLevelOnBit6AtTheirTState) {
    write_file("tape/T.TZX", tzx(tone(1000, 4)));
    ASSERT_EQ(tape_choose_file(spectrum, "tape/T.TZX"), 1);
    frontend.settings.accelerate_loading =
        false;  // the reads come from one place: no loop is to be skipped here
    spectrum.cpu.tstates = 100;
    EXPECT_EQ(port_in(spectrum, 0xFEFE) & 0x40, 0) << "stopped: as without a tape";
    tape_play_stop(spectrum);
    ASSERT_TRUE(spectrum.tape_deck.playing);
    // `origin` counts on the deck's running clock, while the beam counts inside the frame. The
    // difference is the T-state of this frame at which the tone's first pulse begins.
    const int64_t start =
        spectrum.tape_deck.origin - spectrum.tape_deck.frame_start;  // the first edge, to high
    // The values stand just before and on the edges: 0 and 999 are in the first, high pulse, 1000
    // and 1999 in the second, low one. 2000 is high again and 3500 low.
    for (int32_t t : {0, 999, 1000, 1999, 2000, 3500}) {
        // The I/O cycle samples in its fourth T-state; early in the frame nothing contends it.
        spectrum.beam.access = static_cast<int32_t>(start) + t - 3;
        EXPECT_EQ(port_in(spectrum, 0xFEFE) & 0x40, (t / 1000) % 2 == 0 ? 0x40 : 0) << t;
    }
    spectrum.cpu.tstates = 0;
}

TEST_F(TapeDeckTest, ManyReadsInAFrameStartTheTapeAndAStopBlockStopsIt) {
    // Each tone lasts 20,000,000 T-states, about 286 frames of 69888, so the loop of at most 400
    // frames below is long enough to reach the stop block and still ends if the tape fails to
    // stop.
    const std::string image = tzx(tone(2000, 10000) + pause_block(0) + tone(2000, 10000));
    ASSERT_EQ(load(image), "");
    auto frame = [&](int reads) {
        // Reads 60 T-states apart put 500 of them in the first 30000 T-states, inside the frame.
        // They come before tape_deck_frame_end(), which closes the frame they are counted in and
        // moves `frame_start` on.
        for (int i = 0; i < reads; ++i) tape_deck_read(deck_, deck_.frame_start + i * 60, spectrum.model);
        tape_deck_frame_end(deck_, 69888, spectrum.model);
    };
    frame(8);  // the ROM's keyboard scan
    EXPECT_FALSE(deck_.playing);
    frame(500);  // a loader's edge loop
    EXPECT_TRUE(deck_.playing);
    for (int i = 0; i < 400 && deck_.playing; ++i) frame(500);
    EXPECT_FALSE(deck_.playing) << "at the stop block";
    EXPECT_EQ(deck_.current, 2u);
    // The same 500 reads that started the tape before must not start it now. Without that
    // difference a game that reads the keyboard often would run the tape on past the point where
    // it was meant to stop.
    frame(500);
    EXPECT_FALSE(deck_.playing) << "after a stop block the tape waits for the user";
    tape_deck_play(deck_, deck_.frame_start, spectrum.model);
    EXPECT_TRUE(deck_.playing);
}

// A tape that started by itself: the program listens for one frame, then is quiet. The tape stops
// only where the program can have heard nothing, and then plays that block again from its start.
TEST_F(TapeDeckTest, AQuietProgramStopsTheTapeOnlyAtABlockNobodyHeardAndPutsItBack) {
    const std::string leader = tone(2168, 8000);  // 250 frames
    struct Case {
        const char* name;
        std::string blocks;
        int quiet;             // frames without reads after the listening frame
        bool playing;          // after them
        int64_t due_min, due;  // playing: the next edge then, in T-states of the next frame (the
                               // tape starts at the end of the listening frame)
    };
    // In the second case the tone and the pause last 53,220,000 T-states. After 360 frames
    // 28,060,320 are left, and `due` must be exactly that. In the third case the leader begins
    // 3,520,000 T-states in, in the 51st quiet frame, and would end in the 299th. After 200 frames
    // the tape has been stopped inside it and set back to block 2.
    const Case cases[] = {
        {"the ROM's wait of 50 frames before the leader", leader, 51, true, 0, 2168},
        {"a long pause inside a loader plays whole", tone(2000, 10) + pause_block(15200) + leader, 360, true,
         15200 * 3500 + 20000 - 360 * 69888, 15200 * 3500 + 20000 - 360 * 69888},
        {"a block that began unheard goes back to its start", tone(2000, 10) + pause_block(1000) + leader,
         200, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = tzx(c.blocks);
        ASSERT_EQ(load(image), "");
        for (int i = 0; i < 500; ++i) tape_deck_read(deck_, deck_.frame_start + i * 60, spectrum.model);
        tape_deck_frame_end(deck_, 69888, spectrum.model);
        ASSERT_TRUE(deck_.playing);
        for (int f = 0; f < c.quiet; ++f) tape_deck_frame_end(deck_, 69888, spectrum.model);
        EXPECT_EQ(deck_.playing, c.playing);
        if (c.playing) {
            EXPECT_GE(deck_.due, c.due_min) << "nothing of the tape is lost";
            EXPECT_LE(deck_.due, c.due);
        } else {
            EXPECT_EQ(deck_.current, 2u);
            // The deck's edge counter runs on over stops and restarts, so the test takes the
            // difference.
            const uint64_t edges_before = deck_.edges;
            for (int i = 0; i < 500; ++i) tape_deck_read(deck_, deck_.frame_start + i * 60, spectrum.model);
            tape_deck_frame_end(deck_, 69888, spectrum.model);
            ASSERT_TRUE(deck_.playing) << "listening plays it again";
            tape_deck_advance(deck_, deck_.frame_start + 69888, spectrum.model);
            // The leader starts on the frame's first T-state, which gives the extra edge. The last
            // one in the frame is at 32 * 2168 = 69376, the next would be at 71544, so 33 are
            // expected.
            EXPECT_EQ(deck_.edges - edges_before, 69888 / 2168 + 1u) << "the leader, from its start";
        }
        tape_deck_clear(deck_);
    }
}

TEST_F(TapeDeckTest, AStoppedTapeGoesOnWithTheEdgesItHadWorkedOut) {
    const std::string image = tzx(tone(1000, 40));
    ASSERT_EQ(load(image), "");
    tape_deck_play(deck_, 0, spectrum.model);
    // Edges 0 to 10 have been played, the last at 10000, and 500 T-states remain until the next.
    // Stopping must keep that remainder: played again from 60500, edge 11 comes at 61000, which is
    // 51000 after edge 10, and the later ones follow at 1000 as before.
    tape_deck_advance(deck_, 10500, spectrum.model);
    tape_deck_stop(deck_);
    tape_deck_play(deck_, 60500, spectrum.model);
    tape_deck_advance(deck_, int64_t{1} << 40, spectrum.model);
    ASSERT_EQ(edges.size(), 40u);
    for (size_t i = 1; i < edges.size(); ++i)
        EXPECT_EQ(edges[i].at - edges[i - 1].at, i == 11 ? 51000 : 1000) << "edge " << i;
}

// The loader's registers at the edge routine, as the ROM leaves them (see tape_load_test.cpp).
Z80Regs loader_regs(uint8_t wanted, uint16_t de, uint16_t ix) {
    Z80Regs r{};
    // The high byte holds the flag the loader wants, and bit 0, the carry, is set for LOAD as
    // opposed to VERIFY. A wanted flag of 0xFF gives 0xFF01.
    r.af_alt = static_cast<uint32_t>(wanted << 8) | 0x01;
    r.de = de;
    r.ix = ix;
    r.sp = 0xFF00;
    r.pc = TAPE_LOAD_TRAP;
    // Two return addresses lie on the stack. The trap needs both: a block served whole returns
    // through the second, and a single edge through the first.
    push_words(0xFF00, {0x056F, 0x053F});
    return r;
}

TEST_F(TapeDeckTest, TheTrapServesStandardBlocksOfATzxAndTheBlockListMovesTheTape) {
    const std::string header = program_header("NAME", 5);
    const TurboTimings turbo{1000, 300, 300, 400, 800, 100};
    // The blocks are 0 text, 1 header, 2 pause, 3 data, 4 turbo and 5 the last data. The numbers
    // checked below are the places where the deck stands between loads.
    write_file("tape/T.TZX", tzx(b(0x30) + b(4) + "NOTE" + tzx_standard(tap_block(0x00, header)) +
                                 pause_block(100) + tzx_standard(tap_block(0xFF, "ABCDE")) +
                                 tzx_turbo(turbo, with_flag_and_checksum(0xFF, "XY")) +
                                 tzx_standard(tap_block(0xFF, "LAST!"))));
    ASSERT_EQ(tape_choose_file(spectrum, "tape/T.TZX"), 1);
    ASSERT_EQ(tape_media.blocks.size(), 6u);
    EXPECT_EQ(tape_block_text(spectrum.tape_deck, 1), "STANDARD  FLAG 00 LEN    19 PROGRAM: NAME      ");
    EXPECT_EQ(tape_block_text(spectrum.tape_deck, 0), "TEXT: NOTE");

    Z80Regs r = loader_regs(0x00, 17, 0x8000);
    tape_load_trap(spectrum, r);
    EXPECT_EQ(r.af & 1, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(spectrum.memory.ram + 0x8000), 17), header);
    EXPECT_EQ(spectrum.tape_deck.current, 2u);

    r = loader_regs(0xFF, 5, 0x9000);
    tape_load_trap(spectrum, r);  // past the pause to the data
    EXPECT_EQ(r.af & 1, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(spectrum.memory.ram + 0x9000), 5), "ABCDE");
    EXPECT_EQ(spectrum.tape_deck.current, 4u);

    r = loader_regs(0xFF, 2, 0xA000);
    // A copy taken before the call, since the trap works on the registers in place. Unchanged PC
    // and SP mean that the ROM's own edge routine goes on and listens to the signal.
    const Z80Regs before = r;
    tape_load_trap(spectrum, r);
    EXPECT_EQ(r.pc, before.pc) << "a turbo block is left to the signal";
    EXPECT_EQ(r.sp, before.sp);
    EXPECT_EQ(spectrum.tape_deck.current, 4u);

    // Mode 2 serves a block in one call and mode 3 edge by edge. Both must start from the block
    // chosen in the list, although the tape stood at block 4 before.
    for (frontend.settings.tape_load_mode = 2; frontend.settings.tape_load_mode <= 3;
         ++frontend.settings.tape_load_mode) {
        SCOPED_TRACE(frontend.settings.tape_load_mode);
        ASSERT_EQ(tape_move_to_block(spectrum, 3), 1);
        EXPECT_EQ(spectrum.tape_deck.current, 3u);
        if (frontend.settings.tape_load_mode == 2) {
            r = loader_regs(0xFF, 5, 0xB000);
            tape_load_trap(spectrum, r);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(spectrum.memory.ram + 0xB000), 5), "ABCDE");
        } else {
            // The block's bits through the slow step: 520 leader calls, 2 sync calls, then the flag.
            int ones = 0;
            for (int call = 0; call < 522 + 16; ++call) {
                r = loader_regs(0xFF, 5, 0xB000);
                // B is cleared before each call, so a value of 0xFF can only come from the trap.
                // The first call of each bit carries its value, and 522 is even, so those are the
                // even calls. A flag of 0xFF gives eight of them.
                r.bc = 0;
                tape_load_trap(spectrum, r);
                if (call >= 522 && (call & 1) == 0 && (r.bc >> 8) == 0xFF) ++ones;
            }
            EXPECT_EQ(ones, 8) << "flag 0xFF of block 3";
        }
    }
    // The loop above ends with the mode at 4, so it has to be set back before the next load.
    frontend.settings.tape_load_mode = 2;

    r = loader_regs(0xFF, 5, 0xB000);
    // The slow step left block 3 after its first byte. Moving the tape must drop that half-sent
    // block, or the load of block 5 would not begin at its start.
    ASSERT_EQ(tape_move_to_block(spectrum, 5), 1);
    tape_load_trap(spectrum, r);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(spectrum.memory.ram + 0xB000), 5), "LAST!");
    EXPECT_EQ(tape_file, nullptr) << "the last block ends the tape";
    EXPECT_STREQ(frontend.ui.message_text, "END OF TAPE");
}

TEST_F(TapeDeckTest, SignalModeLeavesEveryBlockToTheSignal) {
    write_file("tape/T.TAP", tap_block(0x00, program_header("NAME", 5)));
    ASSERT_EQ(tape_choose_file(spectrum, "tape/T.TAP"), 1);
    frontend.settings.tape_load_mode = TAPE_MODE_SIGNAL;
    Z80Regs r = loader_regs(0x00, 17, 0x8000);
    // Both PC and AF' are compared afterwards: a fast load would change the first by returning and
    // the second by exchanging the AF pairs.
    const Z80Regs before = r;
    tape_load_trap(spectrum, r);
    EXPECT_EQ(r.pc, before.pc);
    EXPECT_EQ(r.af_alt, before.af_alt);
    EXPECT_EQ(spectrum.tape_deck.current, 0u);
    frontend.settings.tape_load_mode = 2;
}

}  // namespace

namespace {

TEST_F(TapeDeckTest, ATzxWhoseLastBlocksPlayNothingEndsAfterItsLastDataBlock) {
    write_file("tape/T.TZX",
               tzx(tzx_standard(tap_block(0xFF, "ABCDE")) + pause_block(500) + b(0x30) + b(3) + "END"));
    ASSERT_EQ(tape_choose_file(spectrum, "tape/T.TZX"), 1);
    // The wanted block is the last one with data, yet the file holds a pause and a text after it,
    // so the tape stays open here. The next call finds no standard block in them, closes the tape
    // and leaves the registers as they were.
    Z80Regs r = loader_regs(0xFF, 5, 0x9000);
    tape_load_trap(spectrum, r);
    EXPECT_EQ(r.af & 1, 1u);
    ASSERT_NE(tape_file, nullptr) << "the file goes on after the block";

    r = loader_regs(0xFF, 5, 0x9000);
    const Z80Regs before = r;
    tape_load_trap(spectrum, r);
    EXPECT_EQ(r.pc, before.pc) << "the ROM waits, as at the end of a .TAP";
    EXPECT_EQ(tape_file, nullptr);
    EXPECT_STREQ(frontend.ui.message_text, "END OF TAPE");
}

}  // namespace
