// qorvan: the emulator in a window. It takes an optional file to open (a tape, snapshot, screen,
// disk or RZX recording); the ROM files are searched for, the tape and snap directories are those
// of the working directory when it has them.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cpu_settings.h"
#include "core/z80.h"
#include "disk/disk_service.h"
#include "host/sdl_host.h"
#include "machine/joystick.h"
#include "machine/models.h"
#include "pc/dos_file.h"
#include "pc/pc.h"
#include "snapshot/rzx_session.h"
#include "sound/exact_sound.h"
#include "ui/open_file.h"

namespace {

const char* const usage_text =
    "usage: qorvan [--joystick kempston|sinclair|cursor|none] [--mouse] [--stereo abc|acb|mono] [--mono]\n"
    "              [--dd-breakpoints] [--beta] [--record FILE.rzx] [--] [FILE]\n"
    "  --joystick kempston|sinclair|cursor|none  how the joystick appears (default kempston)\n"
    "  --mouse  plug in a Kempston mouse: a click in the window hands it the PC's mouse, Ctrl+Alt gives\n"
    "           it back\n"
    "  --stereo abc|acb|mono  where the exact device plays the AY's channels: A left, B centre,\n"
    "           C right (abc, the default); A left, C centre, B right (acb); all on both sides (mono)\n"
    "  --mono  the same as --stereo mono\n"
    "  --dd-breakpoints  DD 64 and DD 65 stop in the debugger (off by default)\n"
    "  --beta  the Beta 128 disk interface on the 48K and 128K too (the Pentagon always has it)\n"
    "  --record FILE.rzx  record the input into an RZX file from the start (F1's menu stops it)\n"
    "  FILE  a tape (.tap, .tzx, .csw, .pzx), loaded with LOAD \"\" after a reset, a snapshot (.z80,\n"
    "        .sna, .szx), a screen (.scr), a disk (.trd, .scl) booted in drive A, or an RZX recording\n"
    "        to play (.rzx)\n"
    "  --    the end of the options: what follows is FILE\n"
    "See qorvan(6) for the keys.\n";

int bad_argument(const std::string& message) {
    std::fprintf(stderr, "qorvan: %s (see --help)\n", message.c_str());
    return 2;
}

struct Options {
    std::string file;
    int joystick_interface = JOYSTICK_KEMPSTON;
    bool dd_breakpoints = false;
    bool mouse = false;
    int stereo = EXACT_STEREO_ABC;
    std::string record;
};

// The command line into o. Returns -1 to go on, else the status to exit with (the message given).
int parse_options(int argc, char** argv, Options& o) {
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options_ended || a == "-" || a.rfind('-', 0) != 0) {
            if (!o.file.empty())
                return bad_argument("only one FILE, not '" + printable(o.file) + "' and '" + printable(a) +
                                    "'");
            o.file = a;
        } else if (a == "--") {
            options_ended = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        } else if (a == "--joystick") {
            if (i + 1 >= argc) return bad_argument("--joystick needs a value");
            o.joystick_interface = joystick_interface_by_name(argv[++i]);
            if (o.joystick_interface < 0)
                return bad_argument(
                    std::string("--joystick wants kempston, sinclair, cursor or none, not '") +
                    printable(argv[i]) + "'");
        } else if (a == "--dd-breakpoints") {
            o.dd_breakpoints = true;
        } else if (a == "--beta") {
            beta_option = true;
        } else if (a == "--mouse") {
            o.mouse = true;
        } else if (a == "--record") {
            if (i + 1 >= argc) return bad_argument("--record needs a file name");
            o.record = argv[++i];
        } else if (a == "--mono") {
            o.stereo = EXACT_STEREO_MONO;
        } else if (a == "--stereo") {
            if (i + 1 >= argc) return bad_argument("--stereo needs a value");
            o.stereo = exact_stereo_by_name(argv[++i]);
            if (o.stereo < 0)
                return bad_argument(std::string("--stereo wants abc, acb or mono, not '") +
                                    printable(argv[i]) + "'");
        } else {
            return bad_argument("unknown option '" + printable(a) + "'");
        }
    }
    return -1;
}

// The machine set as the options say, the file opened and the recording started, then the frames
// run until the program ends. Returns the exit status.
int run(const Options& o) {
    std::string reason;
    if (!o.file.empty() && !open_file(spectrum, o.file.c_str(), true, reason)) {
        std::fprintf(stderr, "qorvan: cannot open '%s': %s\n", printable(o.file).c_str(), reason.c_str());
        return 1;
    }
    if (!o.record.empty() && !rzx_record(spectrum, o.record.c_str())) {
        std::fprintf(stderr, "qorvan: cannot record into '%s': %s\n", printable(o.record).c_str(),
                     dos_last_error_text());
        return 1;
    }
    while (rzx_run_frame(spectrum)) {
    }
    // A recording keeps what it has: the frames since its last block go out now.
    rzx_stop();
    const std::string notice = rzx_take_notice();
    if (!notice.empty()) std::fprintf(stderr, "qorvan: %s\n", printable(notice).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = parse_options(argc, argv, o); status >= 0) return status;
    std::string reason;
    if (!o.file.empty() && !file_usable(o.file.c_str(), reason)) {
        std::fprintf(stderr, "qorvan: cannot open '%s': %s\n", printable(o.file).c_str(), reason.c_str());
        return 1;
    }
    if (!check_rom_files()) return 1;
    SdlHost host;
    std::string error;
    if (!host.open(error)) {
        std::fprintf(stderr, "qorvan: no display available: %s\n", error.c_str());
        return 1;
    }
    pc_init(&host);
    emulator_startup(spectrum);
    frontend.settings.joystick_interface = o.joystick_interface;
    frontend.settings.kempston_mouse = o.mouse;
    cpu_settings.dd_breakpoints = o.dd_breakpoints;
    frontend.settings.stereo = o.stereo;
    const int status = run(o);
    disk_flush_all();
    emulator_shutdown();
    pc_shutdown();
    return status;
}
