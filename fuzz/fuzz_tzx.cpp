// libFuzzer harness for the tape deck: the input, taken from memory, is a tape image (TZX when it
// carries the signature, else ".TAP"). It is read into a deck, every block is described, the
// trap's search for a standard block is made from every block, and the tape is played from its
// start with reads of the EAR bit and frame ends (auto-play, stop blocks) for a bounded emulated
// time. The sanitizers catch any access outside a buffer; the deck must stay inside its blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/fuzz_support.h"
#include "tape/tape_deck.h"

namespace {

constexpr int FRAMES = 20;
constexpr int32_t FRAME = 69888;
constexpr int READS_PER_FRAME = 300;
constexpr size_t SEARCHES = 32;  // blocks from which the trap's search is made

void check(const TapeDeck& d) {
    if (d.current > tape_deck_media(d).blocks.size() || (d.level != 0 && d.level != 1)) std::abort();
}

// A frame's reads of the EAR bit. A stopped deck only counts a read (for auto-play), so the count
// is added at once: the read itself is the code under test only while the tape plays.
FUZZ_NOT_COVERED void read_frame(TapeDeck& d) {
    for (int r = 0; r < READS_PER_FRAME; ++r) {
        if (!d.playing) {
            d.reads_this_frame += static_cast<uint32_t>(READS_PER_FRAME - r);
            return;
        }
        tape_deck_read(d, d.frame_start + r * (FRAME / READS_PER_FRAME), spectrum.model);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start_machine_once();
    static TapeMedia media;
    static TapeDeck deck{.media = &media};
    tape_deck_load(deck, std::span<const uint8_t>(data, size));
    for (const TapeBlock& b : media.blocks)
        if (b.start > b.end || b.end > size) std::abort();
    for (size_t i = 0; i <= media.blocks.size(); ++i) (void)tape_block_text(deck, i);
    for (size_t i = 0; i <= media.blocks.size() && i < SEARCHES; ++i) {
        tape_deck_seek(deck, i);
        const size_t served = tape_deck_trap_block(deck);
        if (served != SIZE_MAX && (served >= media.blocks.size() || media.blocks[served].trap_data > size))
            std::abort();
        check(deck);
    }
    tape_deck_seek(deck, 0);
    tape_deck_play(deck, deck.frame_start, spectrum.model);
    for (int f = 0; f < FRAMES; ++f) {
        read_frame(deck);
        tape_deck_frame_end(deck, FRAME, spectrum.model);
        check(deck);
    }
    return 0;
}
