// The main menu, the option menus and the function keys polled once per frame.
#include "ui/menus.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/cpu_settings.h"
#include "core/z80.h"
#include "display/renderer.h"
#include "display/vga_modes.h"
#include "machine/frame.h"
#include "machine/models.h"
#include "machine/rewind.h"
#include "machine/save_files.h"
#include "pc/dos_file.h"
#include "pc/pc.h"
#include "pc/scan_codes.h"
#include "snapshot/file_contents.h"
#include "snapshot/pok.h"
#include "snapshot/rzx_session.h"
#include "snapshot/snapshot.h"
#include "sound/devices.h"
#include "sound/exact_sound.h"
#include "tape/tape.h"
#include "tape/tape_deck.h"
#include "ui/dialogs.h"
#include "ui/disk_menu.h"
#include "ui/file_selector.h"
#include "ui/keyboard.h"
#include "ui/open_file.h"
#include "ui/tape_menu.h"

namespace {

constexpr int KEY_ALT = SCAN_ALT;
constexpr int KEY_F1 = SCAN_F1;
constexpr int KEY_F2 = SCAN_F2;
constexpr int KEY_F3 = SCAN_F3;
constexpr int KEY_F4 = SCAN_F4;
constexpr int KEY_F5 = SCAN_F5;
constexpr int KEY_F6 = SCAN_F6;
constexpr int KEY_F7 = SCAN_F7;
constexpr int KEY_F8 = SCAN_F8;
constexpr int KEY_F9 = SCAN_F9;
constexpr int KEY_F10 = SCAN_F10;
constexpr int KEY_F11 = SCAN_F11;
constexpr int KEY_F12 = SCAN_F12;

void set_item(int index, const char* text) {
    std::snprintf(frontend.ui.menu_items[index], sizeof frontend.ui.menu_items[index], "%s", text);
}

void set_item(int index, const char* text, const char* value) {
    std::snprintf(frontend.ui.menu_items[index], sizeof frontend.ui.menu_items[index], "%s%s", text, value);
}

// Fills menu_items from a list; the slot after the last entry is left empty.
void fill_items(const char* const* texts, int count) {
    for (int i = 0; i <= MENU_ITEMS_MAX; ++i) frontend.ui.menu_items[i][0] = 0;
    for (int i = 0; i < count && i < MENU_ITEMS_MAX; ++i) set_item(i, texts[i]);
}

// Settings are numbered like the menu rows that choose them, and rows 0 and 1 hold the title and
// the rule, so the first real value is 2. With model_names, code 3 gives texts[1], "SPECTRUM 48K";
// a code outside the list gives an empty text.
const char* value_text(const char* const* texts, int count, int code) {
    return code >= 2 && code < 2 + count ? texts[code - 2] : "";
}

const char* const model_names[] = {"SPECTRUM 128K", "SPECTRUM 48K", "PENTAGON 128K"};
const char* const device_names[] = {"GRAVIS ULTRASOUND",   "OPL CHIP", "PC SPEAKER (AY)",
                                    "PC SPEAKER (BEEPER)", "NONE",     "EXACT AY AND BEEPER"};
const char* const load_mode_names[] = {"FAST", "SLOW", "SIGNAL"};
const char* const stereo_texts[] = {" AY STEREO: ABC", " AY STEREO: ACB", " AY STEREO: MONO"};

// Waits until the key is up, letting the host in between the looks.
void wait_release(int code) {
    while (key_held(code)) pc_idle();
}

// Reads a key's entry as the interrupt handler left it.
bool held(int code) { return key_state[code] != 0; }

}  // namespace

int menu_reset(Spectrum& m) {
    sound_silence(m);
    const char* const items[] = {"tRESET IN MODE:", "_", " SPECTRUM 128K", " SPECTRUM 48K",
                                 " PENTAGON 128K (EXPERIMENTAL)"};
    fill_items(items, 5);
    const int b = choose_option(159, m.model);
    if (b < MODEL_128K || b > MODEL_PENTAGON) return 0;
    m.model = b;
    machine_reset(m, b);
    return 1;
}

