// The tape deck: reading an image into blocks, playing, stopping and moving the tape, auto-play
// and the ROM trap's search for a block it can serve.
//
// Auto-play: a frame in which the program reads port 0xFE at least AUTO_PLAY_READS times starts
// the tape, if it is stopped and not at its end. The ROM's keyboard scan reads it 8 times a frame,
// a loader's edge loop hundreds of times. A tape that started so stops again once the program has
// not listened (fewer than AUTO_QUIET_READS reads a frame) for AUTO_STOP_FRAMES frames in a row:
// longer than the ROM loader's own wait before the leader (about 50 frames), and never inside
// what the program may still hear. A block that began while the program was not listening is
// put back to its start; otherwise the tape plays on to the end of its block and pause and stops
// before the next block (a listening frame before then cancels the stop), so a long pause in a
// loader plays whole. A stopped tape keeps the edges it had worked out ahead, and goes on from
// where it stood. A "stop the tape" block stops the tape and keeps it from starting by itself
// until the user plays it, moves it or the ROM's loader runs.
//
// The image is untrusted: every block's length is checked against the image before the block is
// kept, every table of a block is checked against the block before it is read, jumps leaving the
// tape end it, and a run of blocks or pulses that passes no time ends the tape after IDLE_LIMIT.
#include "tape/tape_deck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "machine/models.h"
#include "tape/tape_deck_internal.h"

TapeMedia tape_media;

using namespace tape_deck_parts;

namespace {

constexpr uint32_t AUTO_PLAY_READS = 200;
constexpr uint32_t AUTO_QUIET_READS = 64;
constexpr uint32_t AUTO_STOP_FRAMES = 100;
constexpr uint32_t WALK_LIMIT = 65536;

// The most blocks an image of `size` bytes may have. A block's entry costs several times the
// bytes of the smallest blocks (a TZX group end is one byte, an empty ".TAP" block two), so an
// image made of little else would cost far more memory than its size; real tapes have a few
// thousand blocks at most, and blocks of tens of bytes and more.
size_t tape_block_limit(size_t size) { return 4096 + size / 32; }

// Reads the blocks of the image the deck's media holds.
std::string parse_image(TapeDeck& d) {
    static const char csw[] = "Compressed Square Wave\x1A";
    if (tape_deck_media(d).image.size() >= 23 && std::memcmp(tape_deck_media(d).image.data(), csw, 23) == 0)
        return parse_csw(d);
    if (tape_deck_media(d).image.size() >= 8 && std::memcmp(tape_deck_media(d).image.data(), "PZXT", 4) == 0)
        return parse_pzx(d);
    static const uint8_t signature[8] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A};
    tape_deck_media(d).tzx = tape_deck_media(d).image.size() >= 8 &&
                             std::memcmp(tape_deck_media(d).image.data(), signature, 8) == 0;
    if (!tape_deck_media(d).tzx) {
        tape_deck_media(d).tap = true;
        return parse_tap(d);
    }
    if (tape_deck_media(d).image.size() < 10) return "TZX FILE TOO SHORT";
    // Version 1.xx, also with its two bytes swapped as some writers store them; a file of another
    // version is taken when its blocks read as version 1's do.
    const uint32_t major = tape_deck_media(d).image[8], minor = tape_deck_media(d).image[9];
    const std::string problem = parse_tzx(d);
    if (major == 1 || minor == 1 || (problem.empty() && !tape_deck_media(d).blocks.empty())) return problem;
    tape_deck_media(d).blocks.clear();
    char text[48];
    std::snprintf(text, sizeof text, "TZX VERSION %u.%02u NOT SUPPORTED", major, minor);
    return text;
}

