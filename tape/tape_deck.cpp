// The tape deck: image parsing (".TAP", TZX and CSW) and the pulse generator.
//
// Pulses: each pulse begins with a change of level (unless its block says otherwise: direct
// recordings and some generalized-data symbols set the level) and lasts its length. The level is
// low when the tape starts. A pause after pulses begins with the edge that closes the last pulse
// and keeps the level that edge gave for the whole pause (a pause after a pause changes nothing).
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

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "core/z80.h"
#include "machine/models.h"
#include "ui/dialogs.h"

TapeMedia tape_media;
void (*tape_level_hook)(int32_t tstate, int level);

namespace {

constexpr uint32_t AUTO_PLAY_READS = 200;
constexpr uint32_t AUTO_QUIET_READS = 64;
constexpr uint32_t AUTO_STOP_FRAMES = 100;
constexpr uint32_t IDLE_LIMIT = 100000;
constexpr uint32_t WALK_LIMIT = 65536;
constexpr uint32_t FILL_PULSES = 4096;
constexpr size_t CSW_INFLATED_MAX = size_t{32} << 20;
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

uint32_t u8(const TapeDeck& d, size_t at) {
    return at < tape_deck_media(d).image.size() ? tape_deck_media(d).image[at] : 0;
}
uint32_t u16(const TapeDeck& d, size_t at) { return u8(d, at) | u8(d, at + 1) << 8; }
uint32_t u24(const TapeDeck& d, size_t at) { return u16(d, at) | u8(d, at + 2) << 16; }
uint32_t u32(const TapeDeck& d, size_t at) { return u16(d, at) | u16(d, at + 2) << 16; }
int32_t s16(const TapeDeck& d, size_t at) { return static_cast<int16_t>(u16(d, at)); }

// ---- Parsing ----

// The most blocks an image of `size` bytes may have. A block's entry costs several times the
// bytes of the smallest blocks (a TZX group end is one byte, an empty ".TAP" block two), so an
// image made of little else would cost far more memory than its size; real tapes have a few
// thousand blocks at most, and blocks of tens of bytes and more.
size_t tape_block_limit(size_t size) { return 4096 + size / 32; }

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

void add_standard(TapeDeck& d, TapeBlock& b, size_t length_field, uint32_t pause) {
    b.id = 0x10;
    b.trap_data = length_field;
    b.data = length_field + 2;
    b.data_len = b.end > b.data ? b.end - b.data : 0;
    b.pilot = 2168;
    b.sync1 = 667;
    b.sync2 = 735;
    b.zero = 855;
    b.one = 1710;
    b.pilot_pulses = b.data_len && u8(d, b.data) >= 0x80 ? 3223 : 8063;
    b.pause_ms = pause;
    tape_deck_media(d).blocks.push_back(b);
}

std::string parse_tap(TapeDeck& d) {
    const size_t size = tape_deck_media(d).image.size();
    std::string message;
    for (size_t at = 0; at < size;) {
        if (too_many_blocks(d, message)) return message;
        TapeBlock b;
        b.start = at;
        const size_t length = at + 1 < size ? u16(d, at) : 0;
        b.end = std::min(size, at + 2 + length);
        add_standard(d, b, at, TAP_PAUSE_MS);
        at = b.end;
    }
    return "";
}

uint32_t bits_or_8(uint32_t used) { return used >= 1 && used <= 8 ? used : 8; }

// The length of a TZX block's body (after its id byte), read from the image at `body`, or
// UINT64_MAX when even its length field is not there.
uint64_t body_length(const TapeDeck& d, uint8_t id, size_t body) {
    const uint64_t avail = tape_deck_media(d).image.size() - body;
    auto need = [&](uint64_t n) { return avail >= n; };
    switch (id) {
        case 0x10:
            return need(4) ? 4 + u16(d, body + 2) : UINT64_MAX;
        case 0x11:
            return need(18) ? 18 + uint64_t{u24(d, body + 15)} : UINT64_MAX;
        case 0x12:
            return 4;
        case 0x13:
            return need(1) ? 1 + 2 * uint64_t{u8(d, body)} : UINT64_MAX;
        case 0x14:
            return need(10) ? 10 + uint64_t{u24(d, body + 7)} : UINT64_MAX;
        case 0x15:
            return need(8) ? 8 + uint64_t{u24(d, body + 5)} : UINT64_MAX;
        case 0x20:
        case 0x23:
        case 0x24:
            return 2;
        case 0x21:
        case 0x30:
            return need(1) ? 1 + uint64_t{u8(d, body)} : UINT64_MAX;
        case 0x22:
        case 0x25:
        case 0x27:
            return 0;
        case 0x26:
            return need(2) ? 2 + 2 * uint64_t{u16(d, body)} : UINT64_MAX;
        case 0x28:
        case 0x32:
            return need(2) ? 2 + uint64_t{u16(d, body)} : UINT64_MAX;
        case 0x31:
            return need(2) ? 2 + uint64_t{u8(d, body + 1)} : UINT64_MAX;
        case 0x33:
            return need(1) ? 1 + 3 * uint64_t{u8(d, body)} : UINT64_MAX;
        case 0x34:
            return 8;
        case 0x35:
            return need(20) ? 20 + uint64_t{u32(d, body + 16)} : UINT64_MAX;
        case 0x40:
            return need(4) ? 4 + uint64_t{u24(d, body + 1)} : UINT64_MAX;
        case 0x5A:
            return 9;
        default:
            return need(4) ? 4 + uint64_t{u32(d, body)} : UINT64_MAX;  // 0x16-0x19, 0x2A, 0x2B, unknown
    }
}

void fill_tzx_block(TapeDeck& d, TapeBlock& b) {
    const size_t p = b.start + 1;
    switch (b.id) {
        case 0x10:
            add_standard(d, b, p + 2, u16(d, p));
            return;
        case 0x11:
            b.pilot = u16(d, p);
            b.sync1 = u16(d, p + 2);
            b.sync2 = u16(d, p + 4);
            b.zero = u16(d, p + 6);
            b.one = u16(d, p + 8);
            b.pilot_pulses = u16(d, p + 10);
            b.used_bits = bits_or_8(u8(d, p + 12));
            b.pause_ms = u16(d, p + 13);
            b.data = p + 18;
            break;
        case 0x12:
            b.pilot = u16(d, p);
            b.pilot_pulses = u16(d, p + 2);
            break;
        case 0x13:
            b.data = p + 1;
            b.data_len = u8(d, p);
            tape_deck_media(d).blocks.push_back(b);
            return;
        case 0x14:
            b.zero = u16(d, p);
            b.one = u16(d, p + 2);
            b.used_bits = bits_or_8(u8(d, p + 4));
            b.pause_ms = u16(d, p + 5);
            b.data = p + 10;
            break;
        case 0x15:
            b.zero = u16(d, p);  // T-states per sample
            b.pause_ms = u16(d, p + 2);
            b.used_bits = bits_or_8(u8(d, p + 4));
            b.data = p + 8;
            break;
        case 0x18:
            b.pause_ms = u16(d, p + 4);
            b.value = static_cast<int32_t>(u24(d, p + 6));  // sample rate
            b.extra = u8(d, p + 9);                         // 1 RLE, 2 Z-RLE
            b.data = std::min(b.end, p + 14);
            break;
        case 0x19:
            b.pause_ms = u16(d, p + 4);
            b.data = p;
            break;
        case 0x20:
            b.pause_ms = u16(d, p);
            break;
        case 0x23:
            b.value = s16(d, p);
            break;
        case 0x24:
        case 0x26:
            b.value = static_cast<int32_t>(u16(d, p));
            b.data = p + 2;
            break;
        case 0x28:
            b.data = p + 2;
            break;
        case 0x2B:
            b.value = static_cast<int32_t>(u8(d, p + 4) & 1);
            break;
        case 0x21:
        case 0x30:
            b.data = p + 1;
            b.data_len = u8(d, p);
            break;
        case 0x31:
            b.data = p + 2;
            b.data_len = u8(d, p + 1);
            break;
        case 0x32:
            b.data = p + 2;
            break;
        case 0x35:
            b.data = p;
            b.data_len = 16;
            break;
        default:
            break;
    }
    if (b.data && b.data_len == 0 && b.data <= b.end) b.data_len = b.end - b.data;
    tape_deck_media(d).blocks.push_back(b);
}

std::string parse_tzx(TapeDeck& d) {
    const size_t size = tape_deck_media(d).image.size();
    std::string message;
    for (size_t at = 10; at < size;) {
        if (too_many_blocks(d, message)) return message;
        TapeBlock b;
        b.start = at;
        b.id = tape_deck_media(d).image[at];
        const uint64_t length = body_length(d, b.id, at + 1);
        if (length == UINT64_MAX || length > size - at - 1)
            return "TZX FILE DAMAGED AFTER BLOCK " + std::to_string(tape_deck_media(d).blocks.size());
        b.end = at + 1 + static_cast<size_t>(length);
        fill_tzx_block(d, b);
        at = b.end;
    }
    return "";
}

// ---- Control flow ----

// Moves to `current` + offset, or to the end when that leaves the tape.
void jump(TapeDeck& d, int64_t offset) {
    const int64_t target = static_cast<int64_t>(d.current) + offset;
    d.current = target < 0 || target > static_cast<int64_t>(tape_deck_media(d).blocks.size())
                    ? tape_deck_media(d).blocks.size()
                    : static_cast<size_t>(target);
}

// Jump, loop, call, return and select blocks: moves `current` as they say. False for other blocks.
bool control_block(TapeDeck& d) {
    const TapeBlock& b = tape_deck_media(d).blocks[d.current];
    switch (b.id) {
        case 0x23:
            jump(d, b.value ? b.value : 1);
            return true;
        case 0x24:
            d.loop_start = d.current + 1;
            d.loop_left = static_cast<uint32_t>(b.value);
            ++d.current;
            return true;
        case 0x25:
            if (d.loop_left > 1) {
                --d.loop_left;
                d.current = d.loop_start;
            } else {
                d.loop_left = 0;
                ++d.current;
            }
            return true;
        case 0x26:
            if (b.value > 0 && d.call_block == NONE) {
                d.call_block = d.current;
                d.call_index = 0;
                jump(d, s16(d, b.data));
            } else {
                ++d.current;
            }
            return true;
        case 0x27:
            if (d.call_block != NONE && d.call_block < tape_deck_media(d).blocks.size()) {
                const TapeBlock& call = tape_deck_media(d).blocks[d.call_block];
                if (++d.call_index < static_cast<uint32_t>(call.value)) {
                    d.current = d.call_block;
                    jump(d, s16(d, call.data + 2 * d.call_index));
                } else {
                    d.current = d.call_block + 1;
                    d.call_block = NONE;
                }
            } else {
                ++d.current;
            }
            return true;
        case 0x28:
            if (u8(d, b.data) > 0 && b.data + 3 <= b.end)
                jump(d, s16(d, b.data + 1));
            else
                ++d.current;
            return true;
        default:
            return false;
    }
}

// ---- The generator ----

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

// True for blocks that put a signal on the tape (as opposed to control, information and pauses).
bool signal_block(uint8_t id) {
    return (id >= 0x10 && id <= 0x19 && id != 0x16 && id != 0x17) || id == PZX_PULS || id == PZX_DATA;
}

// Locates the tables of a generalized-data block. False when they do not fit in the block.
bool plan_generalized(TapeDeck& d, const TapeBlock& b) {
    GeneralizedPlan g;
    const size_t p = b.data;
    if (p + 18 > b.end) return false;
    g.totp = u32(d, p + 6);
    g.npp = u8(d, p + 10);
    g.asp = u8(d, p + 11) ? u8(d, p + 11) : 256;
    g.totd = u32(d, p + 12);
    g.npd = u8(d, p + 16);
    g.asd = u8(d, p + 17) ? u8(d, p + 17) : 256;
    uint64_t at = p + 18;
    if (g.totp) {
        g.pilot_defs = at;
        at += uint64_t{g.asp} * (1 + 2 * g.npp);
        g.pilot_stream = at;
        at += uint64_t{g.totp} * 3;
    }
    if (g.totd) {
        while ((1u << g.bits) < g.asd) ++g.bits;
        g.data_defs = at;
        at += uint64_t{g.asd} * (1 + 2 * g.npd);
        g.data_stream = at;
        at += (uint64_t{g.totd} * g.bits + 7) / 8;
    }
    if (at > b.end) return false;
    // Symbols of no pulses play nothing, however many of them the block counts.
    if (g.npp == 0) g.totp = 0;
    if (g.npd == 0) g.totd = 0;
    d.plan = g;
    return true;
}

// Inflates a Z-RLE recording into tape_deck_media(d).csw, at most CSW_INFLATED_MAX bytes.
void inflate_csw(TapeDeck& d, const TapeBlock& b) {
    tape_deck_media(d).csw.clear();
    tape_deck_media(d).csw_block = d.current;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return;
    z.next_in = const_cast<Bytef*>(tape_deck_media(d).image.data() + b.data);
    z.avail_in = static_cast<uInt>(std::min<size_t>(b.end - b.data, UINT32_MAX));
    uint8_t chunk[16384];
    int status = Z_OK;
    while (status == Z_OK && tape_deck_media(d).csw.size() < CSW_INFLATED_MAX) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        const size_t got = sizeof chunk - z.avail_out;
        if (got == 0 && status == Z_OK) break;
        tape_deck_media(d).csw.insert(
            tape_deck_media(d).csw.end(), chunk,
            chunk + std::min(got, CSW_INFLATED_MAX - tape_deck_media(d).csw.size()));
    }
    inflateEnd(&z);
}

