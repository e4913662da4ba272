// qorvan-headless: the emulator on a host without window or sound card, for automation, tests
// and benchmarks.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "app/headless_outputs.h"
#include "core/cpu_settings.h"
#include "core/z80.h"
#include "debugger/disassembler.h"
#include "disk/disk_service.h"
#include "display/vga_modes.h"
#include "host/headless_host.h"
#include "machine/joystick.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "machine/save_files.h"
#include "pc/dos_file.h"
#include "pc/pc.h"
#include "snapshot/rzx_session.h"
#include "snapshot/snapshot.h"
#include "sound/devices.h"
#include "sound/exact_sound.h"
#include "tape/tape.h"
#include "tape/tape_deck.h"
#include "ui/menus.h"
#include "ui/open_file.h"

namespace {

const char* const usage_text =
    "usage: qorvan-headless [options] [FILE]\n"
    "  FILE                   a tape (.tap, .tzx, .csw, .pzx) to load with LOAD \"\" after a reset, a\n"
    "                         snapshot (.z80, .sna, .szx), a screen (.scr), a disk (.trd, .scl) to\n"
    "                         boot in drive A, or an RZX recording to play (.rzx)\n"
    "  --disk FILE            a disk image (.trd, .scl) for the next drive, A to D: the disk in A is\n"
    "                         booted (a FILE that is a disk takes drive A)\n"
    "  --beta                 the Beta 128 disk interface on the 48K and 128K too (the Pentagon\n"
    "                         always has it); its ROM is trdos.rom, found as the other ROM files are\n"
    "  --no-autoload          choose the tape FILE without the reset and LOAD \"\"\n"
    "  --joystick kempston|sinclair|cursor|none  how the joystick appears (default kempston)\n"
    "  --dd-breakpoints       DD 64 and DD 65 stop in the debugger (off by default)\n"
    "  --mouse                plug in a Kempston mouse (moved by the key script's mouse:DX,DY and\n"
    "                         click:left|right)\n"
    "  --no-accelerate        load in real time: loaders take their time (accelerated\n"
    "                         loading is on by default in FAST and SLOW mode)\n"
    "  --dir DIR              change to DIR before start-up (ROM files, tape/ and snap/ are found there)\n"
    "  --model 48|128|pentagon  reset into this model after start-up\n"
    "  --frames N             run N frames (default 100), then shut down as the exit key does\n"
    "  --keys SCRIPT          key script: wait:N, key names and chords (a+b), text:STRING,\n"
    "                         mouse:DX,DY (right and down positive), click:left|right\n"
    "  --tape FILE            choose FILE as the tape after start-up\n"
    "  --tape-mode fast|slow|signal  tape loading mode\n"
    "  --snapshot FILE        load a snapshot (.z80, .sna, .szx) or play an RZX recording after start-up\n"
    "  --sound-device N       sound device 2-7 (as in the sound menu; 7, the exact AY and beeper, is\n"
    "                         the default)\n"
    "  --stereo abc|acb|mono  where the exact device plays the AY's channels: A left, B centre,\n"
    "                         C right (abc, the default); A left, C centre, B right (acb); all on\n"
    "                         both sides (mono)\n"
    "  --mono                 the same as --stereo mono\n"
    "  --video-mode N         initial video mode 2-7 (default 5)\n"
    "  --realtime             pace frames as the window does\n"
    "  --dump-ram FILE        after the last frame write RAM banks 0-7 (16384 bytes each)\n"
    "  --save-z80 FILE        after the last frame save the machine as a .Z80 snapshot\n"
    "  --save-szx FILE        after the last frame save the machine as an SZX snapshot\n"
    "  --save-scr FILE        after the last frame save the screen shown as a 6912-byte .SCR file\n"
    "  --record FILE.rzx      record the run's input into an RZX file, from a snapshot of the start\n"
    "  --screenshot FILE.png  after the last frame write the picture as the monitor shows it\n"
    "  --screenshot-4x3 FILE.png  the same, scaled to the 4:3 shape that the window shows\n"
    "  --wav FILE             write everything played to a 16-bit stereo 48000 Hz WAV file\n"
    "  --regs                 after the last frame print the registers as one JSON object\n"
    "  --stats                print frames, T-states, host and CPU seconds and speed on stderr\n"
    "  --disassemble HEX[@ADDR]  print the disassembly of the bytes HEX at ADDR and exit (0x prefixes\n"
    "                         allowed)\n"
    "  --help                 show this text\n"
    "  --                     the end of the options: what follows is FILE\n";

struct Options {
    std::string dir;
    int model = 0;
    long frames = 100;
    std::string keys;
    bool have_keys = false;
    std::string tape;
    int tape_mode = 0;
    std::string snapshot;
    int sound_device = 0;
    int stereo = EXACT_STEREO_ABC;
    int video_mode = 5;
    bool realtime = false;
    std::string dump_ram;
    std::string save_z80;
    std::string save_szx;
    std::string save_scr;
    std::string record;
    std::string screenshot;
    std::string screenshot_4x3;
    std::string wav;
    std::string file;
    bool autoload = true;
    int joystick = JOYSTICK_KEMPSTON;
    bool regs = false;
    bool stats = false;
    bool dd_breakpoints = false;
    bool mouse = false;
    bool accelerate = true;
    std::string disassemble;
    std::vector<std::string> disks;
    bool beta = false;
};

[[noreturn]] void bad_argument(const std::string& message) {
    std::fprintf(stderr, "qorvan-headless: %s (see --help)\n", message.c_str());
    std::exit(2);
}

long parse_number(const std::string& option, const char* text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || v < low || v > high)
        bad_argument(option + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) +
                     ", not '" + printable(text) + "'");
    return v;
}

