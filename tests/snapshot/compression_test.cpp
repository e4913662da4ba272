// The ".Z80" block compression: the reader's expansion rules at every limit and at the end of a
// short file, the writer's encoding, and the two agreeing on awkward pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "snapshot/snapshot.h"
#include "tests/snapshot/snapshot_test_support.h"

using namespace snapshot_test;

namespace {

constexpr uint32_t NO_LIMIT = 65535;

std::FILE* file_with(const std::string& content) {
    std::FILE* f = std::tmpfile();
    if (!f) return nullptr;
    std::fwrite(content.data(), 1, content.size(), f);
    std::rewind(f);
    return f;
}

struct DecompressCase {
    const char* what;
    std::string input;
    uint32_t output_limit;
    uint32_t input_limit;
    std::string expected;
    long position;  // of the file afterwards
};

TEST(Decompress, ExpandsWithinItsLimits) {
    const DecompressCase cases[] = {
        {"a block between literals", bytes({0x01, 0xED, 0xED, 0x05, 0xAA, 0x02, 0x99}), 64, 6,
         bytes({0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x02}), 6},
        {"a single ED is a literal", bytes({0xED, 0x03, 0x99}), 64, 2, bytes({0xED, 0x03}), 2},
        {"a count of 0 has no value byte", bytes({0xED, 0xED, 0x00, 0x07, 0x99}), 1, NO_LIMIT, bytes({0x07}),
         4},
        {"a count of 0 is charged as a whole block", bytes({0xED, 0xED, 0x00, 0x07, 0x99}), 64, 4, "", 3},
        {"a block stops at the output limit, its bytes consumed", bytes({0xED, 0xED, 0x09, 0xAA, 0x01}), 4,
         NO_LIMIT, bytes({0xAA, 0xAA, 0xAA, 0xAA}), 4},
        {"a literal after a pending ED is dropped at the output limit", bytes({0x01, 0xED, 0x02, 0x03}), 2,
         NO_LIMIT, bytes({0x01, 0xED}), 3},
        {"an ED pending at the input limit is stored", bytes({0x01, 0xED, 0x55}), 64, 2, bytes({0x01, 0xED}),
         2},
        {"output limit 0 reads nothing", bytes({0x01}), 0, NO_LIMIT, "", 0},
        {"a block whose second ED reaches the input limit stores nothing",
         bytes({0xED, 0xED, 0x05, 0xAA, 0x01}), 64, 2, "", 4},
        {"a block starting just inside the input limit is stored whole",
         bytes({0xED, 0xED, 0x05, 0xAA, 0x01}), 64, 3, bytes({0xAA, 0xAA, 0xAA, 0xAA, 0xAA}), 4},
        {"input limit 0 reads nothing", bytes({0x01}), 64, 0, "", 0},
        {"a short file stores one 0xFF after its last byte", bytes({0x01, 0x02}), 64, NO_LIMIT,
         bytes({0x01, 0x02, 0xFF}), 2},
        {"a file ending after one ED", bytes({0x01, 0xED}), 64, NO_LIMIT, bytes({0x01, 0xED, 0xFF}), 2},
        {"a file ending after the count repeats the missing value", bytes({0xED, 0xED, 0x03}), 64, NO_LIMIT,
         bytes({0xFF, 0xFF, 0xFF}), 3},
        {"a file ending before the count repeats nothing", bytes({0x01, 0xED, 0xED}), 64, NO_LIMIT,
         bytes({0x01}), 3},
        {"an empty file stores one 0xFF too", "", 64, NO_LIMIT, bytes({0xFF}), 0},
    };
    for (const DecompressCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE* f = file_with(c.input);
        ASSERT_NE(f, nullptr);
        uint8_t destination[80];
        std::memset(destination, 0x5A, sizeof destination);
        z80_decompress_block(destination, f, c.output_limit, c.input_limit);
        std::string expected = c.expected;
        expected.resize(sizeof destination, '\x5A');
        EXPECT_EQ(std::string(reinterpret_cast<char*>(destination), sizeof destination), expected);
        EXPECT_EQ(std::ftell(f), c.position);
        std::fclose(f);
    }
}

// The block that z80_compress_page writes for the page.
std::string compress(const std::string& page, int number = 8) {
    std::FILE* f = std::tmpfile();
    if (!f) return "";
    z80_compress_page(reinterpret_cast<const uint8_t*>(page.data()), number, f);
    const long n = std::ftell(f);
    std::rewind(f);
    std::string out(static_cast<size_t>(n), '\0');
    const size_t got = std::fread(out.data(), 1, out.size(), f);
    out.resize(got);
    std::fclose(f);
    return out;
}

// A page that starts with data and goes on with bytes no run or ED can form from.
std::string page_starting(const std::string& data) {
    std::string page = data;
    while (page.size() < 16384) page.push_back(page.size() % 2 ? '\x22' : '\x11');
    return page;
}

struct CompressCase {
    const char* what;
    std::string data;
    std::string expected;  // the compressed form of data; the filler after it stays literal
};

TEST(Compress, EncodesRunsAndEds) {
    const CompressCase cases[] = {
        {"a pair of EDs is always a block", bytes({0x01, 0x02, 0xED, 0xED, 0x03}),
         bytes({0x01, 0x02, 0xED, 0xED, 0x02, 0xED, 0x03})},
        {"a single ED stays a literal", bytes({0x01, 0xED, 0x03}), bytes({0x01, 0xED, 0x03})},
        {"the byte after a literal ED stays a literal", bytes({0xED, 0x00, 0x00, 0x00, 0x00, 0x00}),
         bytes({0xED, 0x00, 0xED, 0xED, 0x04, 0x00})},
        {"four equal bytes stay literals", bytes({0x33, 0x33, 0x33, 0x33}), bytes({0x33, 0x33, 0x33, 0x33})},
        {"five equal bytes are a block", bytes({0x33, 0x33, 0x33, 0x33, 0x33}),
         bytes({0xED, 0xED, 0x05, 0x33})},
        {"the 256th equal byte starts a new run", std::string(256, '\x00'),
         bytes({0xED, 0xED, 0xFF, 0x00, 0x00})},
        {"a run of EDs cut at 255 goes on without a split", std::string(510, '\xED'),
         bytes({0xED, 0xED, 0xFF, 0xED, 0xED, 0xED, 0xFF, 0xED})},
        {"one ED after a cut run of EDs stays a literal", std::string(256, '\xED'),
         bytes({0xED, 0xED, 0xFF, 0xED, 0xED})},
    };
    for (const CompressCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string page = page_starting(c.data);
        const std::string expected_data = c.expected + page.substr(c.data.size());
        EXPECT_EQ(compress(page), z80_block(8, expected_data));
    }
}

TEST(Compress, PageOfZerosIsABlockOf260Bytes) {
    std::string expected;
    for (int k = 0; k < 64; ++k) expected += bytes({0xED, 0xED, 0xFF, 0x00});
    expected += bytes({0xED, 0xED, 0x40, 0x00});
    const std::string block = compress(std::string(16384, '\0'), 5);
    ASSERT_EQ(block.size(), 263u);
    EXPECT_EQ(block.substr(0, 3), bytes({0x04, 0x01, 0x05}));
    EXPECT_EQ(block.substr(3), expected);
}

// Pages that the writer must encode so that the reader gets every byte back, and that use up
// exactly the block's length.
TEST(Compress, ReaderGetsEveryPageBack) {
    std::vector<std::pair<const char*, std::string>> pages;
    pages.push_back({"all ED", std::string(16384, '\xED')});
    std::string triples, alternating, edge_runs, random_runs;
    while (triples.size() < 16384) triples += bytes({0xED, 0xED, static_cast<int>(triples.size() % 251)});
    triples.resize(16384);
    pages.push_back({"ED ED x triples", triples});
    while (alternating.size() < 16384) alternating += bytes({0xED, 0x00});
    pages.push_back({"ED 00 alternating", alternating});
    for (int n = 250; edge_runs.size() < 16000; ++n) {
        edge_runs += '\xED';
        edge_runs += std::string(static_cast<size_t>(n % 260), static_cast<char>(n % 3 ? 0x00 : 0xED));
    }
    edge_runs.resize(16384, '\x07');
    pages.push_back({"runs around 255 after an ED", edge_runs});
    std::mt19937 rng(1234);
    const char alphabet[] = {'\x00', '\xED', '\x01'};
    while (random_runs.size() < 16384) random_runs += std::string(rng() % 9 + 1, alphabet[rng() % 3]);
    random_runs.resize(16384);
    pages.push_back({"random short runs of 00, ED and 01", random_runs});

    for (const auto& [what, page] : pages) {
        SCOPED_TRACE(what);
        const std::string block = compress(page, 10);
        ASSERT_GE(block.size(), 3u);
        const uint32_t length = static_cast<uint8_t>(block[0]) | (static_cast<uint8_t>(block[1]) << 8);
        EXPECT_EQ(length + 3u, block.size());
        EXPECT_LE(length, 32768u);
        EXPECT_EQ(static_cast<uint8_t>(block[2]), 10);
        std::FILE* f = file_with(block.substr(3) + bytes({0x99, 0x99}));
        ASSERT_NE(f, nullptr);
        std::string out(16384, '\x5A');
        z80_decompress_block(reinterpret_cast<uint8_t*>(out.data()), f, 16384, length);
        EXPECT_EQ(out, page);
        EXPECT_EQ(std::ftell(f), static_cast<long>(length));
        std::fclose(f);
    }
}

}  // namespace
