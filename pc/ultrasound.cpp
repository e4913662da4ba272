// The Gravis Ultrasound's synthesizer: registers behind the card's ports, sample memory, and the
// voices mixed at the card's own rate and resampled to the host's.
#include "pc/ultrasound.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "pc/environment.h"
#include "pc/host.h"
#include "pc/io.h"
#include "pc/pc.h"

namespace {

constexpr int VOICES = ULTRASOUND_VOICES;
constexpr uint32_t MEMORY_SIZE = ULTRASOUND_MEMORY_SIZE;
constexpr uint32_t MEMORY_MASK = MEMORY_SIZE - 1;
constexpr int FRACTION_BITS = 10;  // of addresses and frequency steps
constexpr double CARD_CLOCK = 617400.0;
constexpr float SAMPLE_SCALE = 128.0f;  // an 8-bit sample at full volume, in 16-bit sample units
constexpr int HIGHEST_BASE = 0xFFFF - 0x107;

using Voice = UltrasoundVoice;

int base = -1;  // the ports registered, -1 while the card is not installed
UltrasoundState& card_state = pc_state.ultrasound;
uint8_t& voice_select = card_state.voice_select;
uint8_t& register_select = card_state.register_select;
uint8_t& data_low = card_state.data_low;
uint8_t& mix_control = card_state.mix_control;
uint8_t& active_voices_reg = card_state.active_voices_reg;
uint8_t (&global_regs)[16] = card_state.global_regs;  // 0x40-0x4F as written
uint32_t& memory_address = card_state.memory_address;
uint8_t (&memory)[MEMORY_SIZE] = card_state.memory;
Voice (&voices)[VOICES] = card_state.voices;
// The panning table, the same for the whole run.
float pan_left[16];
float pan_right[16];

uint64_t& resample_phase = card_state.resample_phase;
float (&previous)[2] = card_state.previous;
float (&current)[2] = card_state.current;

inline bool word_register(uint8_t reg) {
    return (reg >= 0x01 && reg <= 0x05) || (reg >= 0x09 && reg <= 0x0B) || reg == 0x42 || reg == 0x43;
}

// Address registers: the high word's bits 0-12 are address bits 7-19; the low word's bits 9-15 are
// address bits 0-6 and its bits 5-8 the top of the fraction.
inline uint32_t with_high_word(uint32_t position, uint16_t word) {
    return (position & 0x1FFFF) | (static_cast<uint32_t>(word & 0x1FFF) << 17);
}

inline uint32_t with_low_word(uint32_t position, uint16_t word) {
    return (position & ~0x1FFFFu) | (static_cast<uint32_t>(word >> 9) << FRACTION_BITS) |
           (static_cast<uint32_t>((word >> 5) & 0xF) << 6);
}

inline uint16_t high_word(uint32_t position) { return static_cast<uint16_t>((position >> 17) & 0x1FFF); }

inline uint16_t low_word(uint32_t position) {
    return static_cast<uint16_t>((((position >> FRACTION_BITS) & 0x7F) << 9) |
                                 (((position >> 6) & 0xF) << 5));
}

float volume_amplitude(uint16_t volume) {
    if ((volume & 0xFFF0) == 0) return 0.0f;
    const int exponent = volume >> 12;
    const int mantissa = (volume >> 4) & 0xFF;
    return static_cast<float>(std::ldexp((256.0 + mantissa) / 511.0, exponent - 15));
}

void update_gains(Voice& v) {
    const float a = volume_amplitude(v.volume) * SAMPLE_SCALE;
    v.gain_left = a * pan_left[v.pan & 15];
    v.gain_right = a * pan_right[v.pan & 15];
}

int active_voices() {
    const int n = (active_voices_reg & 0x1F) + 1;
    return n < 14 ? 14 : n;
}

void reset_synthesizer() {
    for (Voice& v : voices) {
        v.control = 0x03;
        v.volume = 0;
        update_gains(v);
    }
}

void write_register(uint8_t reg, uint16_t value) {
    const uint8_t high = static_cast<uint8_t>(value >> 8);
    Voice& v = voices[voice_select % VOICES];
    switch (reg) {
        case 0x00:
            v.control = high;
            break;
        case 0x01:
            v.frequency = value;
            break;
        case 0x02:
            v.start = with_high_word(v.start, value);
            break;
        case 0x03:
            v.start = with_low_word(v.start, value);
            break;
        case 0x04:
            v.end = with_high_word(v.end, value);
            break;
        case 0x05:
            v.end = with_low_word(v.end, value);
            break;
        case 0x06:
            v.ramp[0] = high;
            break;
        case 0x07:
            v.ramp[1] = high;
            break;
        case 0x08:
            v.ramp[2] = high;
            break;
        case 0x09:
            v.volume = value;
            update_gains(v);
            break;
        case 0x0A:
            v.position = with_high_word(v.position, value);
            break;
        case 0x0B:
            v.position = with_low_word(v.position, value);
            break;
        case 0x0C:
            v.pan = high & 15;
            update_gains(v);
            break;
        case 0x0D:
            v.ramp[3] = high;
            break;
        case 0x0E:
            active_voices_reg = high;
            break;
        case 0x43:
            memory_address = (memory_address & 0xFF0000) | value;
            global_regs[3] = static_cast<uint8_t>(value);
            break;
        case 0x44:
            memory_address = (memory_address & 0xFFFF) | (static_cast<uint32_t>(high) << 16);
            global_regs[4] = high;
            break;
        case 0x4C:
            global_regs[12] = high;
            if (!(high & 1)) reset_synthesizer();
            break;
        default:
            if (reg >= 0x40 && reg <= 0x4F) global_regs[reg - 0x40] = high;
            break;
    }
}

// The 16-bit view of a register: byte registers in the high byte.
uint16_t read_register(uint8_t reg) {
    const Voice& v = voices[voice_select % VOICES];
    auto byte = [](uint8_t b) { return static_cast<uint16_t>(b << 8); };
    switch (reg) {
        case 0x80:
            return byte(v.control);
        case 0x81:
            return v.frequency;
        case 0x82:
            return high_word(v.start);
        case 0x83:
            return low_word(v.start);
        case 0x84:
            return high_word(v.end);
        case 0x85:
            return low_word(v.end);
        case 0x86:
            return byte(v.ramp[0]);
        case 0x87:
            return byte(v.ramp[1]);
        case 0x88:
            return byte(v.ramp[2]);
        case 0x89:
            return v.volume;
        case 0x8A:
            return high_word(v.position);
        case 0x8B:
            return low_word(v.position);
        case 0x8C:
            return byte(v.pan);
        case 0x8D:
            return byte(v.ramp[3]);
        case 0x8E:
            return byte(active_voices_reg);
        case 0x8F:
            return byte(0xE0);  // no voice interrupt pending
        case 0x43:
            return static_cast<uint16_t>(memory_address & 0xFFFF);
        case 0x44:
            return byte(static_cast<uint8_t>(memory_address >> 16));
        default:
            if (reg >= 0x40 && reg <= 0x4F) return byte(global_regs[reg - 0x40]);
            return 0xFFFF;
    }
}

void card_out(uint16_t port, uint8_t value) {
    switch (port - base) {
        case 0x000:
            mix_control = value;
            break;
        case 0x102:
            voice_select = value;
            break;
        case 0x103:
            register_select = value;
            break;
        case 0x104:
            data_low = value;
            break;
        case 0x105:
            if (word_register(register_select))
                write_register(register_select, static_cast<uint16_t>(data_low | (value << 8)));
            else
                write_register(register_select, static_cast<uint16_t>(value << 8));
            break;
        case 0x107:
            memory[memory_address & MEMORY_MASK] = value;
            break;
        default:
            break;
    }
}

uint8_t card_in(uint16_t port) {
    switch (port - base) {
        case 0x102:
            return voice_select;
        case 0x103:
            return register_select;
        case 0x104:
            return static_cast<uint8_t>(read_register(register_select) & 0xFF);
        case 0x105:
            return static_cast<uint8_t>(read_register(register_select) >> 8);
        case 0x107:
            return memory[memory_address & MEMORY_MASK];
        default:
            return 0xFF;
    }
}

// Card samples of the chunk being rendered, left and right interleaved, after the two held from
// the chunk before: one more than the most a chunk of the mixer needs at the card's highest rate,
// 44100 Hz, plus the one carried over.
constexpr int MAX_CARD_SAMPLES = 2048;
float card_buffer[2 * (2 + MAX_CARD_SAMPLES)];
float* const card = card_buffer + 4;

// Adds n samples of a voice from `position` on, stepping by `step`, to the channels the voice is
// heard in (LEFT, RIGHT or both); no loop end falls within them.
template <bool LEFT, bool RIGHT>
uint32_t add_run(float* to, int n, uint32_t position, uint32_t step, float gl, float gr) {
    for (int j = 0; j < n; ++j) {
        const float s = static_cast<int8_t>(memory[(position >> FRACTION_BITS) & MEMORY_MASK]);
        if (LEFT) to[2 * j] += s * gl;
        if (RIGHT) to[2 * j + 1] += s * gr;
        position += step;
    }
    return position;
}

// Adds n samples of one voice to the card buffer, moving it on; stops a voice without the loop
// bit at its end. The samples are taken in runs up to the next time the voice passes its end.
void play_voice(Voice& v, int n) {
    const float gl = v.gain_left;
    const float gr = v.gain_right;
    const uint32_t step = v.frequency;
    const uint32_t end = v.end;
    uint32_t position = v.position;
    int j = 0;
    while (j < n) {
        // Samples until the step after one of them reaches the end (each sample is taken before
        // its step).
        int64_t to_end = INT64_MAX;
        if (position >= end)
            to_end = 1;
        else if (step > 0)
            to_end = (end - position + step - 1) / step;
        const int run = to_end < n - j ? static_cast<int>(to_end) : n - j;
        if (gr == 0)
            position = add_run<true, false>(card + 2 * j, run, position, step, gl, gr);
        else if (gl == 0)
            position = add_run<false, true>(card + 2 * j, run, position, step, gl, gr);
        else
            position = add_run<true, true>(card + 2 * j, run, position, step, gl, gr);
        j += run;
        if (position >= end) {
            if (!(v.control & 0x08)) {
                v.control |= 0x01;
                position = end;
                break;
            }
            position = end > v.start ? v.start + (position - v.start) % (end - v.start) : v.start;
        }
    }
    v.position = position;
}

inline bool running(const Voice& v) { return !(v.control & 0x03); }
inline bool audible(const Voice& v) { return v.gain_left != 0 || v.gain_right != 0; }

// Moves the running voices that are not heard on by n card samples at once, as n single steps
// would (all of them when `all`).
void advance_silent_voices(int64_t n, bool all) {
    const int voices_on = active_voices();
    for (int i = 0; i < voices_on; ++i) {
        Voice& v = voices[i];
        if (!running(v) || (!all && audible(v))) continue;
        const uint64_t total = v.position + static_cast<uint64_t>(v.frequency) * static_cast<uint64_t>(n);
        if (total < v.end) {
            v.position = static_cast<uint32_t>(total);
        } else if (!(v.control & 0x08)) {
            v.control |= 0x01;
            v.position = v.end;
        } else if (v.end > v.start) {
            v.position = static_cast<uint32_t>(v.start + (total - v.start) % (v.end - v.start));
        } else {
            v.position = v.start;
        }
    }
}

int parse_base(const char* value) {
    if (!value) return -1;
    char* end = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(value, &end, 16);
    if (end == value || errno == ERANGE || n > HIGHEST_BASE) return -1;
    return static_cast<int>(n);
}

}  // namespace