// Sets up the current block. False when the tape stops here.
bool enter_block(TapeDeck& d) {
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
    switch (b.id) {
        case 0x10:
        case 0x11:
        case 0x12:
            d.count = b.pilot_pulses;
            d.phase = P_PILOT;
            break;
        case 0x13:
            d.phase = P_PULSES;
            break;
        case 0x14:
            d.phase = P_DATA;
            break;
        case 0x15:
            d.phase = P_SAMPLES;
            break;
        case 0x18:
            d.samples = 0;
            d.sample_time = 0;
            if (b.extra == 2) inflate_csw(d, b);
            d.phase = b.value > 0 && (b.extra == 1 || b.extra == 2) ? P_CSW : P_PAUSE;
            break;
        case 0x19:
            d.symbol = 0;
            d.sym_pulse = 0;
            d.repeat = 0;
            d.phase = plan_generalized(d, b) ? P_GEN_PILOT : P_PAUSE;
            break;
        case 0x20:
            if (b.pause_ms == 0) {
                ++d.current;
                d.auto_armed = false;
                return false;
            }
            d.phase = P_PAUSE;
            break;
        case 0x2A:
            ++d.current;
            if (machine_model == MODEL_48K) {
                d.auto_armed = false;
                return false;
            }
            return true;
        case 0x2B:
            d.phase = P_LEVEL;
            break;
        case PZX_PULS:
            d.pos = b.data;
            d.phase = P_PZX_PULSES;
            break;
        case PZX_DATA:
            d.phase = P_PZX_DATA;
            break;
        case PZX_PAUS:
            d.phase = P_LEVEL;  // one pulse of its level and length
            break;
        case PZX_STOP:
            ++d.current;
            if (b.value == 0 || machine_model == MODEL_48K) {
                d.auto_armed = false;
                return false;
            }
            return true;
        case 0x31:
            show_message(tape_block_text(d, d.current).substr(9).c_str(), MESSAGE_PROGRESS);
            ++d.current;
            return true;
        default:
            ++d.current;
            return true;  // information, groups, glue and unknown blocks
    }
    return true;
}