// An option with what it does to the options: `value` is the argument after it for an option that
// takes one, else null.
struct OptionRule {
    const char* name;
    bool takes_value;
    void (*apply)(Options& o, const std::string& option, const char* value);
};

const OptionRule option_rules[] = {
    {"--dir", true, [](Options& o, const std::string&, const char* v) { o.dir = v; }},
    {"--model", true,
     [](Options& o, const std::string&, const char* v) {
         const std::string m = v;
         if (m == "48")
             o.model = MODEL_48K;
         else if (m == "128")
             o.model = MODEL_128K;
         else if (m == "pentagon")
             o.model = MODEL_PENTAGON;
         else
             bad_argument("--model wants 48, 128 or pentagon, not '" + printable(m) + "'");
     }},
    {"--frames", true,
     [](Options& o, const std::string& a, const char* v) { o.frames = parse_number(a, v, 0, 100000000); }},
    {"--keys", true,
     [](Options& o, const std::string&, const char* v) {
         o.keys = v;
         o.have_keys = true;
     }},
    {"--tape", true, [](Options& o, const std::string&, const char* v) { o.tape = v; }},
    {"--tape-mode", true,
     [](Options& o, const std::string&, const char* v) {
         const std::string m = v;
         if (m == "fast")
             o.tape_mode = 2;
         else if (m == "slow")
             o.tape_mode = 3;
         else if (m == "signal")
             o.tape_mode = TAPE_MODE_SIGNAL;
         else
             bad_argument("--tape-mode wants fast, slow or signal, not '" + printable(m) + "'");
     }},
    {"--snapshot", true, [](Options& o, const std::string&, const char* v) { o.snapshot = v; }},
    {"--sound-device", true,
     [](Options& o, const std::string& a, const char* v) {
         o.sound_device = static_cast<int>(parse_number(a, v, 2, SOUND_EXACT));
     }},
    {"--mono", false, [](Options& o, const std::string&, const char*) { o.stereo = EXACT_STEREO_MONO; }},
    {"--stereo", true,
     [](Options& o, const std::string&, const char* v) {
         o.stereo = exact_stereo_by_name(v);
         if (o.stereo < 0) bad_argument("--stereo wants abc, acb or mono, not '" + printable(v) + "'");
     }},
    {"--video-mode", true,
     [](Options& o, const std::string& a, const char* v) {
         o.video_mode = static_cast<int>(parse_number(a, v, 2, 7));
     }},
    {"--realtime", false, [](Options& o, const std::string&, const char*) { o.realtime = true; }},
    {"--dump-ram", true, [](Options& o, const std::string&, const char* v) { o.dump_ram = v; }},
    {"--save-z80", true, [](Options& o, const std::string&, const char* v) { o.save_z80 = v; }},
    {"--save-szx", true, [](Options& o, const std::string&, const char* v) { o.save_szx = v; }},
    {"--save-scr", true, [](Options& o, const std::string&, const char* v) { o.save_scr = v; }},
    {"--record", true, [](Options& o, const std::string&, const char* v) { o.record = v; }},
    {"--screenshot", true, [](Options& o, const std::string&, const char* v) { o.screenshot = v; }},
    {"--screenshot-4x3", true, [](Options& o, const std::string&, const char* v) { o.screenshot_4x3 = v; }},
    {"--no-autoload", false, [](Options& o, const std::string&, const char*) { o.autoload = false; }},
    {"--joystick", true,
     [](Options& o, const std::string&, const char* v) {
         o.joystick = joystick_interface_by_name(v);
         if (o.joystick < 0)
             bad_argument("--joystick wants kempston, sinclair, cursor or none, not '" + printable(v) + "'");
     }},
    {"--mouse", false, [](Options& o, const std::string&, const char*) { o.mouse = true; }},
    {"--wav", true, [](Options& o, const std::string&, const char* v) { o.wav = v; }},
    {"--no-accelerate", false, [](Options& o, const std::string&, const char*) { o.accelerate = false; }},
    {"--dd-breakpoints", false, [](Options& o, const std::string&, const char*) { o.dd_breakpoints = true; }},
    {"--disk", true, [](Options& o, const std::string&, const char* v) { o.disks.push_back(v); }},
    {"--beta", false, [](Options& o, const std::string&, const char*) { o.beta = true; }},
    {"--regs", false, [](Options& o, const std::string&, const char*) { o.regs = true; }},
    {"--stats", false, [](Options& o, const std::string&, const char*) { o.stats = true; }},
    {"--disassemble", true, [](Options& o, const std::string&, const char* v) { o.disassemble = v; }},
};