void menu_sound_device(Spectrum& m) {
    sound_silence(m);
    const char* const exact =
        sound_device_available(SOUND_EXACT) ? " EXACT AY AND BEEPER" : ";EXACT AY AND BEEPER";
    const char* const items[] = {
        "tSELECT SOUND DEVICE:",
        "_",
        sound_device_available(2) ? " GRAVIS ULTRASOUND" : ";GRAVIS ULTRASOUND",
        sound_device_available(3) ? " OPL CHIP" : ";OPL CHIP",
        " PC SPEAKER (AY)",
        " PC SPEAKER (BEEPER)",
        " NO SOUND",
        exact,
        "_",
        stereo_texts[frontend.settings.stereo >= 0 && frontend.settings.stereo < 3 ? frontend.settings.stereo
                                                                                   : 0]};
    fill_items(items, 10);
    const int b = choose_option(122, frontend.settings.sound_device);
    if (b >= SOUND_GUS && b <= SOUND_EXACT) frontend.settings.sound_device = b;
    // The stereo entry moves on to the next arrangement: ABC, ACB, mono.
    if (b == 9) frontend.settings.stereo = (frontend.settings.stereo + 1) % 3;
}

void menu_load_mode(Spectrum& m) {
    sound_silence(m);
    const char* const items[] = {
        "tSELECT LOADING MODE:",
        "_",
        " FAST MODE",
        " SLOW MODE",
        " SIGNAL MODE",
        "_",
        frontend.settings.accelerate_loading ? " ACCELERATED LOADING: ON" : " ACCELERATED LOADING: OFF"};
    fill_items(items, 7);
    const int b = choose_option(210, frontend.settings.tape_load_mode);
    if (b >= LOAD_FAST && b <= TAPE_MODE_SIGNAL) frontend.settings.tape_load_mode = b;
    if (b == 6) frontend.settings.accelerate_loading = !frontend.settings.accelerate_loading;
}

namespace {

// The rows of one page of a long list in a menu, from row 2: an entry to the page before where
// there is one, the page's items, an entry to the page after where there is one.
struct ListPage {
    int earlier = -1;
    int first_row = 2;
    int later = -1;
};
constexpr size_t LIST_PAGE = 16;

// Lays out the page of `count` items that begins with item `first`, each item's text from `text`;
// `what` names the items ("BLOCKS") in the entries to the other pages.
ListPage lay_out_page(size_t first, size_t count, const char* what,
                      const std::function<std::string(size_t)>& text) {
    ListPage p;
    int row = 2;
    if (first > 0) {
        p.earlier = row++;
        set_item(p.earlier, " << EARLIER ", what);
    }
    p.first_row = row;
    for (size_t i = first; i < count && i < first + LIST_PAGE; ++i, ++row) set_item(row, text(i).c_str());
    if (first + LIST_PAGE < count) {
        p.later = row++;
        set_item(p.later, (std::string(" LATER ") + what).c_str(), " >>");
    }
    return p;
}

}  // namespace

void menu_tape_blocks(Spectrum& m) {
    sound_silence(m);
    const TapeDeck& d = m.tape_deck;
    if (tape_deck_media(d).blocks.empty()) {
        show_message("NO TAPE FILE", MESSAGE_FAILURE);
        return;
    }
    // A page of the list at a time, with entries to the pages before and after it.
    size_t first = d.current / LIST_PAGE * LIST_PAGE;
    for (;;) {
        for (int i = 0; i <= MENU_ITEMS_MAX; ++i) frontend.ui.menu_items[i][0] = 0;
        set_item(0, "tTAPE BLOCKS (ENTER MOVES THE TAPE):");
        set_item(1, "_");
        const ListPage page = lay_out_page(first, tape_deck_media(d).blocks.size(), "BLOCKS", [&d](size_t i) {
            char line[128];
            std::snprintf(line, sizeof line, " %c%4zu %s", i == d.current ? '>' : ' ', i + 1,
                          tape_block_text(d, i).c_str());
            return std::string(line);
        });
        const bool here = d.current >= first && d.current < first + LIST_PAGE;
        const int b =
            choose_option(316, here ? page.first_row + static_cast<int>(d.current - first) : page.first_row);
        if (b < 0) return;
        if (b == page.earlier) {
            first -= LIST_PAGE;
        } else if (b == page.later) {
            first += LIST_PAGE;
        } else if (b >= page.first_row) {
            tape_move_to_block(m, first + static_cast<size_t>(b - page.first_row));
            return;
        }
    }
}