// The generalized-data symbol `sym` of the table at `defs` with `npulses` pulses, its pulse
// d.sym_pulse: false at the symbol's end.
bool symbol_pulse(TapeDeck& d, size_t defs, uint32_t npulses, uint32_t sym, uint64_t& len, int& mode) {
    const size_t def = defs + sym * (1 + 2 * size_t{npulses});
    if (d.sym_pulse >= npulses) return false;
    const uint32_t l = u16(d, def + 1 + 2 * d.sym_pulse);
    if (l == 0 && d.sym_pulse > 0) return false;
    mode = d.sym_pulse == 0 ? static_cast<int>(u8(d, def) & 3) : TOGGLE;
    len = l;
    ++d.sym_pulse;
    return true;
}

bool generalized_pulse(TapeDeck& d, uint64_t& len, int& mode) {
    const GeneralizedPlan& g = d.plan;
    while (d.phase == P_GEN_PILOT) {
        if (d.count >= g.totp) {
            d.phase = P_GEN_DATA;
            d.count = 0;
            break;
        }
        const size_t entry = g.pilot_stream + 3 * size_t{d.count};
        const uint32_t sym = u8(d, entry);
        if (d.half == 0) {
            d.repeat = u16(d, entry + 1);
            d.half = 1;
        }
        if (d.repeat && sym < g.asp && symbol_pulse(d, g.pilot_defs, g.npp, sym, len, mode)) return true;
        d.sym_pulse = 0;
        if (d.repeat > 1) {
            --d.repeat;
        } else {
            d.half = 0;
            ++d.count;
        }
    }
    while (d.count < g.totd) {
        if (d.sym_pulse == 0) {
            uint32_t sym = 0;
            for (uint32_t k = 0; k < g.bits; ++k) {
                const uint64_t bit = uint64_t{d.count} * g.bits + k;
                sym = sym << 1 | ((u8(d, g.data_stream + bit / 8) >> (7 - bit % 8)) & 1);
            }
            d.symbol = sym;
        }
        if (d.symbol < g.asd && symbol_pulse(d, g.data_defs, g.npd, d.symbol, len, mode)) return true;
        d.sym_pulse = 0;
        ++d.count;
    }
    return false;
}

