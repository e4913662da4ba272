// Tape loading from ".TAP" images by taking over the ROM loader's edge routine at 0x05E7.
//
// A ".TAP" file is a run of blocks: a 16-bit length N (low byte first), then N bytes: the flag
// byte, N - 2 data bytes and the checksum (the XOR of the flag and the data).
//
// Fast mode does the whole job of the ROM's loading routine in one call and returns past it;
// slow mode answers each call of the edge routine with one pulse (leader, sync, 0 or 1 bit) and
// lets the ROM's own loop build, store and check the bytes.
//
// The tape file is untrusted: every byte is taken as it comes, reads past its end give 0xFF and
// leave it at its end, and nothing is ever copied except one byte at a time through mem_write.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "machine/dialog_service.h"
#include "machine/frame.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "pc/dos_file.h"
#include "snapshot/file_contents.h"
#include "sound/devices.h"
#include "tape/tape.h"
#include "tape/tape_deck.h"

FILE* tape_file;

namespace {

constexpr int LEADER_CALLS = 520;
constexpr int SYNC_CALL = LEADER_CALLS + 1;
constexpr int SYNC_END_CALL = LEADER_CALLS + 2;

// A read error (a device that fails mid-file) ends the tape like the end of the file does, so a
// broken file cannot feed an endless stream of 0xFF bytes.
int tape_at_end() { return std::feof(tape_file) || std::ferror(tape_file); }

// The next byte of the tape; a read that finds no byte gives 0xFF.
int tape_byte() { return std::fgetc(tape_file) & 0xFF; }

void end_of_tape() {
    std::fclose(tape_file);
    tape_file = nullptr;
    dialogs().show_message("END OF TAPE", MESSAGE_FAILURE);
}

void set_carry(Z80Regs& r, int carry) { r.af = (r.af & 0xFFFEu) | (carry ? 1u : 0u); }

void set_b(Z80Regs& r, uint32_t value) { r.bc = (r.bc & 0x00FFu) | (value << 8); }

void pop_pc(Spectrum& m, Z80Regs& r) {
    const uint32_t low = static_cast<uint32_t>(mem_read(m, r.sp & 0xFFFF));
    const uint32_t high = static_cast<uint32_t>(mem_read(m, (r.sp + 1) & 0xFFFF));
    r.pc = low | (high << 8);
    r.sp = (r.sp + 2) & 0xFFFF;
}

void reset_slow_state(TapeState& t) {
    t.edge_count = 0;
    t.bit_mask = 0x80;
    // A block interrupted by a new tape must not leave a count of 0 behind: the slow step would
    // take it as a finished block at the second leader call and never reach the sync.
    t.block_bytes_left = 1;
}

// Opens a tape for reading. Only regular files: a directory or a device would open but fail or
// block on every read.
FILE* open_tape(const char* path) { return dos_open_input(path); }

constexpr long TAPE_IMAGE_MAX = 64L << 20;

// Reads the whole image of an open tape into the deck, which plays it as a signal; the trap goes
// on reading standard blocks from the open file. Null (the stream closed, with a message and the
// reason in dos_file_state for an image that is too big or not usable) when there is no tape.
// The contents must agree with the tape format that the file's name gives, if it names one.
FILE* read_tape_image(TapeDeck& deck, FILE* f, int format = FORMAT_NONE) {
    tape_deck_clear(deck);
    if (!f) return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    try {
        // Room for the whole file at once, rather than growing by doubling.
        struct stat st {};
        if (fstat(fileno(f), &st) == 0 && st.st_size > 0 && st.st_size <= TAPE_IMAGE_MAX)
            bytes.reserve(static_cast<size_t>(st.st_size));
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            if (bytes.size() + got > static_cast<size_t>(TAPE_IMAGE_MAX)) {
                std::fclose(f);
                dialogs().show_message("TAPE FILE TOO BIG", MESSAGE_FAILURE);
                dos_fail(EFBIG);
                return nullptr;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        dialogs().show_message("NOT ENOUGH MEMORY FOR THE TAPE", MESSAGE_FAILURE);
        dos_fail(ENOMEM);
        return nullptr;
    }
    const std::string mismatch = format_is_tape(format) ? format_mismatch(format, bytes) : "";
    if (!mismatch.empty()) {
        std::fclose(f);
        dialogs().show_message(("NO TAPE FILE\n" + in_capitals(mismatch)).c_str(), MESSAGE_FAILURE);
        return dos_fail_unusable(mismatch.c_str()), nullptr;
    }
    const std::string problem = tape_deck_load(deck, std::move(bytes));
    if (std::ferror(f) || (!problem.empty() && tape_media.blocks.empty())) {
        const bool read_error = std::ferror(f) != 0;
        std::fclose(f);
        tape_deck_clear(deck);
        dialogs().show_message(problem.empty() ? "UNABLE TO READ TAPE FILE" : problem.c_str(),
                               MESSAGE_FAILURE);
        if (read_error) return dos_fail(EIO), nullptr;
        dos_fail_unusable(problem.c_str());
        return nullptr;
    }
    if (!problem.empty()) dialogs().show_message(problem.c_str(), MESSAGE_FAILURE);
    std::rewind(f);
    return f;
}

FILE* open_and_read_tape(TapeDeck& deck, const char* path) {
    return read_tape_image(deck, open_tape(path), format_by_name(path));
}

// The machine time of the present moment, on its deck's clock.
int64_t now(const Spectrum& m) { return m.tape_deck.frame_start + m.cpu.tstates; }

// Where the fast load takes its bytes: the image in memory, read as the file would be from the
// block's first byte on. `length` is the count of the flag, data and checksum bytes, from the
// block's length field (a standard block, whose field is read as the ROM would) or its header.
struct TrapSource {
    size_t at = 0;
    long length = 0;
    bool read_length = false;
};
TrapSource trap_source;

// A read past the image's end gives 0xFF and leaves the source at its end, as a file read does.
struct ImageReader {
    const std::vector<uint8_t>& image;
    size_t at;
    bool ended = false;
    int byte() {
        if (at < image.size()) return image[at++];
        ended = true;
        return 0xFF;
    }
};

// The return addresses of a genuine call of the edge routine by the ROM's LD-BYTES: the first call
// returns to 0x056F, and under every call lies the tape return routine LD-BYTES pushed (one word
// further down for the first edge of LD-EDGE-2, which calls the edge routine from 0x05E3).
constexpr uint32_t LD_BYTES_FIRST_EDGE = 0x056F;
constexpr uint32_t SA_LD_RET = 0x053F;
constexpr uint32_t LD_EDGE_2_FIRST = 0x05E6;

uint32_t stack_word(const Spectrum& m, const Z80Regs& r, uint32_t offset) {
    return static_cast<uint32_t>(mem_peek(m, (r.sp + offset) & 0xFFFF)) |
           static_cast<uint32_t>(mem_peek(m, (r.sp + offset + 1) & 0xFFFF)) << 8;
}

// True when the ROM's own LD-BYTES called the edge routine: a block begins only at its first call,
// and the slow steps of a block go on only while LD-BYTES runs. A loader of its own that calls
// the ROM's edge routines or jumps into its byte loop hears the signal instead.
bool ld_bytes_running(const Spectrum& m, const Z80Regs& r, int mode, const TapeState& t) {
    const bool starting = mode == LOAD_FAST || t.edge_count == 0;
    return starting ? stack_word(m, r, 0) == LD_BYTES_FIRST_EDGE && stack_word(m, r, 2) == SA_LD_RET
                    : stack_word(m, r, stack_word(m, r, 0) == LD_EDGE_2_FIRST ? 4 : 2) == SA_LD_RET;
}

// Puts the file where the trap reads the deck's next block, and says whether the trap may serve
// it. The slow step keeps a block it has begun; the fast load serves pure data and turbo blocks at
// the ROM's own speed too.
bool trap_may_serve(TapeDeck& deck, int mode, const TapeState& t) {
    deck.auto_armed = true;  // the ROM's loader is waiting: a stopped tape may start again
    if (mode == TAPE_MODE_SIGNAL) return false;
    if (mode != 2 && t.edge_count != 0) return true;
    const size_t block = tape_deck_trap_block(deck, mode == LOAD_FAST);
    if (block != SIZE_MAX) {
        tape_deck_stop(deck);
        const TapeBlock& b = tape_media.blocks[block];
        trap_source = b.id == 0x10 ? TrapSource{b.trap_data, 0, true}
                                   : TrapSource{b.data, static_cast<long>(b.data_len), false};
        return std::fseek(tape_file, static_cast<long>(b.id == 0x10 ? b.trap_data : b.data), SEEK_SET) == 0;
    }
    if (!tape_deck_at_end(deck)) return false;  // a signal the trap cannot give: it plays
    // Only blocks that play nothing are left: in a TZX (or CSW, PZX) the tape ends here, as a
    // ".TAP" image ends after its last block; a ".TAP" file left at its end finds it in the trap's
    // own way.
    if (!tape_media.tap) {
        end_of_tape();
        return false;
    }
    trap_source = TrapSource{tape_media.image.size(), 0, true};
    return std::fseek(tape_file, 0, SEEK_END) == 0;
}

// After the trap: the deck's position is where the file now is.
void deck_follows_file(TapeDeck& deck) {
    tape_deck_seek(deck,
                   tape_file ? tape_deck_block_at(deck, std::ftell(tape_file)) : tape_media.blocks.size());
}

// One block at once. AF' holds the flag wanted (A') and LOAD (carry set) or VERIFY (clear);
// DE bytes go to IX onwards.
void fast_load(Spectrum& m, Z80Regs& r) {
    dialogs().show_message_for("PLAY >", MESSAGE_PROGRESS, 10);

    ImageReader in{tape_media.image, trap_source.at};
    long length = trap_source.length;
    if (trap_source.read_length) {
        length = 0;
        if (!in.ended) length = in.byte();
        if (!in.ended) length |= in.byte() << 8;
    }
    long remaining = length;  // bytes of the block after the length field not yet passed
    const int flag = in.byte();
    // A block whose length or flag the image does not hold in full has not been loaded.
    int complete = !in.ended;

    const uint32_t exchanged = r.af;
    r.af = r.af_alt;
    r.af_alt = exchanged;
    const int wanted = static_cast<int>((r.af >> 8) & 0xFF);
    const int verify = !(r.af & 1);

    int carry = 0;
    if (wanted == flag) {
        int matches = 1;
        int checksum = flag;
        for (uint32_t i = 0; i < r.de && !in.ended; ++i) {
            const int byte = in.byte();
            const uint32_t address = (r.ix + i) & 0xFFFF;
            if (verify) {
                if (mem_read(m, address) != byte) matches = 0;
            } else {
                mem_write(m, address, static_cast<uint32_t>(byte));
            }
            checksum ^= byte;
            --remaining;
        }
        if (in.ended) complete = 0;
        // Asked for exactly the block's data: the checksum follows and tells a damaged block.
        if (complete && static_cast<long>(r.de) == length - 2) {
            const int stored = in.byte();
            --remaining;
            if (in.ended || stored != checksum) complete = 0;
        }
        carry = complete && matches;
    }
    set_carry(r, carry);

    // Return past the loading routine, into the ROM's tape return routine under it.
    r.sp = (r.sp + 2) & 0xFFFF;
    pop_pc(m, r);

    // The file follows: to the start of the next block, whatever DE was (forward over the rest of
    // a longer block, back over bytes taken from the next one), or left at its end by a read that
    // found none.
    if (in.ended) {
        std::fseek(tape_file, 0, SEEK_END);
        std::fgetc(tape_file);
        return;
    }
    const long next = static_cast<long>(in.at) + remaining - 1;
    if (next < 0 || std::fseek(tape_file, next, SEEK_SET) != 0) {
        end_of_tape();
        return;
    }
    if (std::fgetc(tape_file) == EOF) {
        end_of_tape();
    } else if (std::fseek(tape_file, -1, SEEK_CUR) != 0) {
        end_of_tape();
    }
}

// The slow mode's status line, shown again at every edge (the service then only renews its time);
// the byte count is formatted without printf.
void show_progress(const char* text) { dialogs().show_message(text, MESSAGE_PROGRESS); }

void show_loading(int bytes_left) {
    static constexpr char prefix[] = "PLAY >\nLOADING : ";
    char text[sizeof prefix + 16];
    std::memcpy(text, prefix, sizeof prefix - 1);
    char* const end = std::to_chars(text + sizeof prefix - 1, text + sizeof text - 1, bytes_left).ptr;
    *end = '\0';
    show_progress(text);
}

// One call of the edge routine: one pulse edge.
void slow_step(Spectrum& m, Z80Regs& r) {
    TapeState& t = m.tape;
    const int c = ++t.edge_count;
    if (c <= LEADER_CALLS) {
        set_b(r, 0xFF);
        show_progress("PLAY >\nSEARCHING...");
        m.ula.border_colour = 0;
    } else if (c == SYNC_CALL) {
        t.block_bytes_left = tape_byte();
        if (tape_at_end()) {
            end_of_tape();
        } else {
            t.current_byte = tape_byte();
            t.block_bytes_left += 256 * t.current_byte;
        }
    } else if (c > SYNC_END_CALL && (c & 1)) {
        if (t.bit_mask == 0x80) {
            t.current_byte = tape_byte();
            --t.block_bytes_left;
        }
        if (t.current_byte & t.bit_mask) set_b(r, 0xFF);
        t.bit_mask = t.bit_mask == 0x01 ? 0x80 : t.bit_mask >> 1;
        show_loading(t.block_bytes_left);
    }
    r.af = (r.af & 0xFF00u) | 0x01u;
    pop_pc(m, r);
    if (t.block_bytes_left == 0 && t.bit_mask == 0x80 && !(c & 1)) {
        t.edge_count = 0;
        t.block_bytes_left = 1;
        dialogs().show_message("", 0);
    }
}

}  // namespace

void tape_load_trap(Spectrum& m, Z80Regs& r) {
    // Only the BASIC ROM has the loader's edge routine at this address.
    if (!m.memory.paging_rom) return;
    if (!tape_file || tape_at_end()) return;
    const int mode = frontend.settings.tape_load_mode;
    if (!ld_bytes_running(m, r, mode, m.tape)) return;
    if (!trap_may_serve(m.tape_deck, mode, m.tape)) return;
    if (mode == LOAD_FAST) {
        fast_load(m, r);
    } else {
        slow_step(m, r);
    }
    deck_follows_file(m.tape_deck);
}

int tape_move_to_block(Spectrum& m, size_t index) {
    if (tape_media.blocks.empty()) return 0;
    if (!tape_file) tape_file = open_tape(frontend.settings.tape_file_name);
    if (!tape_file) return 0;
    reset_slow_state(m.tape);
    tape_deck_seek(m.tape_deck, index);
    const long at = index < tape_media.blocks.size() ? static_cast<long>(tape_media.blocks[index].start) : 0;
    if (index < tape_media.blocks.size()) {
        std::fseek(tape_file, at, SEEK_SET);
    } else {
        std::fseek(tape_file, 0, SEEK_END);
    }
    return 1;
}

void tape_play(Spectrum& m) { tape_deck_play(m.tape_deck, now(m), m.model); }

int tape_reopen(Spectrum& m) {
    tape_close();
    tape_file = open_and_read_tape(m.tape_deck, frontend.settings.tape_file_name);
    if (!tape_file) return 0;
    reset_slow_state(m.tape);
    return 1;
}

void tape_frame_end(Spectrum& m, int32_t length) {
    TapeDeck& deck = m.tape_deck;
    const bool was_playing = deck.playing;
    tape_deck_frame_end(deck, length, m.model);
    // The signal has played the last block: the tape ends as it does after the trap's last block.
    if (was_playing && !deck.playing && tape_deck_at_end(deck) && tape_file) end_of_tape();
}

int tape_choose_file(Spectrum& m, const char* path) {
    const size_t length = strnlen(path, NAME_BUFFER_SIZE);
    if (length >= NAME_BUFFER_SIZE) return dos_fail(DOS_ERROR_PATH_TOO_LONG);
    std::memmove(frontend.settings.tape_file_name, path, length + 1);
    tape_close();
    tape_file = open_and_read_tape(m.tape_deck, frontend.settings.tape_file_name);
    reset_slow_state(m.tape);
    return tape_file ? 1 : 0;
}

int tape_choose_stream(Spectrum& m, FILE* stream) {
    tape_close();
    tape_file = read_tape_image(m.tape_deck, stream);
    reset_slow_state(m.tape);
    return tape_file ? 1 : 0;
}

void tape_close() {
    if (tape_file) std::fclose(tape_file);
    tape_file = nullptr;
}
