// The emulator as a web page: the machine started as the window starts it, run frame by frame on
// the page's host. The page passes its query as arguments:
//   --model 48|128|pentagon  the model to start in
//   --joystick kempston|sinclair|cursor|none, --stereo abc|acb|mono, --mouse, --dd-breakpoints,
//   --beta                   as the window's options
//   --bench N                first run N frames unthrottled and report the time they took
//   --test-frames N          wait for a file to be opened, open it as the headless runner's --file
//                            does, run N frames unthrottled, draw the picture and report; then go
//                            on at real time when the page says so (for the browser test)
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cpu_settings.h"
#include "core/z80.h"
#include "disk/disk_service.h"
#include "machine/joystick.h"
#include "machine/models.h"
#include "pc/pc.h"
#include "snapshot/rzx_session.h"
#include "sound/exact_sound.h"
#include "ui/menus.h"
#include "ui/open_file.h"
#include "web/web_host.h"

// clang-format off
EM_JS(void, web_report, (const char* name, const char* value), {
    Module.qorvan.report(UTF8ToString(name), UTF8ToString(value));
});
// clang-format on

namespace {

void report(const char* name, const std::string& value) { web_report(name, value.c_str()); }

// Runs n frames with the host unthrottled; returns the milliseconds they took.
double run_unthrottled(WebHost& host, long n) {
    host.set_realtime(false);
    const double start = emscripten_get_now();
    for (long i = 0; i < n; ++i) {
        host.poll();
        if (!rzx_run_frame(spectrum)) break;
    }
    const double ms = emscripten_get_now() - start;
    host.set_realtime(true);
    return ms;
}

// What the page asked for.
struct WebOptions {
    int model = 0;
    long bench_frames = 0;
    long test_frames = 0;
    int joystick_interface = JOYSTICK_KEMPSTON;
    int stereo = EXACT_STEREO_ABC;
    bool mouse = false;
    bool dd_breakpoints = false;
};

// The page passes only the options it knows, each with its value; a value not understood leaves the
// setting as it starts.
WebOptions parse_options(int argc, char** argv) {
    WebOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--mouse") {
            o.mouse = true;
            continue;
        }
        if (a == "--dd-breakpoints") {
            o.dd_breakpoints = true;
            continue;
        }
        if (a == "--beta") {
            beta_option = true;
            continue;
        }
        if (i + 1 >= argc) break;
        const std::string v = argv[++i];
        if (a == "--model") o.model = model_by_name(v);
        if (a == "--bench") o.bench_frames = std::strtol(v.c_str(), nullptr, 10);
        if (a == "--test-frames") o.test_frames = std::strtol(v.c_str(), nullptr, 10);
        if (a == "--joystick" && joystick_interface_by_name(v.c_str()) >= 0)
            o.joystick_interface = joystick_interface_by_name(v.c_str());
        if (a == "--stereo" && exact_stereo_by_name(v.c_str()) >= 0)
            o.stereo = exact_stereo_by_name(v.c_str());
    }
    return o;
}

// Where the user's files go: the program's own tape and snap directories. False if it cannot go
// there or the ROM files are missing.
bool prepare_files() {
    // emscripten starts with a umask of 0777, which would leave what the program saves unreadable
    // (to itself and to the page): the usual one.
    umask(022);
    mkdir("/qorvan", 0755);
    mkdir("/qorvan/tape", 0755);
    mkdir("/qorvan/snap", 0755);
    if (chdir("/qorvan") != 0) return false;
    return check_rom_files();
}

// Runs frames unthrottled and reports how much faster than real time they ran.
void run_bench(WebHost& host, long frames) {
    const double ms = run_unthrottled(host, frames);
    const double emulated_ms = static_cast<double>(frames) * 1000.0 / 50.0;
    char text[160];
    std::snprintf(text, sizeof text, "%ld frames in %.0f ms: %.1fx real time", frames, ms,
                  ms > 0 ? emulated_ms / ms : 0.0);
    report("bench", text);
    host.draw();
}

// The browser test's run: waits for a file, opens it, runs the frames unthrottled and draws the
// picture, then waits until the page says to go on.
void run_test_frames(WebHost& host, long frames) {
    report("state", "waiting for a file");
    const std::string path = host.wait_for_file();
    std::string reason;
    if (!open_file(spectrum, path.c_str(), true, reason)) {
        report("error", reason);
    } else {
        run_unthrottled(host, frames);
        host.draw();
    }
    report("state", "frames done");
    host.wait_for_go_on();
}

}  // namespace

int main(int argc, char** argv) {
    const WebOptions o = parse_options(argc, argv);
    if (!prepare_files()) return 1;

    static WebHost host;
    pc_init(&host);
    emulator_startup(spectrum);
    if (o.model) machine_reset(spectrum, o.model);
    frontend.settings.joystick_interface = o.joystick_interface;
    frontend.settings.kempston_mouse = o.mouse;
    cpu_settings.dd_breakpoints = o.dd_breakpoints;
    frontend.settings.stereo = o.stereo;
    if (o.bench_frames > 0) run_bench(host, o.bench_frames);
    if (o.test_frames > 0) run_test_frames(host, o.test_frames);
    report("state", "running");
    // As in the window: a frame is the RZX recording's next while one plays.
    while (rzx_run_frame(spectrum)) {
        if (const int m = host.take_model()) machine_reset(spectrum, m);
        if (host.take_block_list()) menu_tape_blocks(spectrum);
    }
    rzx_stop();
    disk_flush_all();
    report("state", "ended");
    emulator_shutdown();
    pc_shutdown();
    return 0;
}
