// The tape deck: a tape image held in memory as a list of blocks, played as a sequence of pulses
// on the EAR input, timed in T-states of the emulated machine.
//
// ".TAP", TZX, CSW and PZX images are read from a byte span. The durations in the files are
// T-states of a 3.5 MHz clock; on the 128K models they are scaled to 3.5469 MHz. The scaling is
// done on the running sum of the file's durations since the tape started playing, so an edge is
// never more than one T-state away from its exact place however long the tape plays.
//
// The deck's mutable state is one value, `tape_deck`; the open tape file (which the ROM trap
// reads) stays outside it.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The loading mode that plays every block as a signal (after FAST 2 and SLOW 3).
constexpr int TAPE_MODE_SIGNAL = 4;

// The blocks of a PZX file, by ids no TZX block has.
constexpr uint8_t PZX_PULS = 0xE0, PZX_DATA = 0xE1, PZX_PAUS = 0xE2, PZX_STOP = 0xE3;

// One block of the image. `id` is the TZX block id; a ".TAP" block is read as a standard-speed
// block (0x10) without pause. Offsets index the deck's image.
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

// The generalized data block (0x19), its tables located once when the block starts.
struct GeneralizedPlan {
    size_t pilot_defs = 0, pilot_stream = 0, data_defs = 0, data_stream = 0;
    uint32_t totp = 0, npp = 0, asp = 0, totd = 0, npd = 0, asd = 0, bits = 0;
};

// A level change worked out ahead of time: its machine time and the new level.
struct QueuedEdge {
    int64_t at;
    uint8_t level;
};
constexpr uint32_t TAPE_EDGE_QUEUE = 16;

struct TapeDeck {
    std::vector<uint8_t> image;
    std::vector<TapeBlock> blocks;
    bool tzx = false;
    bool tap = false;  // a ".TAP" image
    // The block the generator is in, or the next one to play. While playing, the generator runs up
    // to TAPE_EDGE_QUEUE edges ahead of what the machine has heard.
    size_t current = 0;

    // Playing and its clock. Machine times count T-states since the deck was created.
    bool playing = false;
    int64_t frame_start = 0;  // machine time at which the current frame began
    int64_t origin = 0;       // machine time at which the tape started playing
    uint64_t file_clock = 0;  // file T-states of the pulses begun since then, this one included
    int64_t next_edge = 0;    // machine time at which the generator's next pulse begins
    // Edges generated ahead of the machine's clock, oldest first; the generator's level after them.
    QueuedEdge queue[TAPE_EDGE_QUEUE] = {};
    uint32_t queue_head = 0, queued = 0;
    int ahead_level = 0;
    bool generated_all = false;  // the generator has reached a stop or the end
    uint32_t scale_num = 1, scale_den = 1;
    int level = 0;  // EAR level, 0 or 1
    // For the port reads: the T-state of this frame at which the next edge is due (INT32_MAX while
    // stopped) and the EAR bit a read returns until then (the level while playing, else 0).
    int32_t due = INT32_MAX;
    int ear = 0;
    uint64_t edges = 0;        // level changes so far
    uint64_t sound_edges = 0;  // level changes the scanline sound work has seen
    bool silent = true;        // the last thing played was the low part of a pause (or nothing)

    // Where the generator is inside the current block.
    int phase = 0;
    uint32_t count = 0;      // pulses left in a tone, pulse index, symbols...
    size_t pos = 0;          // byte index of the data
    uint32_t bit = 0;        // bit index in the byte
    uint32_t half = 0;       // which pulse of a bit
    uint32_t repeat = 0;     // 0x19: repeats left of a pilot entry
    uint32_t symbol = 0;     // 0x19: the symbol playing
    uint32_t sym_pulse = 0;  // 0x19: the pulse of that symbol
    uint64_t samples = 0;    // CSW: samples played so far in this block
    uint64_t sample_time = 0;
    GeneralizedPlan plan;
    std::vector<uint8_t> csw;  // a Z-RLE recording, inflated

