// What a tape may cost in memory: the bytes allocated while an image is read, counted by the
// program's own operator new, stay within a small multiple of the image's size for tapes made of
// the smallest blocks there are; an image of more blocks than its size justifies is refused with
// a message, and a real tape's many blocks are not.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "tape/tape_deck.h"
#include "tests/support/test_support.h"
#include "tests/tape/tape_test_support.h"

namespace {

// The bytes allocated through operator new while counting, and the most at any moment.
std::atomic<bool> counting{false};
std::atomic<long long> live{0}, peak{0};

void count(long long n) {
    const long long now = live += n;
    long long p = peak.load();
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
}

}  // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    if (counting) count(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
namespace {
void release(void* p) {
    if (p && counting) count(-static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
}  // namespace
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }

namespace {

struct BoundCase {
    const char* what;
    std::string image;
    const char* message;  // "" when the tape is taken
};

std::string repeated(const std::string& piece, size_t bytes) {
    std::string s;
    s.reserve(bytes + piece.size());
    while (s.size() < bytes) s += piece;
    return s;
}

TEST(TapeMemory, ManyTinyBlocksCostAtMostASmallMultipleOfTheImage) {
    constexpr size_t MIB = 1 << 20;
    const std::string tzx = std::string("ZXTape!\x1A\x01\x14", 10);
    std::string real_tap;
    for (int i = 0; i < 6000; ++i)
        real_tap += tape_test::tap_block(0xFF, std::string(40, static_cast<char>(i)));
    const BoundCase cases[] = {
        {"a TZX of 1-byte group ends", tzx + repeated("\x22", 4 * MIB),
         "TAPE FILE HAS MORE THAN 135168 BLOCKS"},
        {"a .TAP of empty blocks", repeated(std::string(2, '\0'), 4 * MIB),
         "TAPE FILE HAS MORE THAN 135168 BLOCKS"},
        {"a PZX of empty blocks",
         "PZXT" + std::string(4, '\0') + repeated(std::string("XXXX\0\0\0\0", 8), 4 * MIB),
         "TAPE FILE HAS MORE THAN 135168 BLOCKS"},
        {"a .TAP of 6000 blocks of 40 bytes", real_tap, ""},
        {"a TZX of 4000 pauses", tzx + repeated(std::string("\x20\x01\x00", 3), 12000), ""},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        TapeMedia media;
        TapeDeck deck{.media = &media};
        tape_deck_clear(deck);
        live = 0;
        peak = 0;
        counting = true;
        const std::string problem =
            tape_deck_load(deck, std::span(reinterpret_cast<const uint8_t*>(c.image.data()), c.image.size()));
        const long long held = live.load();
        counting = false;
        EXPECT_EQ(problem, c.message);
        if (c.message[0])
            EXPECT_TRUE(media.blocks.empty());
        else
            EXPECT_GE(media.blocks.size(), 4000u);
        // The image itself, its blocks' entries, and room for them to grow.
        const long long size = static_cast<long long>(c.image.size());
        EXPECT_LE(peak.load(), 6 * size + (1 << 20)) << "peak bytes " << peak.load() << " for " << size;
        EXPECT_LE(held, 5 * size + (1 << 20)) << "bytes held " << held << " for " << size;
    }
}

// Under a memory limit too small for the image, the runner says so and ends with status 1, not
// with an uncaught std::bad_alloc (status 134).
TEST(TapeMemory, NoMemoryForATapeIsAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address space limit";
#else
    RomWorkdir dir;
    write_file(dir.path() + "/big.tzx",
               std::string("ZXTape!\x1A\x01\x14", 10) + std::string(40 << 20, '\x22'));
    const std::string err = dir.path() + "/err.txt";
    const std::string cmd = "cd '" + dir.path() + "' && ulimit -v 150000 && '" + QORVAN_HEADLESS_BIN +
                            "' --frames 1 big.tzx 2>'" + err + "'";
    const int status = std::system(("bash -c \"" + cmd + "\"").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(read_file(err).find("NOT ENOUGH MEMORY FOR THE TAPE"), std::string::npos) << read_file(err);
#endif
}

}  // namespace