bool csw_pulse(TapeDeck& d, const TapeBlock& b, uint64_t& len) {
    // A machine state taken back may stand in a recording other than the one inflated.
    if (b.extra == 2 && tape_deck_media(d).csw_block != d.current) inflate_csw(d, b);
    const uint8_t* src =
        b.extra == 2 ? tape_deck_media(d).csw.data() : tape_deck_media(d).image.data() + b.data;
    const size_t n = b.extra == 2 ? tape_deck_media(d).csw.size() : b.data_len;
    if (d.pos >= n) return false;
    uint64_t samples = src[d.pos++];
    if (samples == 0) {
        if (d.pos + 4 > n) return false;
        samples = src[d.pos] | src[d.pos + 1] << 8 | src[d.pos + 2] << 16 | uint64_t{src[d.pos + 3]} << 24;
        d.pos += 4;
    }
    const uint64_t rate = static_cast<uint64_t>(b.value);
    d.samples += samples;
    const uint64_t t = static_cast<uint64_t>((static_cast<unsigned __int128>(d.samples) * FILE_CLOCK) / rate);
    len = t - d.sample_time;
    d.sample_time = t;
    return true;
}

// The next pulse of a PZX pulse block: a 16-bit duration, or a repeat count (bit 15 set) before
// it; a duration with bit 15 set takes 15 more bits from the next word. d.count holds the repeats
// left of the last duration read, d.sample_time that duration.
bool pzx_pulse(TapeDeck& d, const TapeBlock& b, uint64_t& len) {
    while (d.count == 0) {
        if (d.pos + 2 > b.end) return false;
        uint32_t count = 1;
        uint32_t duration = u16(d, d.pos);
        d.pos += 2;
        if (duration > 0x8000) {
            count = duration & 0x7FFF;
            if (d.pos + 2 > b.end) return false;
            duration = u16(d, d.pos);
            d.pos += 2;
        }
        if (duration >= 0x8000) {
            if (d.pos + 2 > b.end) return false;
            duration = (duration & 0x7FFF) << 16 | u16(d, d.pos);
            d.pos += 2;
        }
        d.count = count;
        d.sample_time = duration;
    }
    --d.count;
    len = d.sample_time;
    return true;
}

