#include "app/layers.h"

#include <cstdio>

#include "core/bus.h"
#include "core/fetch_watch.h"
#include "core/z80.h"
#include "debugger/debugger.h"
#include "disk/disk_service.h"
#include "display/renderer.h"
#include "display/vga_modes.h"
#include "machine/beam.h"
#include "machine/dialog_service.h"
#include "machine/frame.h"
#include "machine/joystick.h"
#include "machine/kempston_mouse.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "pc/pc.h"
#include "sound/ay.h"
#include "sound/devices.h"
#include "sound/exact_sound.h"
#include "tape/tape.h"
#include "tape/tape_deck.h"
#include "ui/dialogs.h"
#include "ui/file_selector.h"
#include "ui/keyboard.h"
#include "ui/menus.h"

namespace {

long tape_position() { return tape_file ? std::ftell(tape_file) : -1; }

void tape_seek(long position) {
    if (tape_file) std::fseek(tape_file, position, SEEK_SET);
}

// Accelerated loading on a host that keeps real time (the window): while the tape plays, the frames
// run as fast as the host allows, and a frame is drawn and paced only once DRAW_INTERVAL_NS of the
// host's time have passed since the last drawn one: at most 50 pictures a second.
constexpr int64_t DRAW_INTERVAL_NS = 20'000'000;
int64_t last_drawn_ns = 0;
int tape_frame_not_drawn(const Spectrum& m) {
    if (!frontend.settings.accelerate_loading || !m.tape_deck.playing) return 0;
    PcHost* host = pc_host();
    if (!host || !host->realtime()) return 0;
    const int64_t now = host->now_ns();
    if (now >= last_drawn_ns && now - last_drawn_ns < DRAW_INTERVAL_NS) return 1;
    last_drawn_ns = now;
    return 0;
}

// The tape's EAR level reaches the exact sound device at the T-state of each change.
class EarToSound final : public TapeLevelListener {
   public:
    void level_changed(int32_t tstate, int level) override {
        if (frontend.settings.sound_device == SOUND_EXACT) exact_sound_ear(spectrum, tstate, level);
    }
};
EarToSound ear_to_sound;

// The processor's bus in the program: the machine's ports, scanline and frame work and beam, the
// tape's frame end and traps (the fetches watched at their addresses), the debugger.
class ProgramBus final : public z80::Bus {
   public:
    int port_in(uint32_t port) override { return ::port_in(spectrum, port); }
    void port_out(uint32_t port, uint32_t value) override { ::port_out(spectrum, port, value); }
    void scanline_tick(int n) override { ::scanline_tick(spectrum, n); }
    void frame_begin() override { beam_begin_frame(spectrum); }
    void tape_frame_end(int32_t length) override {
        ::tape_frame_end(spectrum, length);
        disk_frame_end(spectrum, length);
    }
    int frame_end() override { return ::frame_end(spectrum); }
    void fetch_watched(Z80Regs& r) override {
        if (r.pc == TAPE_SAVE_TRAP) tape_save_trap(spectrum, r);
        if (r.pc == TAPE_LOAD_TRAP) tape_load_trap(spectrum, r);
        disk_fetch(spectrum, r.pc);
    }
    void debugger_enter(Z80Regs& r) override { ::debugger_enter(spectrum, r); }
    void screen_write(uint32_t offset, int32_t t) override { beam_screen_write(spectrum, offset, t); }
};
ProgramBus program_bus;

}  // namespace

void install_layer_hooks() {
    z80::install_bus(program_bus);
    z80::fetch_watch_address(TAPE_SAVE_TRAP, true);
    z80::fetch_watch_address(TAPE_LOAD_TRAP, true);
    picture_service = PictureService{
        .set_video_mode = set_video_mode,
        .set_palette = set_palette,
        .restore_text_mode = restore_text_mode,
        .wait_vretrace = wait_vretrace,
        .render_frame = render_frame,
    };
    sound_service = SoundService{
        .init = sound_init,
        .shutdown = sound_shutdown,
        .ay_reset = ay_reset,
        .exact_reset = exact_sound_reset,
        .exact_beeper = exact_sound_beeper,
        .exact_frame_end = exact_sound_frame_end,
    };
    tape_service = TapeService{
        .close = tape_close,
        .position = tape_position,
        .seek = tape_seek,
        .restored = [](Spectrum& m) { tape_deck_restored(m.tape_deck); },
        .ear = tape_ear,
        .level_changed = tape_level_changed,
        .frame_not_drawn = tape_frame_not_drawn,
    };
    frontend_service = FrontendService{
        .keyboard_install = keyboard_install,
        .keyboard_remove = keyboard_remove,
        .check_function_keys = check_function_keys,
        .draw_text = draw_text,
    };
    // The devices on the Spectrum's bus, in the order in which they drive it where their decodes
    // overlap on a read (machine/port_table.h).
    port_register_module(beta_disk_module);  // while TR-DOS is in, it drives 0x1F before the Kempston devices
    port_register_module(ay_module);
    port_register_module(kempston_mouse_module);
    port_register_module(kempston_joystick_module);
    port_register_module(ula_module);
    port_register_module(paging_module);
    set_tape_level_listener(&ear_to_sound);
    set_dialog_service(&ui_dialogs());
}

namespace {
const bool layer_hooks_installed = (install_layer_hooks(), true);
}  // namespace