Options parse_options(int argc, char** argv) {
    Options o;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--" && !options_ended) {
            options_ended = true;
            continue;
        }
        if (options_ended || a == "-" || a.rfind('-', 0) != 0) {
            if (!o.file.empty())
                bad_argument("only one FILE, not '" + printable(o.file) + "' and '" + printable(a) + "'");
            o.file = a;
            continue;
        }
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            std::exit(0);
        }
        const OptionRule* rule = std::find_if(std::begin(option_rules), std::end(option_rules),
                                              [&a](const OptionRule& r) { return a == r.name; });
        if (rule == std::end(option_rules)) bad_argument("unknown option '" + printable(a) + "'");
        const char* value = nullptr;
        if (rule->takes_value) {
            if (i + 1 >= argc) bad_argument(a + " needs a value");
            value = argv[++i];
        }
        rule->apply(o, a, value);
    }
    return o;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex may come with a 0x prefix.
std::string without_0x(const std::string& hex) {
    if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) return hex.substr(2);
    return hex;
}

int run_disassemble(const std::string& arg) {
    std::string hex = without_0x(arg);
    uint32_t address = 0;
    const size_t at = arg.find('@');
    if (at != std::string::npos) {
        hex = without_0x(arg.substr(0, at));
        const std::string addr = without_0x(arg.substr(at + 1));
        if (addr.empty() || addr.size() > 4)
            bad_argument("--disassemble wants an address of 1 to 4 hex digits");
        for (char c : addr) {
            if (hex_digit(c) < 0) bad_argument("--disassemble: bad hex digit in the address");
            address = address * 16 + static_cast<uint32_t>(hex_digit(c));
        }
    }
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 16)
        bad_argument("--disassemble wants 1 to 8 bytes as pairs of hex digits");
    uint8_t code[8] = {};
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex_digit(hex[i]);
        const int lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) bad_argument("--disassemble: bad hex digit in the bytes");
        code[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
    }
    char text[64] = {};
    const int length = disassemble(code, text, address);
    std::printf("%s\n%d\n", text, length);
    return 0;
}