// The next pulse of the tape. False when the tape stops or ends.
bool next_pulse(TapeDeck& d, uint64_t& len, int& mode) {
    mode = TOGGLE;
    for (;;) {
        if (d.current >= tape_deck_media(d).blocks.size()) return false;
        const TapeBlock& b = tape_deck_media(d).blocks[d.current];
        switch (d.phase) {
            case P_START:
                if (!enter_block(d)) return false;
                continue;
            case P_PILOT:
                if (d.count) {
                    --d.count;
                    len = b.pilot;
                    return true;
                }
                d.phase = b.id == 0x12 ? P_END : P_SYNC1;
                continue;
            case P_SYNC1:
                d.phase = P_SYNC2;
                len = b.sync1;
                return true;
            case P_SYNC2:
                d.phase = P_DATA;
                len = b.sync2;
                return true;
            case P_DATA: {
                if (d.pos >= b.data_len) {
                    d.phase = P_PAUSE;
                    continue;
                }
                const uint32_t byte = u8(d, b.data + d.pos);
                len = byte & (0x80u >> d.bit) ? b.one : b.zero;
                if (++d.half == 2) {
                    d.half = 0;
                    if (++d.bit == (d.pos + 1 == b.data_len ? b.used_bits : 8)) {
                        d.bit = 0;
                        ++d.pos;
                    }
                }
                return true;
            }
            case P_PULSES:
                if (d.count < b.data_len) {
                    len = u16(d, b.data + 2 * size_t{d.count++});
                    return true;
                }
                d.phase = P_END;
                continue;
            case P_SAMPLES: {
                const uint64_t total = b.data_len ? (b.data_len - 1) * 8 + b.used_bits : 0;
                if (d.pos >= total) {
                    d.phase = P_PAUSE;
                    continue;
                }
                auto sample = [&](uint64_t i) { return (u8(d, b.data + i / 8) >> (7 - i % 8)) & 1; };
                const uint32_t level = sample(d.pos);
                uint64_t run = 1;
                while (d.pos + run < total && sample(d.pos + run) == level) ++run;
                d.pos += run;
                len = run * b.zero;
                mode = level ? HIGH : LOW;
                return true;
            }
            case P_CSW:
                if (csw_pulse(d, b, len)) return true;
                tape_deck_media(d).csw.clear();
                tape_deck_media(d).csw_block = SIZE_MAX;
                d.phase = P_PAUSE;
                continue;
            case P_GEN_PILOT:
            case P_GEN_DATA:
                if (generalized_pulse(d, len, mode)) return true;
                d.phase = P_PAUSE;
                continue;
            case P_LEVEL:
                d.phase = P_END;
                len = b.id == PZX_PAUS ? b.pilot : 0;
                mode = b.value ? HIGH : LOW;
                return true;
            case P_PZX_PULSES:
                if (pzx_pulse(d, b, len)) {
                    mode =
                        d.half ? TOGGLE : LOW;  // low at the block's start, then each pulse the other level
                    d.half = 1;
                    return true;
                }
                d.phase = P_END;
                continue;
            case P_PZX_DATA: {
                // b.data_len bits; each the pulses of its symbol (p0 at b.zero, p1 at b.one, counts in
                // b.sync1 and b.sync2), the first pulse at the block's initial level.
                if (d.pos >= b.data_len) {
                    d.phase = P_PZX_TAIL;
                    continue;
                }
                const uint32_t bit = (u8(d, b.data + d.pos / 8) >> (7 - d.pos % 8)) & 1;
                const uint32_t pulses = bit ? b.sync2 : b.sync1;
                if (pulses == 0 && ++d.idle_steps > IDLE_LIMIT) {  // bits of no pulses: nothing to hear
                    d.current = tape_deck_media(d).blocks.size();
                    return false;
                }
                if (d.bit >= pulses) {
                    d.bit = 0;
                    ++d.pos;
                    continue;
                }
                len = u16(d, (bit ? b.one : b.zero) + 2 * size_t{d.bit});
                mode = d.half ? TOGGLE : (b.value ? HIGH : LOW);
                d.half = 1;
                ++d.bit;
                return true;
            }
            case P_PZX_TAIL:
                d.phase = P_END;
                if (b.pilot == 0) continue;
                len = b.pilot;
                mode = TOGGLE;
                return true;
            case P_PAUSE:
                if (b.pause_ms == 0) {
                    d.phase = P_END;
                    continue;
                }
                // The closing edge of the last pulse (none after a pause), then the level stays.
                d.phase = P_END;
                len = uint64_t{b.pause_ms} * (FILE_CLOCK / 1000);
                mode = d.silent ? PAUSE_KEEP : PAUSE_TOGGLE;
                return true;
            default:  // P_END
                ++d.current;
                d.phase = P_START;
                continue;
        }
    }
}