void ultrasound_init() {
    if (base >= 0) {
        pc_unregister_ports(static_cast<uint16_t>(base), static_cast<uint16_t>(base));
        pc_unregister_ports(static_cast<uint16_t>(base + 0x102), static_cast<uint16_t>(base + 0x107));
    }
    for (int p = 0; p < 16; ++p) {
        const double angle = p / 15.0 * (std::numbers::pi / 2);
        pan_left[p] = p == 15 ? 0.0f : static_cast<float>(std::cos(angle));
        pan_right[p] = p == 0 ? 0.0f : static_cast<float>(std::sin(angle));
    }
    voice_select = register_select = data_low = mix_control = 0;
    active_voices_reg = 0xCD;  // 14 voices
    std::memset(global_regs, 0, sizeof global_regs);
    memory_address = 0;
    std::memset(memory, 0, sizeof memory);
    for (Voice& v : voices) v = Voice{};
    resample_phase = 0;
    previous[0] = previous[1] = current[0] = current[1] = 0;

    base = parse_base(pc_getenv("ULTRASND"));
    if (base < 0) return;
    pc_register_ports(static_cast<uint16_t>(base), static_cast<uint16_t>(base), card_in, card_out);
    pc_register_ports(static_cast<uint16_t>(base + 0x102), static_cast<uint16_t>(base + 0x107), card_in,
                      card_out);
}

