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

}  // namespace

int main(int argc, char** argv) {
    int model = 0;
    long bench_frames = 0;
    long test_frames = 0;
    int joystick_interface = JOYSTICK_KEMPSTON;
    int stereo = EXACT_STEREO_ABC;
    bool mouse = false;
    bool dd_breakpoints = false;
    // The page passes only the options it knows, each with its value; a value not understood
    // leaves the setting as it starts.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--mouse") {
            mouse = true;
            continue;
        }
        if (a == "--dd-breakpoints") {
            dd_breakpoints = true;
            continue;
        }
        if (a == "--beta") {
            beta_option = true;
            continue;
        }
        if (i + 1 >= argc) break;
        const std::string v = argv[++i];
        if (a == "--model") model = model_by_name(v);
        if (a == "--bench") bench_frames = std::strtol(v.c_str(), nullptr, 10);
        if (a == "--test-frames") test_frames = std::strtol(v.c_str(), nullptr, 10);
        if (a == "--joystick" && joystick_interface_by_name(v.c_str()) >= 0)
            joystick_interface = joystick_interface_by_name(v.c_str());
        if (a == "--stereo" && exact_stereo_by_name(v.c_str()) >= 0) stereo = exact_stereo_by_name(v.c_str());
    }
    // emscripten starts with a umask of 0777, which would leave what the program saves unreadable
    // (to itself and to the page): the usual one.
    umask(022);
    // Where the user's files go: the program's own tape and snap directories.
    mkdir("/qorvan", 0755);
    mkdir("/qorvan/tape", 0755);
    mkdir("/qorvan/snap", 0755);
    if (chdir("/qorvan") != 0) return 1;
    if (!check_rom_files()) return 1;

    static WebHost host;
    pc_init(&host);
    emulator_startup(spectrum);
    if (model) machine_reset(spectrum, model);
    frontend.settings.joystick_interface = joystick_interface;
    frontend.settings.kempston_mouse = mouse;
    cpu_settings.dd_breakpoints = dd_breakpoints;
    frontend.settings.stereo = stereo;
    if (bench_frames > 0) {
        const double ms = run_unthrottled(host, bench_frames);
        const double emulated_ms = static_cast<double>(bench_frames) * 1000.0 / 50.0;
        char text[160];
        std::snprintf(text, sizeof text, "%ld frames in %.0f ms: %.1fx real time", bench_frames, ms,
                      ms > 0 ? emulated_ms / ms : 0.0);
        report("bench", text);
        host.draw();
    }
    if (test_frames > 0) {
        report("state", "waiting for a file");
        const std::string path = host.wait_for_file();
        std::string reason;
        if (!open_file(spectrum, path.c_str(), true, reason)) {
            report("error", reason);
        } else {
            run_unthrottled(host, test_frames);
            host.draw();
        }
        report("state", "frames done");
        host.wait_for_go_on();
    }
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