void set_level(TapeDeck& d, int level, int64_t at) {
    if (level == d.level) return;
    d.level = level;
    ++d.edges;
    if (tape_level_hook) tape_level_hook(static_cast<int32_t>(at - d.frame_start), level);
}

// The file's clock in machine T-states, rounded down; exact, with no overflow for any tape.
int64_t machine_time(const TapeDeck& d) {
    if (d.scale_den == 1) return d.origin + static_cast<int64_t>(d.file_clock);
    const uint64_t whole = d.file_clock / d.scale_den;
    const uint32_t part = static_cast<uint32_t>(d.file_clock % d.scale_den);
    return d.origin + static_cast<int64_t>(whole * d.scale_num + uint64_t{part} * d.scale_num / d.scale_den);
}

// Runs the generator ahead, up to TAPE_EDGE_QUEUE level changes or FILL_PULSES pulses, so the
// frame's reads and scanlines find their edges waiting instead of calling into it at each one.
void fill_queue(TapeDeck& d) {
    for (uint32_t n = 0; n < FILL_PULSES && d.queued < TAPE_EDGE_QUEUE; ++n) {
        const int64_t at = d.next_edge;
        uint64_t len = 0;
        int mode = TOGGLE;
        if (!next_pulse(d, len, mode)) {
            d.generated_all = true;
            return;
        }
        if (len) {
            d.idle_steps = 0;
        } else if (++d.idle_steps > IDLE_LIMIT) {  // endless pulses of no length: the tape ends
            d.current = tape_deck_media(d).blocks.size();
            d.generated_all = true;
            return;
        }
        const int level = mode == TOGGLE || mode == PAUSE_TOGGLE ? !d.ahead_level
                          : mode == KEEP || mode == PAUSE_KEEP   ? d.ahead_level
                          : mode == HIGH                         ? 1
                                                                 : 0;
        if (level != d.ahead_level) {
            d.queue[(d.queue_head + d.queued) % TAPE_EDGE_QUEUE] = {at, static_cast<uint8_t>(level)};
            ++d.queued;
            d.ahead_level = level;
        }
        d.file_clock += len;
        d.next_edge = machine_time(d);
        d.silent = mode == PAUSE_TOGGLE || mode == PAUSE_KEEP || (d.phase == P_END && mode == LOW);
    }
}

}  // namespace

void tape_deck_clear(TapeDeck& d) {
    const int64_t frame_start = d.frame_start;
    const bool accelerate = d.accelerate;
    TapeMedia* media = d.media;
    TapeMedia& m = tape_deck_media(d);
    const uint64_t serial = m.serial + 1;
    m = TapeMedia{};
    m.serial = serial;
    d = TapeDeck{};
    d.media = media;
    d.media_serial = serial;
    d.frame_start = frame_start;
    d.accelerate = accelerate;
    d.call_block = NONE;
}

void tape_deck_restored(TapeDeck& d) {
    if (d.media_serial == tape_deck_media(d).serial) return;
    // The state is of a tape since replaced: its positions mean nothing in this one, which is put
    // at its start, stopped.
    const int64_t frame_start = d.frame_start;
    const bool accelerate = d.accelerate;
    TapeMedia* media = d.media;
    d = TapeDeck{};
    d.media = media;
    d.media_serial = tape_deck_media(d).serial;
    d.frame_start = frame_start;
    d.accelerate = accelerate;
    d.call_block = NONE;
}

