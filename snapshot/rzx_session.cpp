// Playing RZX recordings and making them.
#include "snapshot/rzx_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/fetch_watch.h"
#include "core/z80.h"
#include "machine/input_log.h"
#include "machine/machine_state.h"
#include "pc/dos_file.h"
#include "snapshot/rzx.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_internal.h"
#include "tape/tape.h"

namespace {

// Frames written a block at a time: a recording cut short by a crash loses at most this many.
constexpr size_t FRAMES_A_BLOCK = 50;

struct Session {
    // Playing
    RzxRecording recording;
    size_t segment = 0;
    size_t frame = 0;   // the next in the segment
    size_t played = 0;  // of all segments
    // Recording
    std::string path;
    bool record_due = false;  // the recording starts at the end of the frame running
    std::vector<RzxFrame> frames;
    std::vector<uint8_t> inputs;
    uint32_t block_tstate = 0;
    uint32_t fetches_at = 0;  // fetch_count at the frame's start
    size_t recorded = 0;
    // Both
    int mode = INPUT_LIVE;
    bool in_frame = false;
    uint32_t replacements = 0;  // machine_replacements as the session left it
    unsigned generation = 0;    // a playback or recording started afresh
    bool load_trap = false;     // whether the tape's traps were watched
    bool save_trap = false;
    bool accelerate = true;
    std::string notice;
};
Session session;

// The tape's traps and accelerated loading are off while a recording plays or is made: a block
// loaded by a trap, or a loader's time taken back, is not in the recording.
void take_over_tape() {
    if (session.mode != INPUT_LIVE) return;
    session.load_trap = z80::fetch_watched(TAPE_LOAD_TRAP);
    session.save_trap = z80::fetch_watched(TAPE_SAVE_TRAP);
    z80::fetch_watch_address(TAPE_LOAD_TRAP, false);
    z80::fetch_watch_address(TAPE_SAVE_TRAP, false);
    session.accelerate = frontend.settings.accelerate_loading;
    frontend.settings.accelerate_loading = false;
}

void give_back_tape() {
    if (session.mode == INPUT_LIVE) return;
    z80::fetch_watch_address(TAPE_LOAD_TRAP, session.load_trap);
    z80::fetch_watch_address(TAPE_SAVE_TRAP, session.save_trap);
    frontend.settings.accelerate_loading = session.accelerate;
    session.mode = INPUT_LIVE;
    input_log_set_mode(INPUT_LIVE);
}

// The snapshot of the machine as it stands, as SZX bytes.
bool snapshot_bytes(const Spectrum& m, std::vector<uint8_t>& bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::tmpfile(), std::fclose);
    if (!f || !szx_save_stream(m, f.get()) || std::fflush(f.get()) != 0) return false;
    const long size = std::ftell(f.get());
    if (size <= 0) return false;
    bytes.resize(static_cast<size_t>(size));
    std::rewind(f.get());
    return std::fread(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
}

// Appends a whole block to the recording in one write; a block that went out only in part is cut
// off again, so that the file holds whole blocks only. 1 on success.
int append_block(const std::vector<uint8_t>& block) {
    const int fd = open(session.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return dos_fail(errno);
    struct stat st {};
    const off_t before = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    errno = 0;
    const ssize_t written = write(fd, block.data(), block.size());
    int ok = written == static_cast<ssize_t>(block.size());
    if (!ok) {
        dos_fail(written < 0 && errno ? errno : ENOSPC);
        if (before >= 0) {
            const int cut = ftruncate(fd, before);
            (void)cut;  // nothing more can be done for a file that cannot even be cut back
        }
    }
    if (close(fd) != 0 && ok) ok = dos_fail(errno);
    return ok;
}

std::vector<uint8_t> start_bytes;
int write_start(FILE* f) {
    return std::fwrite(start_bytes.data(), 1, start_bytes.size(), f) == start_bytes.size();
}

void fail_recording() {
    session.notice = std::string("RZX recording stopped: ") + dos_last_error_text();
    give_back_tape();
}

// Writes the frames kept since the last block.
bool flush_frames() {
    if (session.frames.empty()) return true;
    const std::vector<uint8_t> block = rzx_input_block(session.frames, session.inputs, session.block_tstate);
    session.frames.clear();
    session.inputs.clear();
    if (block.empty()) return dos_fail(ENOMEM) != 0;
    return append_block(block) == 1;
}

// The snapshot of the machine now, the start of what follows. For the first, the file is made new
// (through the file service: only a complete start replaces what the name held); later ones follow
// the blocks already written.
bool write_snapshot(const Spectrum& m, bool first) {
    std::vector<uint8_t> snapshot;
    if (!snapshot_bytes(m, snapshot)) return dos_fail(EIO) != 0;
    if (first) {
        start_bytes = rzx_start_bytes(snapshot, "szx");
        const int ok = snapshot_io::save_file(session.path.c_str(), write_start);
        start_bytes.clear();
        if (!ok) return false;
    } else {
        std::vector<uint8_t> block = rzx_start_bytes(snapshot, "szx");
        block.erase(block.begin(), block.begin() + 10 + 29);  // the snapshot block alone
        if (!append_block(block)) return false;
    }
    session.fetches_at = fetch_count(m);
    session.block_tstate = static_cast<uint32_t>(m.cpu.tstates);
    session.replacements = machine_replacements;
    input_log.recorded.clear();
    return true;
}

bool begin_recording(const Spectrum& m) {
    session.record_due = false;
    take_over_tape();
    session.mode = INPUT_RECORD;
    input_log_set_mode(INPUT_RECORD);
    session.recorded = 0;
    if (!write_snapshot(m, true)) {
        give_back_tape();
        return false;
    }
    return true;
}

// Keeps the frame just run. A frame at whose end the machine was replaced from outside (the menu's
// reset or snapshot, a step back) is not kept: the recording goes on from a snapshot of the new one.
void keep_frame(const Spectrum& m) {
    if (machine_replacements != session.replacements) {
        if (!flush_frames() || !write_snapshot(m, false)) fail_recording();
        return;
    }
    const uint32_t fetches = fetch_count(m) - session.fetches_at;
    if (fetches > 0xFFFF) {
        if (flush_frames()) dos_fail_unusable("a frame of more than 65535 instructions");
        return fail_recording();
    }
    session.frames.push_back({static_cast<uint16_t>(fetches), static_cast<uint32_t>(session.inputs.size()),
                              static_cast<uint32_t>(input_log.recorded.size())});
    session.inputs.insert(session.inputs.end(), input_log.recorded.begin(), input_log.recorded.end());
    input_log.recorded.clear();
    session.recorded += 1;
    session.fetches_at = fetch_count(m);
    if (session.frames.size() >= FRAMES_A_BLOCK) {
        const uint32_t next_tstate = static_cast<uint32_t>(m.cpu.tstates);
        if (!flush_frames()) return fail_recording();
        session.block_tstate = next_tstate;
    }
}

// Loads the segment's snapshot into the machine; false with the reason in dos_file_state.
bool load_segment(Spectrum& m, size_t k) {
    const RzxSegment& s = session.recording.segments[k];
    if (s.extension == "rzx") return dos_fail_unusable("a recording within a recording") != 0;
    const std::string name = "recording." + s.extension;
    if (!snapshot_load(m, name.c_str(), s.snapshot)) return false;
    session.segment = k;
    session.frame = 0;
    session.replacements = machine_replacements;
    return true;
}

void stop_playing(const std::string& notice) {
    session.notice = notice;
    give_back_tape();
}

int play_frame(Spectrum& m) {
    RzxRecording& r = session.recording;
    // The next segment's snapshot where this one's frames are done (the last frame of all ends the
    // playback as it ends).
    while (session.frame == r.segments[session.segment].frames.size()) {
        if (session.segment + 1 == r.segments.size()) {
            stop_playing("RZX playback finished (" + std::to_string(session.played) + " frames)");
            return run_frame();
        }
        if (!load_segment(m, session.segment + 1)) {
            stop_playing("RZX playback stopped: " + std::string(dos_last_error_text()));
            return run_frame();
        }
    }
    const RzxSegment& s = r.segments[session.segment];
    const RzxFrame& f = s.frames[session.frame];
    input_log_play_frame(s.inputs.data() + f.first, f.count);
    const unsigned generation = session.generation;
    const int running = run_counted_frame(f.fetches);
    // A frame whose end started another playback, or stopped this one, is not this one's to judge.
    if (generation != session.generation || session.mode != INPUT_PLAY) return running;
    session.frame += 1;
    session.played += 1;
    const char* why = input_log.ran_out                    ? "the program read more ports than recorded"
                      : input_log.taken != input_log.count ? "the program read fewer ports than recorded"
                                                           : nullptr;
    if (why)
        stop_playing("RZX playback lost sync at frame " + std::to_string(session.played) + ": " + why);
    else if (machine_replacements != session.replacements)
        stop_playing("RZX playback stopped at frame " + std::to_string(session.played));
    else if (session.played == r.frame_count)
        stop_playing("RZX playback finished (" + std::to_string(session.played) + " frames)");
    return running;
}

}  // namespace

int rzx_play(Spectrum& m, std::span<const uint8_t> bytes) {
    RzxRecording r;
    const std::string why = rzx_parse(bytes, r);
    if (!why.empty()) return dos_fail_unusable(why.c_str());
    // The snapshot is loaded into a machine that the last session left alone.
    rzx_stop();
    session.notice.clear();
    session.recording = std::move(r);
    if (!load_segment(m, 0)) {
        session.recording = RzxRecording{};
        return 0;
    }
    session.generation += 1;
    session.played = 0;
    take_over_tape();
    session.mode = INPUT_PLAY;
    input_log_set_mode(INPUT_PLAY);
    if (session.recording.cut_short)
        session.notice = "the RZX recording is cut short: " + std::to_string(session.recording.frame_count) +
                         " whole frames";
    return 1;
}

int rzx_record(Spectrum& m, const char* path) {
    if (strnlen(path, NAME_BUFFER_SIZE) >= NAME_BUFFER_SIZE) return dos_fail(DOS_ERROR_PATH_TOO_LONG);
    rzx_stop();
    session.generation += 1;
    session.path = path;
    session.frames.clear();
    session.inputs.clear();
    if (session.in_frame) {
        session.record_due = true;
        return 1;
    }
    return begin_recording(m) ? 1 : 0;
}

void rzx_stop() {
    session.record_due = false;
    if (session.mode == INPUT_RECORD && !flush_frames()) fail_recording();
    give_back_tape();
    session.recording = RzxRecording{};
}

bool rzx_playing() { return session.mode == INPUT_PLAY; }
bool rzx_recording() { return session.mode == INPUT_RECORD || session.record_due; }

int rzx_run_frame(Spectrum& m) {
    if (session.record_due && !begin_recording(m)) fail_recording();
    session.in_frame = true;
    int running = 0;
    if (session.mode == INPUT_PLAY) {
        // A machine replaced between frames (a load outside the frames) ends the playback.
        if (machine_replacements != session.replacements)
            stop_playing("RZX playback stopped at frame " + std::to_string(session.played));
        running = session.mode == INPUT_PLAY ? play_frame(m) : run_frame();
    } else {
        const unsigned generation = session.generation;
        running = run_frame();
        if (session.mode == INPUT_RECORD && generation == session.generation) keep_frame(m);
    }
    session.in_frame = false;
    return running;
}

std::string rzx_take_notice() {
    std::string n;
    n.swap(session.notice);
    return n;
}

std::string rzx_progress() {
    if (session.mode == INPUT_PLAY)
        return "PLAYBACK: FRAME " + std::to_string(session.played + 1) + " OF " +
               std::to_string(session.recording.frame_count);
    if (rzx_recording()) return "RECORDING: FRAME " + std::to_string(session.recorded + 1);
    return "";
}

size_t rzx_frames_played() { return session.played; }
size_t rzx_frames_total() { return session.recording.frame_count; }

size_t rzx_snapshot_count() { return rzx_playing() ? session.recording.segments.size() : 0; }

size_t rzx_snapshot_first_frame(size_t k) {
    size_t first = 0;
    for (size_t i = 0; i < k && i < session.recording.segments.size(); ++i)
        first += session.recording.segments[i].frames.size();
    return first;
}

int rzx_play_from_snapshot(Spectrum& m, size_t k) {
    if (!rzx_playing() || k >= session.recording.segments.size()) return 0;
    if (!load_segment(m, k)) {
        stop_playing("RZX playback stopped: " + std::string(dos_last_error_text()));
        return 0;
    }
    // The frame running as this is chosen is not the recording's any more.
    session.generation += 1;
    session.played = rzx_snapshot_first_frame(k);
    return 1;
}