void print_regs() {
    const uint32_t r = (spectrum.cpu.regs.r & 0x7F) | (spectrum.cpu.regs.r_bit7 & 0x80);
    std::printf(
        "{\"af\": %u, \"bc\": %u, \"de\": %u, \"hl\": %u, \"ix\": %u, \"iy\": %u, \"pc\": %u, \"sp\": %u, "
        "\"af_alt\": %u, \"bc_alt\": %u, \"de_alt\": %u, \"hl_alt\": %u, \"iff1\": %u, \"iff2\": %u, "
        "\"halted\": %u, \"im\": %u, \"i\": %u, \"r\": %u, \"tstates\": %d, \"machine_model\": %d, "
        "\"ram_page\": %d, \"screen\": %d, \"rom\": %d, \"lock\": %d, \"border\": %u}\n",
        spectrum.cpu.regs.af, spectrum.cpu.regs.bc, spectrum.cpu.regs.de, spectrum.cpu.regs.hl,
        spectrum.cpu.regs.ix, spectrum.cpu.regs.iy, spectrum.cpu.regs.pc, spectrum.cpu.regs.sp,
        spectrum.cpu.regs.af_alt, spectrum.cpu.regs.bc_alt, spectrum.cpu.regs.de_alt,
        spectrum.cpu.regs.hl_alt, spectrum.cpu.regs.iff1, spectrum.cpu.regs.iff2, spectrum.cpu.regs.halted,
        spectrum.cpu.regs.im, spectrum.cpu.regs.i, r, spectrum.cpu.tstates, spectrum.model,
        spectrum.memory.paging_ram_page, spectrum.memory.paging_screen, spectrum.memory.paging_rom,
        spectrum.memory.paging_lock, spectrum.ula.border_colour & 7);
}

int dump_ram(const std::string& path) {
    DosOutput output;
    if (!dos_output_open(output, path.c_str())) return 0;
    errno = 0;
    for (int bank = 0; bank < 8; ++bank) {
        if (std::fwrite(ram_bank(spectrum.memory, bank), 1, 16384, output.file) != 16384) {
            dos_fail(errno ? errno : EIO);
            dos_output_abandon(output);
            return 0;
        }
    }
    return dos_output_commit(output);
}

// The message for a file that could not be used: what, the file and the reason.
void file_failure(const char* what, const std::string& path) {
    std::fprintf(stderr, "qorvan-headless: %s '%s': %s\n", what, printable(path).c_str(),
                 dos_last_error_text());
}

// The disks of the command line: a FILE that is a disk and then each --disk in turn, into drives
// A to D; the disk in A is booted. 0 with the reason told when one cannot be used.
int insert_disks(const Options& o) {
    std::vector<std::string> disks;
    if (!o.file.empty() && file_kind(o.file.c_str()) == FILE_DISK) disks.push_back(o.file);
    disks.insert(disks.end(), o.disks.begin(), o.disks.end());
    if (disks.size() > DISK_DRIVES) bad_argument("at most four disks, one for each of the drives A to D");
    for (size_t k = 0; k < disks.size(); ++k) {
        std::string reason;
        if (k == 0 && !disk_open_and_boot(spectrum, disks[k].c_str(), reason)) {
            std::fprintf(stderr, "qorvan-headless: cannot open '%s': %s\n", printable(disks[k]).c_str(),
                         reason.c_str());
            return 0;
        }
        if (k > 0 && !disk_insert(static_cast<int>(k), disks[k].c_str())) {
            file_failure("cannot open disk", disks[k]);
            return 0;
        }
    }
    return 1;
}