namespace {

// A CSW file: one recording, after a block that sets the level before its first pulse (each pulse
// changes it) from the header's initial polarity.
std::string parse_csw(TapeDeck& d) {
    const size_t size = tape_deck_media(d).image.size();
    if (size < 0x20) return "CSW FILE TOO SHORT";
    TapeBlock level;
    TapeBlock rec;
    rec.id = 0x18;
    rec.end = size;
    const uint32_t major = tape_deck_media(d).image[0x17];
    uint32_t flags = 0;
    if (major == 1) {
        rec.value = static_cast<int32_t>(u16(d, 0x19));
        rec.extra = tape_deck_media(d).image[0x1B];
        flags = tape_deck_media(d).image[0x1C];
        rec.data = 0x20;
    } else if (major == 2) {
        if (size < 0x34) return "CSW FILE TOO SHORT";
        rec.value = static_cast<int32_t>(std::min<uint32_t>(u32(d, 0x19), INT32_MAX));
        rec.extra = tape_deck_media(d).image[0x21];
        flags = tape_deck_media(d).image[0x22];
        rec.data = 0x34 + size_t{tape_deck_media(d).image[0x23]};
        if (rec.data > size) return "CSW FILE TOO SHORT";
    } else {
        return "CSW VERSION NOT SUPPORTED";
    }
    if (rec.value <= 0 || (rec.extra != 1 && rec.extra != 2)) return "CSW FILE NOT USABLE";
    rec.data_len = size - rec.data;
    level.id = 0x2B;
    level.end = rec.data;
    level.value = (flags & 1) ? 0 : 1;
    tape_deck_media(d).blocks.push_back(level);
    tape_deck_media(d).blocks.push_back(rec);
    return "";
}

}  // namespace

namespace {

// A PZX file: tagged blocks, each a 4-letter tag and a 32-bit length. PULS, DATA, PAUS, STOP and
// BRWS are kept; other tags (the header among them) pass no time.
std::string parse_pzx(TapeDeck& d) {
    const size_t size = tape_deck_media(d).image.size();
    std::string message;
    for (size_t at = 0; at < size;) {
        if (too_many_blocks(d, message)) return message;
        const std::string damaged =
            "PZX FILE DAMAGED AFTER BLOCK " + std::to_string(tape_deck_media(d).blocks.size());
        if (size - at < 8) return damaged;
        const uint64_t length = u32(d, at + 4);
        if (length > size - at - 8) return damaged;
        TapeBlock b;
        b.start = at;
        b.end = at + 8 + static_cast<size_t>(length);
        b.data = at + 8;
        const std::string tag(reinterpret_cast<const char*>(tape_deck_media(d).image.data() + at), 4);
        b.id = 0x5A;  // as glue: plays nothing
        if (tag == "PULS") {
            b.id = PZX_PULS;
        } else if (tag == "DATA" && length >= 8) {
            const uint32_t count = u32(d, b.data);
            b.value = static_cast<int32_t>(count >> 31);
            b.pilot = u16(d, b.data + 4);  // the tail pulse
            b.sync1 = u8(d, b.data + 6);
            b.sync2 = u8(d, b.data + 7);
            b.zero = static_cast<uint32_t>(b.data + 8);
            b.one = b.zero + 2 * b.sync1;
            const uint64_t bits = count & 0x7FFFFFFF;
            if (8 + 2 * uint64_t{b.sync1 + b.sync2} + (bits + 7) / 8 > length) return damaged;
            b.data = b.one + 2 * b.sync2;
            b.data_len = static_cast<size_t>(bits);
            b.id = PZX_DATA;
        } else if (tag == "PAUS" && length >= 4) {
            const uint32_t v = u32(d, b.data);
            b.value = static_cast<int32_t>(v >> 31);
            b.pilot = v & 0x7FFFFFFF;
            b.id = PZX_PAUS;
        } else if (tag == "STOP" && length >= 2) {
            b.value = static_cast<int32_t>(u16(d, b.data));
            b.id = PZX_STOP;
        } else if (tag == "BRWS") {
            b.id = 0x30;  // shown as text
            b.data_len = static_cast<size_t>(length);
        }
        tape_deck_media(d).blocks.push_back(b);
        at = b.end;
    }
    return "";
}

}  // namespace