void ultrasound_render(float* out, int frames) {
    if (base < 0 || !(global_regs[12] & 0x01)) return;  // no card, or held in reset
    const bool heard = (global_regs[12] & 0x02) && !(mix_control & 0x02);
    const auto step = static_cast<uint64_t>(CARD_CLOCK / active_voices() / PC_AUDIO_RATE * 4294967296.0);
    // The card samples these frames need, after the two held for interpolation.
    const uint64_t total = resample_phase + step * static_cast<uint64_t>(frames);
    const auto needed = static_cast<int>(total >> 32);
    const int voices_on = active_voices();
    bool any = false;
    for (int i = 0; i < voices_on && heard && !any; ++i) any = running(voices[i]) && audible(voices[i]);
    if (!any || needed > MAX_CARD_SAMPLES) {
        // Nothing to hear: the voices only move on.
        resample_phase = total & 0xFFFFFFFFu;
        advance_silent_voices(needed, true);
        previous[0] = previous[1] = current[0] = current[1] = 0;
        return;
    }
    std::memset(card, 0, sizeof(float) * 2 * static_cast<size_t>(needed));
    for (int i = 0; i < voices_on; ++i)
        if (running(voices[i]) && audible(voices[i])) play_voice(voices[i], needed);
    advance_silent_voices(needed, false);
    // Linear interpolation between the two card samples around each output sample: the held ones
    // come first, so output sample i lies between card_buffer frames k and k + 1, k the whole
    // card samples its phase has moved on.
    card_buffer[0] = previous[0];
    card_buffer[1] = previous[1];
    card_buffer[2] = current[0];
    card_buffer[3] = current[1];
    uint64_t phase = resample_phase;
    for (int i = 0; i < frames; ++i) {
        phase += step;
        const float* held = card_buffer + 2 * (phase >> 32);
        const float f = static_cast<float>(static_cast<uint32_t>(phase)) * (1.0f / 4294967296.0f);
        out[2 * i] += held[0] + (held[2] - held[0]) * f;
        out[2 * i + 1] += held[1] + (held[3] - held[1]) * f;
    }
    previous[0] = card_buffer[2 * needed];
    previous[1] = card_buffer[2 * needed + 1];
    current[0] = card_buffer[2 * needed + 2];
    current[1] = card_buffer[2 * needed + 3];
    resample_phase = total & 0xFFFFFFFFu;
}