void menu_video_mode(Spectrum& m) {
    sound_silence(m);
    set_video_mode(1);
    set_palette();
    for (int i = 0; i <= MENU_ITEMS_MAX; ++i) frontend.ui.menu_items[i][0] = 0;
    set_item(0, "tSELECT VIDEO MODE:");
    set_item(1, "_");
    for (int mode = 2; mode <= 7; ++mode)
        set_item(mode, video_mode_texts[mode] ? video_mode_texts[mode] : " ");
    const int b = choose_option(292, frontend.settings.video_mode);
    if (b >= 2 && b <= 7) frontend.settings.video_mode = b;
    set_video_mode(frontend.settings.video_mode);
    set_palette();
}

void menu_debugger(Spectrum& m) {
    sound_silence(m);
    frontend.ui.message_frames = 0;
    m.cpu.single_step = 1;
}

int menu_reload_snapshot(Spectrum& m) {
    if (frontend.settings.snap_file_name[0] && snapshot_load(m, frontend.settings.snap_file_name) == 1)
        return 1;
    show_message("NO SNAPSHOT LOADED", MESSAGE_FAILURE);
    return 0;
}

int menu_load_snapshot(Spectrum& m) {
    sound_silence(m);
    if (!select_file(frontend.settings.snap_file_name, frontend.settings.snap_dir, "Z80SNASZXSCRRZX",
                     "SELECT SNAPSHOT FILE TO LOAD", frontend.ui.snap_list_cursor, frontend.ui.snap_list_top))
        return 0;
    if (snapshot_load(m, frontend.settings.snap_file_name) == 1) return 1;
    // Why, on a second line: a file named as a snapshot that is something else, say.
    const std::string text = in_capitals(std::string("NO SNAPSHOT LOADED\n") +
                                         (dos_file_state.last_error ? dos_last_error_text() : ""));
    show_message(text.c_str(), MESSAGE_FAILURE);
    return 0;
}

