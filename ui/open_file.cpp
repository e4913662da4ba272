// Files opened from outside the menus.
#include "ui/open_file.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "disk/disk_service.h"
#include "machine/autotype.h"
#include "machine/models.h"
#include "pc/dos_file.h"
#include "pc/pc.h"
#include "snapshot/file_contents.h"
#include "snapshot/snapshot.h"
#include "sound/devices.h"
#include "tape/tape.h"
#include "ui/dialogs.h"

int file_kind(const char* path) {
    const int format = format_by_name(path);
    if (format == FORMAT_NONE) return FILE_UNKNOWN;
    if (format_is_disk(format)) return FILE_DISK;
    return format_is_tape(format) ? FILE_TAPE : FILE_SNAPSHOT;
}

int file_usable(const char* path, std::string& reason) {
    if (file_kind(path) == FILE_UNKNOWN) {
        reason =
            "not a tape (.tap, .tzx, .csw, .pzx), a snapshot (.z80, .sna, .szx), a screen (.scr), a disk "
            "(.trd, "
            ".scl) or an RZX recording (.rzx)";
        return 0;
    }
    if (std::strlen(path) >= NAME_BUFFER_SIZE) {
        reason = "path longer than " + std::to_string(NAME_BUFFER_SIZE - 1) + " characters";
        return 0;
    }
    struct stat st {};
    if (stat(path, &st) != 0) {
        reason = std::strerror(errno);
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        return 0;
    }
    return 1;
}

int open_file(Spectrum& m, const char* path, bool autoload, std::string& reason) {
    if (!file_usable(path, reason)) return 0;
    if (file_kind(path) == FILE_DISK) {
        sound_silence(m);
        return disk_open_and_boot(m, path, reason);
    }
    if (file_kind(path) == FILE_SNAPSHOT) {
        if (!snapshot_load(m, path)) {
            reason = dos_file_state.last_error ? dos_last_error_text() : "not a snapshot that can be loaded";
            return 0;
        }
        std::snprintf(frontend.settings.snap_file_name, NAME_BUFFER_SIZE, "%s", path);
        return 1;
    }
    if (!tape_choose_file(m, path)) {
        reason = dos_last_error_text();
        return 0;
    }
    if (autoload) {
        sound_silence(m);
        machine_reset(m, m.model);
        autotype_load_tape(m);
    }
    return 1;
}

int open_dropped_file(Spectrum& m) {
    std::string path;
    if (!pc_take_dropped_file(path)) return 0;
    std::string reason;
    const int kind = file_kind(path.c_str());
    if (open_file(m, path.c_str(), true, reason)) return 1;
    if (kind == FILE_DISK) {
        std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, printable(path).c_str(),
                     printable(reason).c_str());
        show_message(("NO DISK: " + in_capitals(reason.substr(0, 60))).c_str(), MESSAGE_FAILURE);
        return 0;
    }
    show_message(kind == FILE_SNAPSHOT ? "NO SNAPSHOT LOADED" : "NO TAPE FILE", MESSAGE_FAILURE);
    return 0;
}

namespace {

// The names as they were at the last look, and which of the two changed last.
struct TitleState {
    // The names and the model at the last look, and which name changed last.
    char tape[NAME_BUFFER_SIZE] = {};
    char snapshot[NAME_BUFFER_SIZE] = {};
    int model = -1;
    const char* program = "";  // tape or snapshot
};
TitleState title_state;

// Takes in what changed since the last look. False when nothing did.
bool title_changed(const Spectrum& m) {
    const bool tape = std::strncmp(frontend.settings.tape_file_name, title_state.tape, NAME_BUFFER_SIZE) != 0;
    const bool snapshot =
        std::strncmp(frontend.settings.snap_file_name, title_state.snapshot, NAME_BUFFER_SIZE) != 0;
    if (!tape && !snapshot && m.model == title_state.model) return false;
    std::memcpy(title_state.tape, frontend.settings.tape_file_name, NAME_BUFFER_SIZE);
    std::memcpy(title_state.snapshot, frontend.settings.snap_file_name, NAME_BUFFER_SIZE);
    title_state.tape[NAME_BUFFER_SIZE - 1] = title_state.snapshot[NAME_BUFFER_SIZE - 1] = '\0';
    if (snapshot) title_state.program = title_state.snapshot;
    if (tape) title_state.program = title_state.tape;
    title_state.model = m.model;
    return true;
}

}  // namespace

std::string last_program(const Spectrum& m) {
    title_changed(m);
    return title_state.program;
}

std::string file_beside(const std::string& program, const char* extension) {
    const size_t slash = program.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : program.substr(0, slash == 0 ? 1 : slash);
    std::string stem = slash == std::string::npos ? program : program.substr(slash + 1);
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    stem.erase(dot);
    const std::string wanted = stem + "." + extension;
    DIR* d = opendir(dir.c_str());
    if (!d) return "";
    std::string found;
    while (const dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, wanted.c_str()) != 0) continue;
        const std::string path =
            (slash == std::string::npos ? "" : dir + (dir == "/" ? "" : "/")) + e->d_name;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && path.size() < NAME_BUFFER_SIZE) {
            found = path;
            break;
        }
    }
    closedir(d);
    return found;
}

std::string window_title(const Spectrum& m) {
    title_changed(m);
    const char* model = m.model == MODEL_48K ? "48K" : m.model == MODEL_PENTAGON ? "Pentagon 128K" : "128K";
    const char* slash = std::strrchr(title_state.program, '/');
    const std::string name = slash ? slash + 1 : title_state.program;
    return std::string("QORVAN") + (name.empty() ? "" : " \u2014 " + printable(name)) + " (" + model + ")";
}

// Nothing is made while nothing changed: this runs at every frame end.
void update_window_title(const Spectrum& m) {
    if (title_changed(m)) pc_set_title(window_title(m));
}