// CPU time of the whole process (every thread, user and system), which a busy host does not inflate
// as it does the wall-clock time.
double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int write_outputs(const Options& o, HeadlessOutputs& outputs) {
    int status = 0;
    if (!o.dump_ram.empty() && !dump_ram(o.dump_ram)) {
        file_failure("cannot write", o.dump_ram);
        status = 1;
    }
    if (!o.save_z80.empty() && !z80_save_file(spectrum, o.save_z80.c_str())) {
        file_failure("cannot write snapshot", o.save_z80);
        status = 1;
    }
    if (!o.save_szx.empty() && !szx_save_file(spectrum, o.save_szx.c_str())) {
        file_failure("cannot write snapshot", o.save_szx);
        status = 1;
    }
    if (!o.save_scr.empty() && !scr_save_file(spectrum, o.save_scr.c_str())) {
        file_failure("cannot write screen", o.save_scr);
        status = 1;
    }
    if (!o.screenshot.empty() && !outputs.write_screenshot(o.screenshot, false)) {
        file_failure("cannot write screenshot", o.screenshot);
        status = 1;
    }
    if (!o.screenshot_4x3.empty() && !outputs.write_screenshot(o.screenshot_4x3, true)) {
        file_failure("cannot write screenshot", o.screenshot_4x3);
        status = 1;
    }
    return status;
}

// Paths on the command line name files from the directory the runner was started in, also when
// --dir changes the working directory.
void from_start_directory(std::string& path) {
    if (path.empty() || path[0] == '/') return;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (!ec) path = absolute.string();
}

// The paths made absolute, the file checked and the working directory changed as the options say:
// false (with the message given) when one of them fails.
bool prepare_paths(Options& o) {
    for (std::string* path : {&o.tape, &o.snapshot, &o.file, &o.dump_ram, &o.save_z80, &o.save_szx,
                              &o.save_scr, &o.record, &o.screenshot, &o.screenshot_4x3, &o.wav})
        from_start_directory(*path);
    std::string reason;
    if (!o.file.empty() && !file_usable(o.file.c_str(), reason)) {
        std::fprintf(stderr, "qorvan-headless: cannot open '%s': %s\n", printable(o.file).c_str(),
                     reason.c_str());
        return false;
    }
    if (!o.dir.empty() && chdir(o.dir.c_str()) != 0) {
        std::fprintf(stderr, "qorvan-headless: cannot change to directory '%s': %s\n",
                     printable(o.dir).c_str(), std::strerror(errno));
        return false;
    }
    return check_rom_files();
}

// The machine set as the options say and the files they name opened: false (with the message
// given) when one cannot be used.
bool set_up_machine(const Options& o) {
    if (o.model) machine_reset(spectrum, o.model);
    frontend.settings.joystick_interface = o.joystick;
    frontend.settings.kempston_mouse = o.mouse;
    cpu_settings.dd_breakpoints = o.dd_breakpoints;
    if (o.tape_mode) frontend.settings.tape_load_mode = o.tape_mode;
    frontend.settings.accelerate_loading = o.accelerate;
    if (!o.tape.empty() && !tape_choose_file(spectrum, o.tape.c_str())) {
        file_failure("cannot open tape file", o.tape);
        return false;
    }
    if (!o.snapshot.empty() && !snapshot_load(spectrum, o.snapshot.c_str())) {
        if (dos_file_state.last_error == 0)
            std::fprintf(stderr, "qorvan-headless: cannot load snapshot '%s': the name has no extension\n",
                         printable(o.snapshot).c_str());
        else
            file_failure("cannot load snapshot", o.snapshot);
        return false;
    }
    if (!insert_disks(o)) return false;
    std::string reason;
    if (!o.file.empty() && file_kind(o.file.c_str()) != FILE_DISK &&
        !open_file(spectrum, o.file.c_str(), o.autoload, reason)) {
        std::fprintf(stderr, "qorvan-headless: cannot open '%s': %s\n", printable(o.file).c_str(),
                     reason.c_str());
        return false;
    }
    if (o.sound_device) {
        if (!sound_device_available(o.sound_device)) {
            std::fprintf(stderr, "qorvan-headless: sound device %d is not available\n", o.sound_device);
            return false;
        }
        sound_silence(spectrum);
        frontend.settings.sound_device = o.sound_device;
    }
    frontend.settings.stereo = o.stereo;
    if (!o.record.empty() && !rzx_record(spectrum, o.record.c_str())) {
        file_failure("cannot record into", o.record);
        return false;
    }
    return true;
}

