#include "ui/tape_menu.h"

#include <string>

#include "disk/disk_service.h"
#include "machine/machine_state.h"
#include "snapshot/file_contents.h"
#include "sound/devices.h"
#include "tape/tape.h"
#include "tape/tape_deck.h"
#include "ui/dialogs.h"
#include "ui/file_selector.h"

void tape_select(Spectrum& m) {
    sound_silence(m);
    char chosen[NAME_BUFFER_SIZE] = {};
    if (!select_file(chosen, frontend.settings.tape_dir, "TAPTZXCSWPZXTRDSCL",
                     "SELECT TAPE FILE TO USE FOR LOADING", frontend.ui.tape_list_cursor,
                     frontend.ui.tape_list_top))
        return;
    chosen[NAME_BUFFER_SIZE - 1] = '\0';
    // A disk image is booted in drive A, as opening it from outside does.
    if (format_is_disk(format_by_name(chosen))) {
        std::string reason;
        if (!disk_open_and_boot(m, chosen, reason))
            show_message(in_capitals("NO DISK\n" + reason.substr(0, 80)).c_str(), MESSAGE_FAILURE);
        return;
    }
    tape_choose_file(m, chosen);
}

void tape_rewind(Spectrum& m) {
    if (tape_reopen(m)) {
        show_message("REWIND <<", MESSAGE_PROGRESS);
    } else {
        show_message("NO TAPE FILE", MESSAGE_FAILURE);
    }
}

void tape_play_stop(Spectrum& m) {
    TapeDeck& deck = m.tape_deck;
    if (deck.playing) {
        tape_deck_stop(deck);
        show_message("TAPE STOPPED", MESSAGE_PROGRESS);
    } else if (tape_deck_at_end(deck) || tape_media.blocks.empty()) {
        show_message(tape_media.blocks.empty() ? "NO TAPE FILE" : "END OF TAPE", MESSAGE_FAILURE);
    } else {
        tape_play(m);
        show_message("PLAY >", MESSAGE_PROGRESS);
    }
}