// Empties the deck, lets `fill` put the image in and reads its blocks. However large the image, its
// blocks are bounded; a machine short of memory for it gets a message, as for any other image it
// cannot use.
template <typename Fill>
std::string load_image(TapeDeck& d, Fill fill) {
    try {
        tape_deck_clear(d);
        fill(tape_deck_media(d).image);
        std::string problem = parse_image(d);
        tape_deck_media(d).blocks.shrink_to_fit();
        return problem;
    } catch (const std::bad_alloc&) {
        tape_deck_clear(d);
        return "NOT ENOUGH MEMORY FOR THE TAPE";
    }
}

}  // namespace

namespace tape_deck_parts {

// Whether the image already has as many blocks as it may; then it has none, and the message says
// why. Otherwise there is room for one more, the list growing up to the limit only.
bool too_many_blocks(TapeDeck& d, std::string& message) {
    TapeMedia& m = tape_deck_media(d);
    const size_t limit = tape_block_limit(m.image.size());
    if (m.blocks.size() < limit) {
        // Doubling, but straight to the limit where a doubling would leave less than another: the
        // last growth should not copy a list nearly as large as the limit for a few blocks more.
        const size_t capacity = m.blocks.capacity();
        if (m.blocks.size() == capacity)
            m.blocks.reserve(4 * capacity > limit ? limit : std::max<size_t>(64, 2 * capacity));
        return false;
    }
    message = "TAPE FILE HAS MORE THAN " + std::to_string(limit) + " BLOCKS";
    m.blocks.clear();
    m.blocks.shrink_to_fit();
    return true;
}

}  // namespace tape_deck_parts

std::string tape_deck_load(TapeDeck& d, std::span<const uint8_t> bytes) {
    return load_image(d, [bytes](std::vector<uint8_t>& image) { image.assign(bytes.begin(), bytes.end()); });
}

std::string tape_deck_load(TapeDeck& d, std::vector<uint8_t>&& bytes) {
    return load_image(d, [&bytes](std::vector<uint8_t>& image) { image = std::move(bytes); });
}

void tape_deck_play(TapeDeck& d, int64_t now, int model) {
    if (d.playing || tape_deck_at_end(d)) return;
    d.playing = true;
    d.auto_armed = true;
    d.stop_pending = false;
    d.quiet_frames = 0;
    d.idle_steps = 0;
    if (d.resumable) {
        // On from where it stopped: the queued edges and the pulse playing then move by the time
        // the tape stood still (and a pulse that had ended by then begins now).
        int64_t shift = now - d.advanced_to;
        if (d.queued == 0 && d.next_edge + shift < now) shift = now - d.next_edge;
        d.origin += shift;
        d.next_edge += shift;
        for (uint32_t i = 0; i < d.queued; ++i) d.queue[(d.queue_head + i) % TAPE_EDGE_QUEUE].at += shift;
        d.generated_all = false;
        d.advanced_to = now;
        update_due(d);
        return;
    }
    d.origin = now;
    d.file_clock = 0;
    d.next_edge = now;
    d.advanced_to = now;
    d.queued = 0;
    d.generated_all = false;
    d.ahead_level = d.level;
    if (model == MODEL_48K) {
        d.scale_num = 1;
        d.scale_den = 1;
    } else {
        d.scale_num = 35469;
        d.scale_den = 35000;
    }
    update_due(d);
}

void tape_deck_stop(TapeDeck& d) {
    stop(d);
    d.auto_started = false;
}

void tape_deck_seek(TapeDeck& d, size_t index) {
    tape_deck_stop(d);
    d.resumable = false;
    d.queued = 0;
    d.current = std::min(index, tape_deck_media(d).blocks.size());
    d.phase = P_START;
    d.loop_left = 0;
    d.call_block = NONE;
    d.auto_armed = true;
}

void tape_deck_pull(TapeDeck& d, int64_t by) {
    d.origin -= by;
    d.next_edge -= by;
    d.block_start_at -= by;
    d.advanced_to -= by;
    for (uint32_t i = 0; i < d.queued; ++i) d.queue[(d.queue_head + i) % TAPE_EDGE_QUEUE].at -= by;
    update_due(d);
}

