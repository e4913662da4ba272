// What the parts of the tape deck share: the readers of the image, the generator's phases and
// pulse modes, the format readers (tap.cpp, tzx.cpp, csw.cpp, pzx.cpp) and the generator's steps
// (tape_pulses.cpp) that the deck (tape_deck.cpp) puts together. Not for use outside tape/.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "tape/tape_deck.h"

namespace tape_deck_parts {

constexpr uint32_t IDLE_LIMIT = 100000;  // blocks or pulses in a row that pass no time
constexpr uint32_t FILE_CLOCK = 3500000;
constexpr size_t NONE = SIZE_MAX;

enum Phase {
    P_START,
    P_PILOT,
    P_SYNC1,
    P_SYNC2,
    P_DATA,
    P_PULSES,
    P_SAMPLES,
    P_CSW,
    P_GEN_PILOT,
    P_GEN_DATA,
    P_LEVEL,
    P_PAUSE,
    P_PZX_PULSES,
    P_PZX_DATA,
    P_PZX_TAIL,
    P_END,
};

// How a pulse sets the level at its start. The pause's pulse toggles (closing the last pulse) or
// keeps the level, and counts as silence.
enum PulseMode { TOGGLE = 0, KEEP = 1, LOW = 2, HIGH = 3, PAUSE_TOGGLE = 4, PAUSE_KEEP = 5 };

// One pulse from the generator: its length in file T-states and how it sets the level.
struct Pulse {
    uint64_t len = 0;
    int mode = TOGGLE;
};

// What one step of the generator inside a block gave: a pulse, nothing yet (it moved on to
// another phase or block), or a stop of the tape.
enum class Step { PULSE, AGAIN, HALT };

// Little-endian fields of the image; a byte past its end reads as 0.
inline uint32_t u8(const TapeDeck& d, size_t at) {
    const TapeMedia& m = tape_deck_media(d);
    return at < m.image.size() ? m.image[at] : 0;
}
inline uint32_t u16(const TapeDeck& d, size_t at) { return u8(d, at) | u8(d, at + 1) << 8; }
inline uint32_t u24(const TapeDeck& d, size_t at) { return u16(d, at) | u8(d, at + 2) << 16; }
inline uint32_t u32(const TapeDeck& d, size_t at) { return u16(d, at) | u16(d, at + 2) << 16; }
inline int32_t s16(const TapeDeck& d, size_t at) { return static_cast<int16_t>(u16(d, at)); }

// ---- Reading the image (the blocks are appended to the deck's media) ----

// Whether the image already has as many blocks as it may; then it has none, and the message says
// why. Otherwise there is room for one more.
bool too_many_blocks(TapeDeck& d, std::string& message);
// Appends b as a standard-speed block whose 16-bit length field is at `length_field`.
void add_standard(TapeDeck& d, TapeBlock& b, size_t length_field, uint32_t pause);
// Each returns "" when the image can be used, else a message for the user.
std::string parse_tap(TapeDeck& d);
std::string parse_tzx(TapeDeck& d);
std::string parse_csw(TapeDeck& d);
std::string parse_pzx(TapeDeck& d);

// ---- Control flow of a TZX ----

// Jump, loop, call, return and select blocks: moves `current` as they say. False for other blocks.
bool control_block(TapeDeck& d);

// ---- The generator, inside one block ----

// Where the port reads look: the next edge's T-state in this frame and the bit until then.
void update_due(TapeDeck& d);
// Stops at the time of the last advance, keeping what the generator had worked out.
void stop(TapeDeck& d);
// Sets the EAR level at machine time `at`, telling the listener of a change.
void set_level(TapeDeck& d, int level, int64_t at);
// Runs the generator ahead, up to TAPE_EDGE_QUEUE level changes, on a machine of `model` (the
// model decides whether a "stop the tape if in 48K mode" block stops it).
void fill_queue(TapeDeck& d, int model);

// Locates the tables of a generalized-data block in d.plan. False when they do not fit the block.
bool plan_generalized(TapeDeck& d, const TapeBlock& b);
// The next pulse of a generalized-data block; false at its end.
bool generalized_pulse(TapeDeck& d, Pulse& p);
// Inflates a Z-RLE recording into the media's csw, as the recording of the current block.
void inflate_csw(TapeDeck& d, const TapeBlock& b);
// The next pulse of a CSW recording; false at its end.
bool csw_pulse(TapeDeck& d, const TapeBlock& b, uint64_t& len);
// The steps of the PZX pulse and data phases.
Step pzx_pulses_step(TapeDeck& d, const TapeBlock& b, Pulse& p);
Step pzx_data_step(TapeDeck& d, const TapeBlock& b, Pulse& p);

}  // namespace tape_deck_parts
