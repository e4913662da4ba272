// The tape deck: a tape image held in memory as a list of blocks, played as a sequence of pulses
// on the EAR input, timed in T-states of the emulated machine.
//
// ".TAP", TZX, CSW and PZX images are read from a byte span. The durations in the files are
// T-states of a 3.5 MHz clock; on the 128K models they are scaled to 3.5469 MHz. The scaling is
// done on the running sum of the file's durations since the tape started playing, so an edge is
// never more than one T-state away from its exact place however long the tape plays.
//
// The deck's mutable state is one value, the machine record's `tape_deck`; the image read into
// memory (`tape_media`) and the open tape file (which the ROM trap reads) stay outside it. The
// deck's functions take the deck, and the model of the machine it plays to where the model
// matters (the clock the tape's durations are scaled to, the blocks that stop a 48K's tape).
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/machine_state.h"
#include "machine/tape_deck_state.h"

// The loading mode that plays every block as a signal (after FAST 2 and SLOW 3).
constexpr int TAPE_MODE_SIGNAL = 4;

// The silence after each block of a ".TAP" image, in milliseconds.
constexpr uint32_t TAP_PAUSE_MS = 1000;

// The blocks of a PZX file, by ids no TZX block has.
constexpr uint8_t PZX_PULS = 0xE0, PZX_DATA = 0xE1, PZX_PAUS = 0xE2, PZX_STOP = 0xE3;

// One block of the image. `id` is the TZX block id; a ".TAP" block is read as a standard-speed
// block (0x10) with a pause of TAP_PAUSE_MS after it, the gap the ROM leaves between the blocks it
// saves (the pause also closes the block's last pulse). Offsets index the deck's image.
struct TapeBlock {
    uint8_t id = 0;
    size_t start = 0;      // first byte of the block (its id byte in a TZX)
    size_t end = 0;        // one past its last byte
    size_t data = 0;       // the data bytes, pulse table, samples or text
    size_t data_len = 0;   // their count in bytes (pulses for 0x13)
    size_t trap_data = 0;  // where a standard block's 16-bit length and bytes lie, as in ".TAP"
    uint32_t pilot = 0, sync1 = 0, sync2 = 0, zero = 0, one = 0, pilot_pulses = 0;
    uint32_t used_bits = 8;  // bits of the last data byte that are played
    uint32_t pause_ms = 0;   // silence after the block
    int32_t value = 0;       // loop count, jump offset, call count, level, CSW rate...
    uint32_t extra = 0;      // CSW compression: 1 RLE, 2 Z-RLE
};

struct TapeMedia {
    std::vector<uint8_t> image;
    std::vector<TapeBlock> blocks;
    bool tzx = false;
    bool tap = false;             // a ".TAP" image
    uint64_t serial = 0;          // counts the loads, so that a deck can tell its media is another
    std::vector<uint8_t> csw;     // a Z-RLE recording, inflated
    size_t csw_block = SIZE_MAX;  // the block it is of
};

// The machine's tape, and the tape a deck plays.
extern TapeMedia tape_media;
inline TapeMedia& tape_deck_media(const TapeDeck& d) { return d.media ? *d.media : tape_media; }

// Told of every level change while the tape plays, with the T-state of the change in the current
// frame (edges are reported in time order, at most one scanline late and always before the frame
// that holds them ends) and the new level: for a sound device that takes EAR changes at T-state
// resolution. Installed from above (app/layers.cpp); none by default.
class TapeLevelListener {
   public:
    virtual void level_changed(int32_t tstate, int level) = 0;

   protected:
    ~TapeLevelListener() = default;
};
// Installs `listener` (null for none), which must outlive its use, and returns the one it replaces.
TapeLevelListener* set_tape_level_listener(TapeLevelListener* listener);

// Reads an image held in bytes: a TZX or a CSW recording when it starts with its signature, else
// ".TAP" (a CSW is a set-level block and a recording block). The
// deck is emptied first and rewound. Returns "" when the image can be used, else a message for the
// user; a TZX damaged after some good blocks keeps those blocks and says so.
std::string tape_deck_load(TapeDeck& d, std::span<const uint8_t> bytes);
// The same for an image handed over whole, which the deck keeps without a copy.
std::string tape_deck_load(TapeDeck& d, std::vector<uint8_t>&& bytes);
void tape_deck_clear(TapeDeck& d);
// After a machine state is taken back: a deck whose state is of a tape since replaced is put at
// the start of the tape it has now.
void tape_deck_restored(TapeDeck& d);

// Starts and stops playing at the machine time `now`.
void tape_deck_play(TapeDeck& d, int64_t now, int model);
void tape_deck_stop(TapeDeck& d);
// Moves to block `index` (stopped), as the block list does.
void tape_deck_seek(TapeDeck& d, size_t index);

// Plays on up to machine time `now`. Cheap when stopped.
void tape_deck_advance(TapeDeck& d, int64_t now, int model);
// The EAR level at machine time `now` (0 while stopped); counts the read for auto-play.
inline int tape_deck_read(TapeDeck& d, int64_t now, int model) {
    ++d.reads_this_frame;
    if (!d.playing) return 0;
    if (d.next_edge <= now) tape_deck_advance(d, now, model);
    return d.playing ? d.level : 0;
}
// Ends a frame of `length` T-states: plays up to its end and applies the auto-play rule.
void tape_deck_frame_end(TapeDeck& d, int32_t length, int model);

// Follows the control, information and pause blocks from the current one. Returns the block that
// the ROM's loader trap may serve (a standard-speed block; with `rom_speed`, also turbo or pure
// data at the ROM's own pulse lengths, after a tone and sync at the ROM's lengths), or SIZE_MAX
// when the next thing on the tape is something else (the deck then stands at it, or goes on as it
// was when it plays) or the tape is at its end.
size_t tape_deck_trap_block(TapeDeck& d, bool rom_speed = false);
// True when the deck stands at the end of the tape.
bool tape_deck_at_end(const TapeDeck& d);
// The block that holds byte `offset` of the image (after the trap read from the tape file).
size_t tape_deck_block_at(const TapeDeck& d, long offset);

// One line about a block for the block list: kind, flag, length, name or text.
std::string tape_block_text(const TapeDeck& d, size_t index);

// Moves the tape's future `by` T-states earlier in machine time: what it would play `by` T-states
// from now it plays now.
void tape_deck_pull(TapeDeck& d, int64_t by);

// Loader acceleration, at each read of port 0xFE at `tstate` while the machine's tape plays (see
// tape/edge_loop.cpp).
void tape_edge_loop_read(Spectrum& m, int32_t tstate);

// The port side and the frame loop, on the machine's deck (m.tape_deck). The EAR level (0 or 1) for a
// read of port 0xFE at `tstate` of this frame: the tape's level while it plays, else 0.
inline int tape_ear(Spectrum& m, int32_t tstate) {
    TapeDeck& d = m.tape_deck;
    ++d.reads_this_frame;
    if (tstate >= d.due) tape_deck_advance(d, d.frame_start + tstate, m.model);
    if (d.playing && frontend.settings.accelerate_loading) tape_edge_loop_read(m, tstate);
    return d.ear;
}

// Scanline work: plays on up to `tstate` and says whether the level changed since the last call.
inline int tape_level_changed(Spectrum& m, int32_t tstate) {
    TapeDeck& d = m.tape_deck;
    if (tstate >= d.due) tape_deck_advance(d, d.frame_start + tstate, m.model);
    if (d.edges == d.sound_edges) return 0;
    d.sound_edges = d.edges;
    return 1;
}