namespace {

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

std::string tape_deck_load(TapeDeck& d, std::span<const uint8_t> bytes) {
    return load_image(d, [bytes](std::vector<uint8_t>& image) { image.assign(bytes.begin(), bytes.end()); });
}

std::string tape_deck_load(TapeDeck& d, std::vector<uint8_t>&& bytes) {
    return load_image(d, [&bytes](std::vector<uint8_t>& image) { image = std::move(bytes); });
}

void tape_deck_play(TapeDeck& d, int64_t now) {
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
    if (machine_model == MODEL_48K) {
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

void tape_deck_advance(TapeDeck& d, int64_t now) {
    while (d.playing) {
        if (d.queued == 0) {
            if (d.generated_all) {
                if (now >= d.next_edge) stop(d);  // the last pulse is over
                break;
            }
            if (d.next_edge > now) break;
            fill_queue(d);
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

void tape_deck_frame_end(TapeDeck& d, int32_t length) {
    const int64_t end = d.frame_start + length;
    tape_deck_advance(d, end);
    d.frame_start = end;
    update_due(d);
    const bool listening = d.reads_this_frame >= AUTO_QUIET_READS;
    if (!d.playing) {
        if (d.auto_armed && d.reads_this_frame >= AUTO_PLAY_READS && !tape_deck_at_end(d)) {
            tape_deck_play(d, end);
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

}  // namespace

namespace {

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

std::string tape_block_text(const TapeDeck& d, size_t index) {
    if (index >= tape_deck_media(d).blocks.size()) return "END OF TAPE";
    const TapeBlock& b = tape_deck_media(d).blocks[index];
    auto text = [&](size_t from, size_t n) {
        std::string s;
        for (size_t i = 0; i < n && from + i < b.end && s.size() < 40; ++i) {
            const char c = static_cast<char>(tape_deck_media(d).image[from + i]);
            s.push_back(c >= 32 && c < 127 ? c : ' ');
        }
        return s;
    };
    char line[96];
    switch (b.id) {
        case 0x10:
        case 0x11:
        case 0x14: {
            const char* kind = b.id == 0x10 ? "STANDARD" : b.id == 0x11 ? "TURBO" : "PURE DATA";
            const uint32_t flag = b.data_len ? u8(d, b.data) : 0;
            std::string name;
            if (b.data_len == 19 && flag == 0) {
                static const char* const types[] = {"PROGRAM", "NUMBERS", "CHARS", "BYTES"};
                const uint32_t type = u8(d, b.data + 1);
                name = std::string(type < 4 ? types[type] : "HEADER") + ": " + text(b.data + 2, 10);
            }
            std::snprintf(line, sizeof line, "%-9s FLAG %02X LEN %5zu %s", kind, flag, b.data_len,
                          name.c_str());
            return line;
        }
        case 0x12:
            std::snprintf(line, sizeof line, "TONE %u x %u", b.pilot_pulses, b.pilot);
            return line;
        case 0x13:
            std::snprintf(line, sizeof line, "PULSES %zu", b.data_len);
            return line;
        case 0x15:
            std::snprintf(line, sizeof line, "DIRECT RECORDING LEN %zu", b.data_len);
            return line;
        case 0x18:
            std::snprintf(line, sizeof line, "CSW RECORDING LEN %zu", b.data_len);
            return line;
        case 0x19:
            return "GENERALIZED DATA";
        case 0x20:
            if (b.pause_ms == 0) return "STOP THE TAPE";
            std::snprintf(line, sizeof line, "PAUSE %u MS", b.pause_ms);
            return line;
        case 0x21:
            return "GROUP: " + text(b.data, b.data_len);
        case 0x22:
            return "GROUP END";
        case 0x23:
            return "JUMP";
        case 0x24:
            return "LOOP START";
        case 0x25:
            return "LOOP END";
        case 0x26:
            return "CALL SEQUENCE";
        case 0x27:
            return "RETURN";
        case 0x28:
            return "SELECT BLOCK";
        case 0x2A:
            return "STOP THE TAPE IF 48K";
        case 0x2B:
            return "SET LEVEL";
        case 0x30:
            return "TEXT: " + text(b.data, b.data_len);
        case 0x31:
            return "MESSAGE: " + text(b.data, b.data_len);
        case 0x32: {
            // The first text of the archive info (mostly the title).
            const size_t n = u8(d, b.data);
            return n ? "INFO: " + text(b.data + 3, u8(d, b.data + 2)) : "INFO";
        }
        case 0x33:
            return "HARDWARE TYPE";
        case 0x35:
            return "CUSTOM INFO: " + text(b.data, 16);
        case 0x5A:
            return "GLUE";
        case PZX_PULS:
            return "PULSES";
        case PZX_DATA:
            std::snprintf(line, sizeof line, "DATA %zu BITS", b.data_len);
            return line;
        case PZX_PAUS:
            return "PAUSE";
        case PZX_STOP:
            return b.value ? "STOP THE TAPE IF 48K" : "STOP THE TAPE";
        default:
            std::snprintf(line, sizeof line, "BLOCK %02X (SKIPPED)", b.id);
            return line;
    }
}