void tape_deck_advance(TapeDeck& d, int64_t now, int model) {
    while (d.playing) {
        if (d.queued == 0) {
            if (d.generated_all) {
                if (now >= d.next_edge) stop(d);  // the last pulse is over
                break;
            }
            if (d.next_edge > now) break;
            fill_queue(d, model);
            continue;
        }
        const QueuedEdge& e = d.queue[d.queue_head];
        if (e.at > now) break;
        set_level(d, e.level, e.at);
        d.queue_head = (d.queue_head + 1) % TAPE_EDGE_QUEUE;
        --d.queued;
    }
    if (d.playing) d.advanced_to = std::max(d.advanced_to, now);
    update_due(d);
}

void tape_deck_frame_end(TapeDeck& d, int32_t length, int model) {
    const int64_t end = d.frame_start + length;
    tape_deck_advance(d, end, model);
    d.frame_start = end;
    update_due(d);
    const bool listening = d.reads_this_frame >= AUTO_QUIET_READS;
    if (!d.playing) {
        if (d.auto_armed && d.reads_this_frame >= AUTO_PLAY_READS && !tape_deck_at_end(d)) {
            tape_deck_play(d, end, model);
            d.auto_started = true;
        }
    } else if (listening) {
        if (end > d.block_start_at) d.heard = true;
        d.quiet_frames = 0;
        d.stop_pending = false;
    } else if (d.auto_started) {
        if (++d.quiet_frames >= AUTO_STOP_FRAMES) d.stop_pending = true;
        // The stop waits for a block that nobody has heard to begin, and puts it back to its start.
        if (d.stop_pending && !d.heard && end >= d.block_start_at && !tape_deck_at_end(d)) {
            tape_deck_stop(d);
            d.resumable = false;
            d.queued = 0;
            d.phase = P_START;
            d.ahead_level = d.level;
            update_due(d);
        }
    }
    d.reads_this_frame = 0;
}

namespace {

// What decides where a walk over control blocks goes next.
struct WalkState {
    size_t current, loop_start, call_block;
    uint32_t loop_left, call_index;
    bool operator==(const WalkState&) const = default;
};
WalkState walk_state(const TapeDeck& d) {
    return {d.current, d.loop_start, d.call_block, d.loop_left, d.call_index};
}

// Near the ROM's pulse lengths: within a quarter of them, as the ROM's own loader measures.
bool near(uint32_t length, uint32_t rom) { return length * 4 >= rom * 3 && length * 4 <= rom * 5; }

// A block of data bits at the ROM's speed, whose bytes the ROM's loader reads as from a standard
// block: pure data (0x14), or a turbo block (0x11) whose lengths are the ROM's, all bits played.
bool rom_speed_data(const TapeBlock& b) {
    const bool bits = b.used_bits == 8 && near(b.zero, 855) && near(b.one, 1710);
    if (b.id == 0x14) return bits;
    return b.id == 0x11 && bits && near(b.pilot, 2168) && near(b.sync1, 667) && near(b.sync2, 735);
}

// A tone at the ROM's leader length, or the few pulses of a sync, before pure data.
bool rom_speed_leader(const TapeDeck& d, const TapeBlock& b) {
    if (b.id == 0x12) return near(b.pilot, 2168);
    if (b.id != 0x13 || b.data_len > 3) return false;
    for (size_t i = 0; i < b.data_len; ++i)
        if (u16(d, b.data + 2 * i) > 1000) return false;
    return true;
}

}  // namespace

