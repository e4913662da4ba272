// The tape deck's state, a part of the machine record (machine/machine_state.h). The deck's functions
// are in tape/tape_deck.h.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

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

// The tape read into memory: its bytes and what is read from them once. Like the open file it is
// loaded data, not a part of the machine: the deck refers to it.
struct TapeMedia;

// The deck's own state: where it is in the tape and how it plays. A plain value, a part of the
// machine record, so that a machine state taken back puts the tape back where it was.
struct TapeDeck {
    TapeMedia* media = nullptr;  // null for the machine's deck, whose tape is `tape_media`
    uint64_t media_serial = 0;   // the load of the media that the positions below refer to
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
    GeneralizedPlan plan{};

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
    bool stop_pending = false;   // quiet too long: the tape stops at a block nobody has heard
    bool heard = false;          // the program listened while the generator's block played
    int64_t block_start_at = 0;  // machine time at which that block's first pulse begins
    // Stopping keeps the generator where it was: playing again shifts its times to the new start.
    bool resumable = false;
    int64_t advanced_to = 0;  // machine time of the last advance (the stop's time)

    // The loader acceleration (tape/edge_loop.cpp): the machine time of the last read of port
    // 0xFE with interrupts disabled (INT64_MIN after one with interrupts enabled).
    int64_t loop_at = INT64_MIN;
    int64_t warped = 0;  // T-states taken back from loaders since the tape was chosen
    // Whether it does is the user's choice, the front end's (`frontend.settings.accelerate_loading`).
};