// What a run took: frames and T-states emulated, wall-clock and CPU seconds.
struct RunFigures {
    long frames = 0;
    int64_t tstates = 0;
    double seconds = 0;
    double cpu_seconds = 0;
};

// Runs up to `frames` frames, fewer when the program or a used-up script stops the emulator.
RunFigures run_frames(HeadlessHost& host, long frames) {
    RunFigures run;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    spectrum.cpu.emulator_running = 1;
    while (run.frames < frames && spectrum.cpu.emulator_running) {
        host.poll();
        const int32_t frame_length = spectrum.cpu.frame_tstates;
        rzx_run_frame(spectrum);
        show_rzx_notice();
        host.frame_passed();
        ++run.frames;
        run.tstates += frame_length;
    }
    spectrum.cpu.emulator_running = 0;
    disk_flush_all();  // a failure is told and counted as a failed save
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu_seconds = process_cpu_seconds() - cpu_start;
    return run;
}

void print_stats(const RunFigures& run) {
    const double emulated = static_cast<double>(run.frames) / 50.0;
    std::fprintf(stderr, "frames: %ld\ntstates: %lld\nhost seconds: %.3f\nspeed: %.2fx real time\n",
                 run.frames, static_cast<long long>(run.tstates), run.seconds,
                 run.seconds > 0 ? emulated / run.seconds : 0.0);
    std::fprintf(stderr, "cpu seconds: %.3f\nframes per cpu second: %.1f\n", run.cpu_seconds,
                 run.cpu_seconds > 0 ? static_cast<double>(run.frames) / run.cpu_seconds : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse_options(argc, argv);
    if (!o.disassemble.empty()) return run_disassemble(o.disassemble);
    if (!prepare_paths(o)) return 1;

    HeadlessHost host;
    std::string error;
    if (o.have_keys && !host.set_key_script(o.keys, error)) bad_argument(error);
    host.set_realtime(o.realtime);
    HeadlessOutputs outputs;
    if (!o.wav.empty() && !outputs.open_wav(o.wav, host)) {
        file_failure("cannot write", o.wav);
        return 1;
    }

    // A script that runs out while the program waits for a key stops the run (status 3); the
    // files asked for are still written, showing where it stood.
    host.set_script_exhausted_handler([&o, &outputs]() {
        write_outputs(o, outputs);
        if (o.regs) print_regs();
        std::fflush(stdout);
        outputs.close_wav();
    });
    pc_init(&host);
    frontend.settings.video_mode = o.video_mode;
    beta_option = o.beta;
    emulator_startup(spectrum);
    if (!set_up_machine(o)) {
        emulator_shutdown();
        pc_shutdown();
        return 1;
    }
    const RunFigures run = run_frames(host, o.frames);
    // A recording keeps what it has: the frames since its last block go out now.
    const bool recorded = o.record.empty() || rzx_recording();
    rzx_stop();
    const std::string notice = rzx_take_notice();
    if (!notice.empty()) std::fprintf(stderr, "qorvan-headless: %s\n", printable(notice).c_str());
    const bool record_failed = !o.record.empty() && (!recorded || !notice.empty());

    // A run stopped by a used-up script wrote its files when it stopped.
    int status = 3;
    if (!host.ran_out()) {
        status = write_outputs(o, outputs);
        if (o.regs) print_regs();
    }
    if (o.stats) print_stats(run);
    emulator_shutdown();
    pc_shutdown();
    if (!outputs.close_wav()) {
        file_failure("cannot finish", o.wav);
        status = 1;
    }
    // The message was given when the limit was reached, as it was for a save from the machine
    // (SAVE, F4) that failed.
    if (outputs.wav_full()) status = 1;
    if (save_failures() != 0 && status == 0) status = 1;
    if (record_failed && status == 0) status = 1;
    return status;
}
