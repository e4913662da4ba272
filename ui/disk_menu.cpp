// The disk drives' menu and the activity light.
#include "ui/disk_menu.h"

#include <cstdio>
#include <string>

#include "disk/disk_service.h"
#include "machine/frame.h"
#include "machine/models.h"
#include "machine/save_files.h"
#include "pc/dos_file.h"
#include "snapshot/file_contents.h"
#include "sound/devices.h"
#include "ui/dialogs.h"
#include "ui/file_selector.h"

namespace {

constexpr const char* DRIVE_LETTERS = "ABCD";

void clear_items() {
    for (int i = 0; i <= MENU_ITEMS_MAX; ++i) frontend.ui.menu_items[i][0] = 0;
}

void item(int index, const std::string& text) {
    std::snprintf(frontend.ui.menu_items[index], sizeof frontend.ui.menu_items[index], "%s", text.c_str());
}

// The file's name without its directory, in the font's capitals.
std::string shown_name(const DiskImage& disk) {
    if (!disk.inserted) return "EMPTY";
    const size_t slash = disk.path.rfind('/');
    std::string name = slash == std::string::npos ? disk.path : disk.path.substr(slash + 1);
    if (name.size() > 24) name = name.substr(0, 22) + "..";
    return in_capitals(printable(name)) + (disk.write_protected ? " (PROTECTED)" : "");
}

int list_cursor = 0, list_top = 0;
char disk_dir[NAME_BUFFER_SIZE] = {};

void insert(int drive) {
    if (!disk_dir[0]) std::snprintf(disk_dir, sizeof disk_dir, "%s", frontend.settings.tape_dir);
    char chosen[NAME_BUFFER_SIZE] = {};
    if (!select_file(chosen, disk_dir, "TRDSCL", "SELECT DISK FOR THE DRIVE", list_cursor, list_top)) return;
    if (disk_insert(drive, chosen)) return;
    const std::string reason =
        dos_file_state.last_error == DOS_ERROR_UNUSABLE && dos_file_state.unusable_detail[0]
            ? dos_file_state.unusable_detail
            : dos_last_error_text();
    show_message(in_capitals("NO DISK INSERTED\n" + reason.substr(0, 80)).c_str(), MESSAGE_FAILURE);
}

void catalogue(int drive) {
    const std::vector<std::string> files = disk_catalogue(disk_drives.drive[drive]);
    clear_items();
    item(0, std::string("tCATALOGUE OF DRIVE ") + DRIVE_LETTERS[drive] + ":");
    item(1, "_");
    constexpr size_t SHOWN = MENU_ITEMS_MAX - 2;
    if (files.empty()) item(2, ";NO FILES");
    for (size_t k = 0; k < files.size() && k < SHOWN; ++k) {
        const std::string line = in_capitals(files[k]);
        std::snprintf(frontend.ui.menu_items[k + 2], sizeof frontend.ui.menu_items[k + 2], " %s",
                      line.c_str());
    }
    choose_option(250, 2);
}

// Writes the disk to a .TRD file named by the user, in the disks' directory; the disk goes back
// there from then on.
void save_as(int drive) {
    if (!disk_dir[0]) std::snprintf(disk_dir, sizeof disk_dir, "%s", frontend.settings.tape_dir);
    char name[NAME_BUFFER_SIZE] = {};
    if (!input_name("ENTER NAME OF TRD FILE.", name)) return;
    const std::string typed = name;
    const bool named = format_by_name(name) == FORMAT_TRD;
    const std::string path = std::string(disk_dir) + "/" + typed + (named ? "" : ".trd");
    if (path.size() >= NAME_BUFFER_SIZE) {
        dos_fail(DOS_ERROR_PATH_TOO_LONG);
        report_failed_save(disk_dir);
        return;
    }
    if (!make_save_directory(disk_dir) || !disk_save_as_trd(drive, path.c_str()))
        report_failed_save(path.c_str());
}

// One drive's actions.
void drive_menu(int drive) {
    for (;;) {
        DiskImage& disk = disk_drives.drive[drive];
        clear_items();
        item(0, std::string("tDRIVE ") + DRIVE_LETTERS[drive] + ": " + shown_name(disk));
        item(1, "_");
        item(2, " INSERT DISK");
        item(3, disk.inserted ? " EJECT DISK" : ";EJECT DISK");
        item(4, std::string(disk.inserted ? " " : ";") +
                    "WRITE PROTECT: " + (disk.write_protected ? "ON" : "OFF"));
        item(5, disk.inserted ? " CATALOGUE" : ";CATALOGUE");
        item(6, disk.inserted ? " SAVE AS TRD" : ";SAVE AS TRD");
        item(7, " NEW EMPTY DISK (80 TRACKS, 2 SIDES)");
        const int b = choose_option(250, 2);
        switch (b) {
            case 2:
                insert(drive);
                return;
            case 3:
                if (!disk_eject(drive)) return;  // the failed write was told
                break;
            case 4:
                disk.write_protected = !disk.write_protected;
                break;
            case 5:
                catalogue(drive);
                break;
            case 6:
                save_as(drive);
                break;
            case 7:
                if (!disk_eject(drive)) return;
                disk = disk_blank(80, 2, nullptr);
                break;
            default:
                return;
        }
    }
}

}  // namespace

void menu_disk_drives(Spectrum& m) {
    sound_silence(m);
    int position = 2;
    for (;;) {
        clear_items();
        item(0, "tDISK DRIVES (BETA 128 INTERFACE):");
        item(1, "_");
        for (int d = 0; d < DISK_DRIVES; ++d)
            item(2 + d, std::string(" DRIVE ") + DRIVE_LETTERS[d] + ": " + shown_name(disk_drives.drive[d]));
        item(6, "_");
        item(7, std::string(" INTERFACE ON THE 48K AND 128K: ") + (beta_option ? "ON" : "OFF"));
        item(8, std::string(" INSTANT DISK ACCESS: ") + (disk_instant ? "ON" : "OFF"));
        item(9, "_");
        item(10, trdos_rom.loaded ? " TR-DOS ROM: FOUND" : ";TR-DOS ROM: TRDOS.ROM NOT FOUND");
        item(11, m.beta.present ? " MAGIC BUTTON (NMI)" : ";MAGIC BUTTON (NMI)");
        const int b = choose_option(300, position);
        if (b < 2) return;
        position = b;
        if (b >= 2 && b < 2 + DISK_DRIVES) drive_menu(b - 2);
        // The interface comes and goes with the next reset.
        if (b == 7) beta_option = !beta_option;
        if (b == 11) {
            disk_magic_button(m);
            return;
        }
        if (b == 8) {
            disk_instant = !disk_instant;
            if (!m.beta.fdc.busy) m.beta.fdc.instant = disk_instant;
        }
    }
}

void disk_activity_light(const Spectrum& m) {
    if (!disk_active(m)) return;
    // The light stays a moment past the last busy frame, and gives way to any other message.
    static const char* const texts[DISK_DRIVES] = {"DISK A", "DISK B", "DISK C", "DISK D"};
    const char* text = texts[m.beta.fdc.drive & 3];
    bool ours = false;
    for (const char* t : texts) ours |= std::string(frontend.ui.message_text) == t;
    if (frontend.ui.message_frames > 0 && !ours) return;
    show_message(text, MESSAGE_PROGRESS);
    frontend.ui.message_frames = 10;
}