    // Control flow of a TZX: a loop, a call sequence. Bounded so that no tape can hang the machine.
    size_t loop_start = 0;
    uint32_t loop_left = 0;
    size_t call_block = 0;  // the call block that is running, SIZE_MAX when none
    uint32_t call_index = 0;
    uint32_t idle_steps = 0;  // blocks entered with no time passing

    // Playing starts by itself when a program reads the EAR port often (see tape_deck.cpp).
    uint32_t reads_this_frame = 0;
    uint32_t quiet_frames = 0;
    bool auto_armed = true;
    bool auto_started = false;

    // Setting: while the tape plays, the window runs frames faster than real time.
    bool accelerate = true;
    uint32_t fast_frames = 0;  // frames run while accelerating, one in eight is drawn
};

extern TapeDeck tape_deck;

// Called on every level change while the tape plays, with the T-state of the change in the
// current frame (edges are reported in time order, at most one scanline late and always before
// the frame that holds them ends) and the new level. For a sound device that takes EAR changes at
// T-state resolution; none by default.
extern void (*tape_level_hook)(int32_t tstate, int level);

// Reads an image held in bytes: a TZX or a CSW recording when it starts with its signature, else
// ".TAP" (a CSW is a set-level block and a recording block). The
// deck is emptied first and rewound. Returns "" when the image can be used, else a message for the
// user; a TZX damaged after some good blocks keeps those blocks and says so.
std::string tape_deck_load(TapeDeck& d, std::span<const uint8_t> bytes);
void tape_deck_clear(TapeDeck& d);

// Starts and stops playing at the machine time `now`.
void tape_deck_play(TapeDeck& d, int64_t now);
void tape_deck_stop(TapeDeck& d);
// Moves to block `index` (stopped), as the block list does.
void tape_deck_seek(TapeDeck& d, size_t index);

// Plays on up to machine time `now`. Cheap when stopped.
void tape_deck_advance(TapeDeck& d, int64_t now);
// The EAR level at machine time `now` (0 while stopped); counts the read for auto-play.
inline int tape_deck_read(TapeDeck& d, int64_t now) {
    ++d.reads_this_frame;
    if (!d.playing) return 0;
    if (d.next_edge <= now) tape_deck_advance(d, now);
    return d.playing ? d.level : 0;
}
// Ends a frame of `length` T-states: plays up to its end and applies the auto-play rule.
void tape_deck_frame_end(TapeDeck& d, int32_t length);

// Follows the control and information blocks from the current one. With `for_trap`, pauses and
// stops are passed too. Returns the block that the ROM's loader trap may serve (a standard-speed
// block), or SIZE_MAX when the next thing on the tape is something else or the tape is at its end.
size_t tape_deck_trap_block(TapeDeck& d);
// True when the deck stands at the end of the tape.
bool tape_deck_at_end(const TapeDeck& d);
// The block that holds byte `offset` of the image (after the trap read from the tape file).
size_t tape_deck_block_at(const TapeDeck& d, long offset);

// One line about a block for the block list: kind, flag, length, name or text.
std::string tape_block_text(const TapeDeck& d, size_t index);

// The port side and the frame loop, on `tape_deck`. The EAR level (0 or 1) for a read of port 0xFE
// at `tstate` of this frame: the tape's level while it plays, else 0.
inline int tape_ear(int32_t tstate) {
    TapeDeck& d = tape_deck;
    ++d.reads_this_frame;
    if (tstate >= d.due) tape_deck_advance(d, d.frame_start + tstate);
    return d.ear;
}

// Scanline work: plays on up to `tstate` and says whether the level changed since the last call.
inline int tape_level_changed(int32_t tstate) {
    TapeDeck& d = tape_deck;
    if (tstate >= d.due) tape_deck_advance(d, d.frame_start + tstate);
    if (d.edges == d.sound_edges) return 0;
    d.sound_edges = d.edges;
    return 1;
}