namespace {

// The trainers of the POK file chosen last, with what of them is applied.
struct PokeState {
    char file_name[NAME_BUFFER_SIZE] = {};
    int list_cursor = 0;
    int list_top = 0;
    int menu_position = 2;
    size_t first = 0;  // the first trainer of the page shown
    std::vector<Trainer> trainers;
    std::string beside_offered;  // the POK file beside the program, once read for it
};
PokeState pokes;

// The values a trainer asks for, one dialog each; false when one is cancelled or not 0-255.
bool ask_values(const Trainer& t, std::vector<uint8_t>& values) {
    for (const Poke& p : t.pokes) {
        if (p.value != POKE_ASK) continue;
        char prompt[80];
        std::snprintf(prompt, sizeof prompt, "VALUE FOR %u (0-255):", p.address);
        char text[NAME_BUFFER_SIZE] = {};
        if (!input_line(prompt, text) || !text[0]) return false;
        char* end = nullptr;
        const long v = std::strtol(text, &end, 10);
        if (*end || v < 0 || v > 255) {
            show_message("NOT A VALUE 0-255", MESSAGE_FAILURE);
            return false;
        }
        values.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// Reads the chosen POK file; false, with a message, when it cannot be used.
bool read_pokes(const char* path) {
    std::vector<uint8_t> bytes;
    std::vector<Trainer> trainers;
    std::string reason;
    if (!dos_read_file(path, 1u << 20, bytes))
        reason = dos_last_error_text();
    else
        reason = pok_parse(bytes, trainers);
    if (!reason.empty()) {
        show_message(in_capitals("NO POKES LOADED\n" + reason).c_str(), MESSAGE_FAILURE);
        return false;
    }
    pokes.trainers = std::move(trainers);
    pokes.menu_position = 2;
    pokes.first = 0;
    std::snprintf(pokes.file_name, sizeof pokes.file_name, "%s", path);
    return true;
}

}  // namespace

namespace {

// The file selector's choice of a POK file; false when none was chosen or it cannot be used.
bool choose_pok_file() {
    char chosen[NAME_BUFFER_SIZE];
    std::memcpy(chosen, pokes.file_name, sizeof chosen);
    if (!select_file(chosen, frontend.settings.snap_dir, "POK", "SELECT POKE FILE", pokes.list_cursor,
                     pokes.list_top))
        return false;
    // The same file again keeps what is applied; another one starts with nothing ticked.
    if (std::strncmp(chosen, pokes.file_name, NAME_BUFFER_SIZE) == 0 && !pokes.trainers.empty()) return true;
    return read_pokes(chosen);
}

}  // namespace

void menu_pokes(Spectrum& m) {
    sound_silence(m);
    // A POK file beside the program last loaded, named as it is, opens without the selector (read
    // once for that program: ticking survives leaving the menu); the entry under the title chooses
    // another. Without one, the selector comes first.
    const std::string beside = file_beside(last_program(m), "pok");
    if (!beside.empty() && beside != pokes.beside_offered) {
        pokes.beside_offered = beside;
        if (!read_pokes(beside.c_str())) return;
    }
    bool own = !beside.empty() && beside == pokes.file_name;
    if (!own && !choose_pok_file()) return;
    // What was ticked for a machine since replaced shows unticked.
    trainers_forget_replaced(pokes.trainers);
    // Enter ticks a trainer (its pokes are written) or unticks it (the old bytes come back); a file
    // of more trainers than a page holds shows them a page at a time.
    for (;;) {
        for (int i = 0; i <= MENU_ITEMS_MAX; ++i) frontend.ui.menu_items[i][0] = 0;
        set_item(0, "tPOKES (ENTER TICKS OR UNTICKS A TRAINER):");
        set_item(1, own ? " OTHER POKE FILE..." : "_");
        const ListPage page = lay_out_page(pokes.first, pokes.trainers.size(), "TRAINERS", [](size_t k) {
            const Trainer& t = pokes.trainers[k];
            return std::string(" [") + (t.applied ? 'X' : ' ') + "] " + in_capitals(t.title);
        });
        const int b = choose_option(316, pokes.menu_position);
        if (b < 1 || (b == 1 && !own)) return;
        if (b == 1) {
            if (!choose_pok_file()) return;
            own = pokes.file_name == beside;
            pokes.menu_position = 2;
            trainers_forget_replaced(pokes.trainers);
            continue;
        }
        if (b == page.earlier || b == page.later) {
            pokes.first = b == page.earlier ? pokes.first - LIST_PAGE : pokes.first + LIST_PAGE;
            pokes.menu_position = 2;
            continue;
        }
        pokes.menu_position = b;
        Trainer& t = pokes.trainers[pokes.first + static_cast<size_t>(b - page.first_row)];
        std::vector<uint8_t> values;
        if (t.applied)
            trainer_undo(m, t);
        else if (ask_values(t, values))
            trainer_apply(m, t, values);
    }
}

namespace {

char rzx_save_name[NAME_BUFFER_SIZE] = {};

// The main menu's entry of input recordings: what a choice of it does, and where the playback or
// recording stands.
std::string rzx_menu_text() {
    if (rzx_playing()) return " RZX " + rzx_progress();
    if (rzx_recording()) return " STOP RZX " + rzx_progress();
    return " RECORD INPUT TO AN RZX FILE";
}

}  // namespace

namespace {

// While a recording plays: stop it, or play on from one of its snapshots (a list, a page at a time).
void menu_rzx_playback(Spectrum& m) {
    size_t first = 0;
    for (;;) {
        for (int i = 0; i <= MENU_ITEMS_MAX; ++i) frontend.ui.menu_items[i][0] = 0;
        set_item(0, ("tRZX " + rzx_progress()).c_str());
        set_item(1, " STOP PLAYBACK");
        const size_t count = rzx_snapshot_count();
        const ListPage page = lay_out_page(first, count, "SNAPSHOTS", [count](size_t k) {
            const size_t last = k + 1 < count ? rzx_snapshot_first_frame(k + 1) : rzx_frames_total();
            return " PLAY FROM SNAPSHOT " + std::to_string(k + 1) + ": FRAMES " +
                   std::to_string(rzx_snapshot_first_frame(k) + 1) + "-" + std::to_string(last);
        });
        const int b = choose_option(316, 1);
        if (b < 1) return;
        if (b == 1) {
            rzx_stop();
            show_rzx_notice();
            return;
        }
        if (b == page.earlier || b == page.later) {
            first = b == page.earlier ? first - LIST_PAGE : first + LIST_PAGE;
            continue;
        }
        if (!rzx_play_from_snapshot(m, first + static_cast<size_t>(b - page.first_row))) show_rzx_notice();
        return;
    }
}

}  // namespace

void menu_rzx(Spectrum& m) {
    sound_silence(m);
    if (rzx_playing()) return menu_rzx_playback(m);
    if (rzx_recording()) {
        rzx_stop();
        show_rzx_notice();
        return;
    }
    if (!input_name("ENTER NAME OF RZX FILE.", rzx_save_name)) return;
    const bool named = format_by_name(rzx_save_name) == FORMAT_RZX;
    char path[NAME_BUFFER_SIZE];
    const char* dir = frontend.settings.snap_dir;
    const bool built = save_path(path, dir, rzx_save_name, named ? "" : ".RZX");
    if (!built || !make_save_directory(dir) || !rzx_record(m, path)) report_failed_save(built ? path : dir);
}

void show_rzx_notice() {
    const std::string notice = rzx_take_notice();
    if (notice.empty()) return;
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, printable(notice).c_str());
    show_message(in_capitals(notice).c_str(), MESSAGE_FAILURE);
}

namespace {

// The main menu's entries as the machine stands; the entries that need a tape or a snapshot
// chosen cannot be chosen without one, and the cursor does not start on them.
void fill_main_menu(const Spectrum& m) {
    for (int i = 0; i <= MENU_ITEMS_MAX; ++i) frontend.ui.menu_items[i][0] = 0;
    const bool tape_chosen = frontend.settings.tape_file_name[0] != 0;
    const bool snap_chosen = frontend.settings.snap_file_name[0] != 0;
    set_item(0, "tQORVAN SPECTRUM EMULATOR. v1.12");
    set_item(1, "_");
    set_item(2, tape_chosen ? " REWIND TAPE (ALT+F2)" : ";REWIND TAPE (ALT+F2)");
    set_item(3, " SELECT TAPE FILE FOR LOADING (F2)");
    set_item(4, snap_chosen ? " RELOAD SNAPSHOT (ALT+F3)" : ";RELOAD SNAPSHOT (ALT+F3)");
    set_item(5, " SELECT AND LOAD SNAPSHOT (F3)");
    set_item(6, " SAVE SNAPSHOT (F4)");
    set_item(7, "_");
    set_item(8, " RESET (F5) CURRENT MACHINE: ", value_text(model_names, 3, m.model));
    set_item(9, "_");
    set_item(10, " SOUND OPTIONS (F6) CURRENT SOUND DEVICE: ",
             value_text(device_names, 6, frontend.settings.sound_device));
    set_item(11, " SELECT LOAD MODE (F7) CURRENT LOAD MODE: ",
             value_text(load_mode_names, 3, frontend.settings.tape_load_mode));
    set_item(12, " VIDEO OPTIONS (F8) CURRENT VIDEO MODE: ",
             value_text(video_mode_names + 2, 6, frontend.settings.video_mode));
    set_item(13, "_");
    set_item(14, " Z80 DEBUGGER (F9)");
    set_item(15, " EXIT QORVAN (F10)");
    set_item(16, rzx_menu_text().c_str());
    set_item(17, tape_chosen ? " PLAY / STOP TAPE (ALT+F7)" : ";PLAY / STOP TAPE (ALT+F7)");
    set_item(18, tape_chosen ? " TAPE BLOCKS" : ";TAPE BLOCKS");
    set_item(19, cpu_settings.dd_breakpoints ? " DD 64/65 BREAKPOINTS: ON" : " DD 64/65 BREAKPOINTS: OFF");
    set_item(20, " POKES");
    set_item(21, frontend.settings.kempston_mouse ? " KEMPSTON MOUSE: ON" : " KEMPSTON MOUSE: OFF");
    set_item(22, " DISK DRIVES");
    if (!tape_chosen && frontend.ui.main_menu_position == 2) frontend.ui.main_menu_position = 3;
    if (!tape_chosen && (frontend.ui.main_menu_position == 17 || frontend.ui.main_menu_position == 18))
        frontend.ui.main_menu_position = 3;
    if (!snap_chosen && frontend.ui.main_menu_position == 4) frontend.ui.main_menu_position = 5;
}

// Runs the main menu's entry b (-1 for none chosen); returns as main_menu does. A status message
// that was showing comes back when nothing was run.
int run_main_menu_entry(Spectrum& m, int b, int kept_frames) {
    switch (b) {
        case 2:
            tape_rewind(m);
            return 1;
        case 3:
            tape_select(m);
            return 1;
        case 4:
            return menu_reload_snapshot(m);
        case 5:
            return menu_load_snapshot(m);
        case 6:
            save_snapshot(m);
            return 1;
        case 8:
            return menu_reset(m);
        case 10:
            menu_sound_device(m);
            return 1;
        case 11:
            menu_load_mode(m);
            return 1;
        case 12:
            menu_video_mode(m);
            return 1;
        case 14:
            menu_debugger(m);
            return 1;
        case 15:
            m.cpu.emulator_running = 0;
            return -1;
        case 16:
            menu_rzx(m);
            return 1;
        case 17:
            tape_play_stop(m);
            return 1;
        case 18:
            menu_tape_blocks(m);
            return 1;
        case 19:
            cpu_settings.dd_breakpoints = !cpu_settings.dd_breakpoints;
            return 1;
        case 20:
            menu_pokes(m);
            return 1;
        case 21:
            frontend.settings.kempston_mouse = !frontend.settings.kempston_mouse;
            return 1;
        case 22:
            menu_disk_drives(m);
            return 1;
        default:
            frontend.ui.message_frames = kept_frames;
            return 1;
    }
}

}  // namespace

int main_menu(Spectrum& m) {
    sound_silence(m);
    fill_main_menu(m);
    const int b = choose_option(316, frontend.ui.main_menu_position);
    if (b >= 0) frontend.ui.main_menu_position = b;
    const int kept_frames = frontend.ui.message_frames;
    frontend.ui.message_frames = 0;
    render_frame(m);
    return run_main_menu_entry(m, b, kept_frames);
}

int check_function_keys(Spectrum& m) {
    if (pc_quit_requested()) {
        m.cpu.emulator_running = 0;
        return -1;
    }
    if (open_dropped_file(m)) return -1;
    update_window_title(m);
    show_rzx_notice();
    disk_activity_light(m);
    // Alt+Left steps back about a second, and again while held; the restored frame end's
    // interrupt is delivered as it was then.
    if (rewind_key(m, held(KEY_ALT) && held(SCAN_LEFT))) return 255;
    if (held(KEY_F1)) {
        wait_release(KEY_F1);
        if (main_menu(m) != 0) return -1;
    }
    if (held(KEY_F2)) {
        const bool alt = held(KEY_ALT);
        wait_release(KEY_F2);
        if (alt)
            tape_rewind(m);
        else
            tape_select(m);
    }
    if (held(KEY_F3)) {
        const bool alt = held(KEY_ALT);
        wait_release(KEY_F3);
        if ((alt ? menu_reload_snapshot(m) : menu_load_snapshot(m)) == 1) return -1;
    }
    if (held(KEY_F4)) {
        wait_release(KEY_F4);
        save_snapshot(m);
    }
    if (held(KEY_F5)) {
        wait_release(KEY_F5);
        if (menu_reset(m) == 1) return -1;
    }
    if (held(KEY_F6)) {
        wait_release(KEY_F6);
        menu_sound_device(m);
    }
    if (held(KEY_F7)) {
        const bool alt = held(KEY_ALT);
        wait_release(KEY_F7);
        if (alt)
            tape_play_stop(m);
        else
            menu_load_mode(m);
    }
    if (held(KEY_F8)) {
        wait_release(KEY_F8);
        menu_video_mode(m);
    }
    if (held(KEY_F9)) {
        wait_release(KEY_F9);
        menu_debugger(m);
    }
    if (held(KEY_F10)) {
        m.cpu.emulator_running = 0;
        return -1;
    }
    if (held(KEY_F11)) {
        wait_release(KEY_F11);
        frontend.screen.mono_display = !frontend.screen.mono_display;
    }
    if (held(KEY_F12)) {
        wait_release(KEY_F12);
        set_dac_entry(0, 0, 0, 0);
        frontend.screen.timing_colours = !frontend.screen.timing_colours;
    }
    return 255;
}
