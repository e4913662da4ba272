// The tape deck's pulse generator: each block's phases (tone, sync, data, pulses, samples, a
// recording, generalized data, a level, a pause) as a sequence of pulses, queued ahead as edges
// at machine times.
//
// Pulses: each pulse begins with a change of level (unless its block says otherwise: direct
// recordings and some generalized-data symbols set the level) and lasts its length. The level is
// low when the tape starts. A pause after pulses begins with the edge that closes the last pulse
// and keeps the level that edge gave for the whole pause (a pause after a pause changes nothing).
#include <algorithm>

#include "machine/dialog_service.h"
#include "machine/models.h"
#include "tape/tape_deck_internal.h"

namespace tape_deck_parts {

namespace {

constexpr uint32_t FILL_PULSES = 4096;

TapeLevelListener* level_listener = nullptr;

// True for blocks that put a signal on the tape (as opposed to control, information and pauses).
bool signal_block(uint8_t id) {
    return (id >= 0x10 && id <= 0x19 && id != 0x16 && id != 0x17) || id == PZX_PULS || id == PZX_DATA;
}

// Sets up a block that plays: pulses, data, a recording or a level. False for other blocks.
bool start_playing_block(TapeDeck& d, const TapeBlock& b) {
    switch (b.id) {
        case 0x10:
        case 0x11:
        case 0x12:
            d.count = b.pilot_pulses;
            d.phase = P_PILOT;
            return true;
        case 0x13:
            d.phase = P_PULSES;
            return true;
        case 0x14:
            d.phase = P_DATA;
            return true;
        case 0x15:
            d.phase = P_SAMPLES;
            return true;
        case 0x18:
            d.samples = 0;
            d.sample_time = 0;
            if (b.extra == 2) inflate_csw(d, b);
            d.phase = b.value > 0 && (b.extra == 1 || b.extra == 2) ? P_CSW : P_PAUSE;
            return true;
        case 0x19:
            d.symbol = 0;
            d.sym_pulse = 0;
            d.repeat = 0;
            d.phase = plan_generalized(d, b) ? P_GEN_PILOT : P_PAUSE;
            return true;
        case 0x2B:
            d.phase = P_LEVEL;
            return true;
        case PZX_PULS:
            d.pos = b.data;
            d.phase = P_PZX_PULSES;
            return true;
        case PZX_DATA:
            d.phase = P_PZX_DATA;
            return true;
        case PZX_PAUS:
            d.phase = P_LEVEL;  // one pulse of its level and length
            return true;
        default:
            return false;
    }
}

// Stops the tape before the block after this one, and keeps it from starting by itself.
bool stop_here(TapeDeck& d) {
    ++d.current;
    d.auto_armed = false;
    return false;
}

// A pause, a stop, a message or a block that plays nothing, on a machine of `model`. False when
// the tape stops here.
bool pass_block(TapeDeck& d, const TapeBlock& b, int model) {
    switch (b.id) {
        case 0x20:
            if (b.pause_ms == 0) return stop_here(d);
            d.phase = P_PAUSE;
            return true;
        case 0x2A:
            if (model == MODEL_48K) return stop_here(d);
            ++d.current;
            return true;
        case PZX_STOP:
            if (b.value == 0 || model == MODEL_48K) return stop_here(d);
            ++d.current;
            return true;
        case 0x31:
            dialogs().show_message(tape_block_text(d, d.current).substr(9).c_str(), MESSAGE_PROGRESS);
            ++d.current;
            return true;
        default:
            ++d.current;
            return true;  // information, groups, glue and unknown blocks
    }
}

// Sets up the current block. False when the tape stops here.
bool enter_block(TapeDeck& d, int model) {
    if (++d.idle_steps > IDLE_LIMIT) {
        d.current = tape_deck_media(d).blocks.size();
        return false;
    }
    if (control_block(d)) return true;
    const TapeBlock& b = tape_deck_media(d).blocks[d.current];
    if (signal_block(b.id)) {
        d.block_start_at = d.next_edge;  // when its first pulse begins
        d.heard = false;
    }
    d.count = 0;
    d.pos = 0;
    d.bit = 0;
    d.half = 0;
    return start_playing_block(d, b) || pass_block(d, b, model);
}

// The leader tone and the two sync pulses of a standard, turbo or tone block.
Step tone_step(TapeDeck& d, const TapeBlock& b, Pulse& p) {
    switch (d.phase) {
        case P_PILOT:
            if (d.count) {
                --d.count;
                p.len = b.pilot;
                return Step::PULSE;
            }
            d.phase = b.id == 0x12 ? P_END : P_SYNC1;
            return Step::AGAIN;
        case P_SYNC1:
            d.phase = P_SYNC2;
            p.len = b.sync1;
            return Step::PULSE;
        default:  // P_SYNC2
            d.phase = P_DATA;
            p.len = b.sync2;
            return Step::PULSE;
    }
}

// The data bits, two pulses each, of a standard, turbo or pure data block.
Step data_step(TapeDeck& d, const TapeBlock& b, Pulse& p) {
    if (d.pos >= b.data_len) {
        d.phase = P_PAUSE;
        return Step::AGAIN;
    }
    const uint32_t byte = u8(d, b.data + d.pos);
    p.len = byte & (0x80u >> d.bit) ? b.one : b.zero;
    if (++d.half == 2) {
        d.half = 0;
        if (++d.bit == (d.pos + 1 == b.data_len ? b.used_bits : 8)) {
            d.bit = 0;
            ++d.pos;
        }
    }
    return Step::PULSE;
}

// The pulses of a pulse sequence block (0x13).
Step pulses_step(TapeDeck& d, const TapeBlock& b, Pulse& p) {
    if (d.count < b.data_len) {
        p.len = u16(d, b.data + 2 * size_t{d.count++});
        return Step::PULSE;
    }
    d.phase = P_END;
    return Step::AGAIN;
}

// A direct recording (0x15): each run of equal samples is one pulse at their level.
Step samples_step(TapeDeck& d, const TapeBlock& b, Pulse& p) {
    const uint64_t total = b.data_len ? (b.data_len - 1) * 8 + b.used_bits : 0;
    if (d.pos >= total) {
        d.phase = P_PAUSE;
        return Step::AGAIN;
    }
    auto sample = [&](uint64_t i) { return (u8(d, b.data + i / 8) >> (7 - i % 8)) & 1; };
    const uint32_t level = sample(d.pos);
    uint64_t run = 1;
    while (d.pos + run < total && sample(d.pos + run) == level) ++run;
    d.pos += run;
    p.len = run * b.zero;
    p.mode = level ? HIGH : LOW;
    return Step::PULSE;
}

Step csw_step(TapeDeck& d, const TapeBlock& b, Pulse& p) {
    if (csw_pulse(d, b, p.len)) return Step::PULSE;
    tape_deck_media(d).csw.clear();
    tape_deck_media(d).csw_block = SIZE_MAX;
    d.phase = P_PAUSE;
    return Step::AGAIN;
}

Step generalized_step(TapeDeck& d, Pulse& p) {
    if (generalized_pulse(d, p)) return Step::PULSE;
    d.phase = P_PAUSE;
    return Step::AGAIN;
}

// A set-level block (no time) or a PZX pause (its length at its level).
Step level_step(TapeDeck& d, const TapeBlock& b, Pulse& p) {
    d.phase = P_END;
    p.len = b.id == PZX_PAUS ? b.pilot : 0;
    p.mode = b.value ? HIGH : LOW;
    return Step::PULSE;
}

// The tail pulse after a PZX data block's bits, if it has one.
Step pzx_tail_step(TapeDeck& d, const TapeBlock& b, Pulse& p) {
    d.phase = P_END;
    if (b.pilot == 0) return Step::AGAIN;
    p.len = b.pilot;
    p.mode = TOGGLE;
    return Step::PULSE;
}

// The pause after a block: the closing edge of the last pulse (none after a pause), then the
// level stays.
Step pause_step(TapeDeck& d, const TapeBlock& b, Pulse& p) {
    d.phase = P_END;
    if (b.pause_ms == 0) return Step::AGAIN;
    p.len = uint64_t{b.pause_ms} * (FILE_CLOCK / 1000);
    p.mode = d.silent ? PAUSE_KEEP : PAUSE_TOGGLE;
    return Step::PULSE;
}

// One step of the generator in the current block b, by its phase.
Step block_step(TapeDeck& d, const TapeBlock& b, Pulse& p, int model) {
    switch (d.phase) {
        case P_START:
            return enter_block(d, model) ? Step::AGAIN : Step::HALT;
        case P_PILOT:
        case P_SYNC1:
        case P_SYNC2:
            return tone_step(d, b, p);
        case P_DATA:
            return data_step(d, b, p);
        case P_PULSES:
            return pulses_step(d, b, p);
        case P_SAMPLES:
            return samples_step(d, b, p);
        case P_CSW:
            return csw_step(d, b, p);
        case P_GEN_PILOT:
        case P_GEN_DATA:
            return generalized_step(d, p);
        case P_LEVEL:
            return level_step(d, b, p);
        case P_PZX_PULSES:
            return pzx_pulses_step(d, b, p);
        case P_PZX_DATA:
            return pzx_data_step(d, b, p);
        case P_PZX_TAIL:
            return pzx_tail_step(d, b, p);
        case P_PAUSE:
            return pause_step(d, b, p);
        default:  // P_END
            ++d.current;
            d.phase = P_START;
            return Step::AGAIN;
    }
}

// The next pulse of the tape. False when the tape stops or ends.
bool next_pulse(TapeDeck& d, Pulse& p, int model) {
    p.mode = TOGGLE;
    for (;;) {
        if (d.current >= tape_deck_media(d).blocks.size()) return false;
        const Step step = block_step(d, tape_deck_media(d).blocks[d.current], p, model);
        if (step != Step::AGAIN) return step == Step::PULSE;
    }
}

// The file's clock in machine T-states, rounded down; exact, with no overflow for any tape.
int64_t machine_time(const TapeDeck& d) {
    if (d.scale_den == 1) return d.origin + static_cast<int64_t>(d.file_clock);
    const uint64_t whole = d.file_clock / d.scale_den;
    const uint32_t part = static_cast<uint32_t>(d.file_clock % d.scale_den);
    return d.origin + static_cast<int64_t>(whole * d.scale_num + uint64_t{part} * d.scale_num / d.scale_den);
}

}  // namespace

// Where the port reads look: the next edge's T-state in this frame and the bit until then.
void update_due(TapeDeck& d) {
    if (!d.playing) {
        d.due = INT32_MAX;
        d.ear = 0;
        return;
    }
    const int64_t due = (d.queued ? d.queue[d.queue_head].at : d.next_edge) - d.frame_start;
    d.due = static_cast<int32_t>(std::clamp<int64_t>(due, INT32_MIN, INT32_MAX));
    d.ear = d.level;
}

// Stops at the time of the last advance. The edges worked out ahead stay queued, and the pulse
// that was playing keeps what was left of it: playing again goes on from there.
void stop(TapeDeck& d) {
    d.playing = false;
    d.resumable = true;
    d.stop_pending = false;
    update_due(d);
}

void set_level(TapeDeck& d, int level, int64_t at) {
    if (level == d.level) return;
    d.level = level;
    ++d.edges;
    if (level_listener) level_listener->level_changed(static_cast<int32_t>(at - d.frame_start), level);
}

// Runs the generator ahead, up to TAPE_EDGE_QUEUE level changes or FILL_PULSES pulses, so the
// frame's reads and scanlines find their edges waiting instead of calling into it at each one.
void fill_queue(TapeDeck& d, int model) {
    for (uint32_t n = 0; n < FILL_PULSES && d.queued < TAPE_EDGE_QUEUE; ++n) {
        const int64_t at = d.next_edge;
        Pulse p;
        if (!next_pulse(d, p, model)) {
            d.generated_all = true;
            return;
        }
        if (p.len) {
            d.idle_steps = 0;
        } else if (++d.idle_steps > IDLE_LIMIT) {  // endless pulses of no length: the tape ends
            d.current = tape_deck_media(d).blocks.size();
            d.generated_all = true;
            return;
        }
        const int level = p.mode == TOGGLE || p.mode == PAUSE_TOGGLE ? !d.ahead_level
                          : p.mode == KEEP || p.mode == PAUSE_KEEP   ? d.ahead_level
                          : p.mode == HIGH                           ? 1
                                                                     : 0;
        if (level != d.ahead_level) {
            d.queue[(d.queue_head + d.queued) % TAPE_EDGE_QUEUE] = {at, static_cast<uint8_t>(level)};
            ++d.queued;
            d.ahead_level = level;
        }
        d.file_clock += p.len;
        d.next_edge = machine_time(d);
        d.silent = p.mode == PAUSE_TOGGLE || p.mode == PAUSE_KEEP || (d.phase == P_END && p.mode == LOW);
    }
}

}  // namespace tape_deck_parts

TapeLevelListener* set_tape_level_listener(TapeLevelListener* listener) {
    TapeLevelListener* const before = tape_deck_parts::level_listener;
    tape_deck_parts::level_listener = listener;
    return before;
}