size_t tape_deck_trap_block(TapeDeck& d, bool rom_speed) {
    const std::vector<TapeBlock>& blocks = tape_deck_media(d).blocks;
    auto servable = [&](const TapeBlock& b) { return b.id == 0x10 || (rom_speed && rom_speed_data(b)); };
    auto leader = [&](const TapeBlock& b) { return rom_speed && rom_speed_leader(d, b); };
    // A playing tape that cannot be served goes on as it was.
    std::optional<TapeDeck> before;
    if (d.playing) {
        const bool in_leader = d.phase == P_PILOT && d.current < blocks.size() &&
                               (servable(blocks[d.current]) || leader(blocks[d.current]));
        const bool between = d.phase == P_PAUSE || d.phase == P_END;
        if (!in_leader && !between) return NONE;
        before = d;
        if (between) ++d.current;
    }
    d.phase = P_START;
    // Control blocks that lead round in a circle leave nothing more to play. The walk is a function
    // of the position and the loop and call counters, so a circle shows as a state met again: the
    // state is kept at every power of two steps and each step is compared with it (Brent's way), so
    // a circle ends the walk within twice its length instead of at WALK_LIMIT.
    WalkState kept = walk_state(d);
    uint32_t keep_at = 1;
    bool in_tone = false;  // passing a tone and sync before pure data
    WalkState tone{};
    for (uint32_t steps = 0; d.current < blocks.size(); ++steps) {
        if (steps == WALK_LIMIT || (steps > 0 && walk_state(d) == kept)) {
            d.current = blocks.size();
            break;
        }
        if (steps == keep_at) {
            kept = walk_state(d);
            keep_at *= 2;
        }
        const TapeBlock& b = blocks[d.current];
        if (servable(b)) return d.current;
        if (control_block(d)) continue;
        const uint8_t id = b.id;
        const bool pulses = id == PZX_PULS || id == PZX_DATA;
        const bool silent = id == 0x20 || id == 0x2A || id == 0x2B || id == 0x21 || id == 0x22 ||
                            (id >= 0x30 && !pulses) || (id > 0x19 && id < 0x20) || id == 0x16 || id == 0x17;
        if (leader(b)) {
            if (!in_tone) tone = walk_state(d);
            in_tone = true;
        } else if (!silent) {
            break;
        }
        ++d.current;
    }
    if (before) {
        d = *before;
    } else if (in_tone) {
        // The tone is not followed by data the trap can give: it plays from the tone on.
        d.current = tone.current;
        d.loop_start = tone.loop_start;
        d.call_block = tone.call_block;
        d.loop_left = tone.loop_left;
        d.call_index = tone.call_index;
    }
    return NONE;
}

bool tape_deck_at_end(const TapeDeck& d) { return d.current >= tape_deck_media(d).blocks.size(); }

size_t tape_deck_block_at(const TapeDeck& d, long offset) {
    if (offset < 0) return 0;
    const size_t at = static_cast<size_t>(offset);
    // The blocks lie in file order, so their ends never decrease: the first block ending past `at`.
    // The trap asks after every edge, mostly about the current block.
    const std::vector<TapeBlock>& blocks = tape_deck_media(d).blocks;
    const size_t i = d.current;
    if (i < blocks.size() && at < blocks[i].end && (i == 0 || at >= blocks[i - 1].end)) return i;
    const auto after = std::upper_bound(blocks.begin(), blocks.end(), at,
                                        [](size_t a, const TapeBlock& b) { return a < b.end; });
    return static_cast<size_t>(after - blocks.begin());
}

void tape_deck_clear(TapeDeck& d) {
    const int64_t frame_start = d.frame_start;
    TapeMedia* media = d.media;
    TapeMedia& m = tape_deck_media(d);
    const uint64_t serial = m.serial + 1;
    m = TapeMedia{};
    m.serial = serial;
    d = TapeDeck{};
    d.media = media;
    d.media_serial = serial;
    d.frame_start = frame_start;
    d.call_block = NONE;
}

void tape_deck_restored(TapeDeck& d) {
    if (d.media_serial == tape_deck_media(d).serial) return;
    // The state is of a tape since replaced: its positions mean nothing in this one, which is put
    // at its start, stopped.
    const int64_t frame_start = d.frame_start;
    TapeMedia* media = d.media;
    d = TapeDeck{};
    d.media = media;
    d.media_serial = tape_deck_media(d).serial;
    d.frame_start = frame_start;
    d.call_block = NONE;
}
