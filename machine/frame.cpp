// Work of the emulated ULA: per-scanline sampling and the once-per-frame work.
#include "machine/frame.h"

#include <cstring>

#include "machine/beam.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "machine/rewind.h"
#include "pc/clock.h"
#include "pc/io.h"

namespace {
inline bool beeper_on_speaker() {
    return frontend.settings.sound_device == SOUND_GUS || frontend.settings.sound_device == SOUND_OPL ||
           frontend.settings.sound_device == SOUND_SPEAKER_BEEPER;
}
}  // namespace

// The time a shown frame takes. In the REAL SPEED modes it is the model's own frame, its
// frame_tstates at its processor's clock (the 48K's 50.080 frames a second, the 128K's 50.021, the
// Pentagon's at its frame length), counted on the PC's clock from the first frame paced: a frame's
// due time is exact in whole T-states, with no rounding carried from frame to frame. A frame found
// already past its due time by more than a few frames (a dialog, a load, a slow host) starts the
// count again from now. The other modes wait for the retraces: the renderer for one each frame,
// and here for an extra one every frontend.screen.extra_retrace_period frames where the mode asks for it.
void pace_frame(const Spectrum& m) {
    ScreenState& s = frontend.screen;
    if (!s.paced_by_clock) {
        s.pace_tstates = -1;
        frontend.screen.extra_retrace_count += 1;
        if (frontend.screen.extra_retrace_count == frontend.screen.extra_retrace_period) {
            frontend.screen.extra_retrace_count = 0;
            picture_service.wait_vretrace();
            // The renderer's own wait must find the next retrace, not this one: on the PC the
            // colour work before it outlasts the retrace, here no time passes, so let this
            // retrace end first.
            while (pc_inb(0x3DA) & 0x08) {
            }
        }
        return;
    }
    constexpr int64_t SECOND_NS = 1'000'000'000;
    constexpr int64_t LATE_FRAMES = 4;
    const int64_t hz = model_clock_hz(m.model);
    const int64_t now = pc_clock_ns();
    if (s.pace_tstates < 0) {
        s.pace_origin_ns = now;  // this frame began now
        s.pace_tstates = 0;
    }
    s.pace_tstates += m.cpu.frame_tstates;
    if (s.pace_tstates >= hz) {
        s.pace_origin_ns += SECOND_NS;
        s.pace_tstates -= hz;
    }
    const int64_t due = s.pace_origin_ns + (s.pace_tstates * SECOND_NS + hz - 1) / hz;
    if (now - due > LATE_FRAMES * m.cpu.frame_tstates * SECOND_NS / hz) {
        s.pace_origin_ns = now;
        s.pace_tstates = 0;
        return;
    }
    pc_clock_advance_to(due);
}

void scanline_tick(Spectrum& m, int n) {
    const int i = n + m.ula.border_line_offset;
    if (i >= 0 && i <= 310) m.ula.border_colours[i] = m.ula.border_colour;
    const int f = m.ula.first_screen_line;
    if (m.beam.exact) {
        // The cells come in at their own moments, copied when the screen is written or switched
        // and at the frame's end (beam.h); here only a border colour set other than by an OUT
        // (snapshot or tape loading) enters the trace.
        if (m.ula.border_colour != m.beam.border.last_colour)
            beam_border_change(m, m.cpu.tstates, m.ula.border_colour);
    } else if (n > f && n < f + 193) {
        const int y = n - f - 1;
        const uint8_t* bank = ram_bank(m.memory, m.memory.paging_screen ? 7 : 5);
        const int line = (y & 0xC0) + 8 * (y & 7) + ((y >> 3) & 7);
        std::memcpy(m.ula.capture.pixels[y], bank + 32 * line, 32);
        std::memcpy(m.ula.capture.attrs[y], bank + 6144 + 32 * (y / 8), 32);
        m.ula.floating_bus = m.ula.capture.attrs[y][0];
    } else {
        m.ula.floating_bus = 0xFF;
    }
    // The ULA mixes EAR into the sound: a line in which the tape's level changed sounds too, on
    // every other line only, so loading is heard quieter than the beeper.
    // Asked only when the tape has an edge due or one not yet heard; otherwise the answer is no.
    const TapeDeck& deck = m.tape_deck;
    const bool tape_moved = m.cpu.tstates >= deck.due || deck.edges != deck.sound_edges;
    const int ear = tape_moved && tape_service.level_changed(m, m.cpu.tstates) && (n & 1);
    if (beeper_on_speaker()) pc_outb(0x61, m.ula.beeper_toggled || ear ? 0xFF : 0x00);
    m.ula.beeper_toggled = 0;
}

int frame_end(Spectrum& m) {
    beam_end_frame(m);
    if (beeper_on_speaker()) pc_outb(0x61, 0x00);
    if (frontend.settings.sound_device == SOUND_EXACT) sound_service.exact_frame_end(m, m.cpu.frame_tstates);
    update_keyboard_matrix(m);
    port_modules_frame(m);
    // Accelerated loading: while the tape plays, the window draws and paces only some frames (at
    // most 50 a second), so the emulation runs as fast as the host allows.
    if (!tape_service.frame_not_drawn(m)) {
        pace_frame(m);
        rewind_frame_end(m);
        picture_service.render_frame(m);
    }
    // The ULA's frame count goes on whether the frame is drawn or not.
    m.ula.flash_phase = static_cast<uint8_t>((m.ula.flash_phase & 31) + 1);
    return frontend_service.check_function_keys(m);
}
