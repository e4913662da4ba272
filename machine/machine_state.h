// The Spectrum side as one value: a record per part of the hardware, all owned by one machine
// record; a machine state is a copy of it, and taking one back assigns it. The user's settings, the
// user interface and the PC's drawing settings are the front end's (machine/frontend.h). Code below
// the programs takes the machine (`Spectrum& m`) or the part it needs as a parameter; the programs
// pass the one machine, `spectrum`, down.
#pragma once
#include <cstdint>

#include "core/memory_tables.h"
#include "core/processor_side.h"
#include "machine/autotype.h"
#include "machine/ay_state.h"
#include "machine/beta_state.h"
#include "machine/exact_sound_state.h"
#include "machine/frontend.h"
#include "machine/joystick.h"
#include "machine/kempston_mouse.h"
#include "machine/tape_deck_state.h"

// The capture buffers: 192 rows of pixel bytes, then 192 rows of attribute bytes, contiguous.
struct CaptureBuffers {
    uint8_t pixels[192][32];
    uint8_t attrs[192][32];
};

// The ULA side: keyboard rows, border, beeper, floating bus, the per-line captures and where the
// model's picture starts.
struct UlaState {
    // No key is down until the first frame end has read the keyboard (0xBF: KEY_ROW_IDLE).
    uint8_t keyboard_rows[8] = {0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF};
    uint32_t border_colour = 0;  // colour 0-7 in all four bytes
    int beeper_toggled = 0;
    uint8_t floating_bus = 0;
    // The FLASH phase: the ULA counts every frame, 1 to 32, and a FLASH cell swaps its ink and
    // paper while bit 4 of the count is set (16 frames of 32).
    uint8_t flash_phase = 0;
    uint32_t border_colours[312]{};
    CaptureBuffers capture{};
    int first_screen_line = 0;
    int border_line_offset = 0;
};

// Where tape loading stands in the open tape (the file itself is not part of the record; its
// read position is, so that a state taken back puts the tape back too).
struct TapeState {
    int edge_count = 0;
    int bit_mask = 0x80;
    int block_bytes_left = 1;
    int current_byte = 0;
    long file_position = -1;
};

// The peripherals' records are declared with their code (the beam timing, the joystick, typing,
// the tape deck and the exact sound device); only their state lives here, their functions stay in
// their layers. The processor's side (cpu, memory, beam: core/processor_side.h) comes first.
struct Spectrum : ProcessorSide {
    UlaState ula;
    AyState ay;
    TapeState tape;
    Joystick joystick;
    KempstonMouse mouse;
    AutoType autotype;
    TapeDeck tape_deck;
    ExactSound exact_sound;
    BetaInterface beta;
    int model = 0;  // a MachineModel (machine/models.h)
};

// The one machine, at a fixed address.
extern Spectrum spectrum;

// A machine state: a copy of the machine record, taken with save_state (the border traces' and the
// sound's event list's entries beyond their counts are not copied: they keep what the state held
// before). load_state assigns it to the machine, with the ROM slots and contention table of its
// model; the user's choices, being outside the record (the front end, machine/frontend.h, and
// the processor's settings, core/cpu_settings.h), stay as they are. Both run the port modules'
// state_out and state_in.
using MachineState = Spectrum;

void save_state(const Spectrum& m, MachineState& to);
void load_state(Spectrum& m, const MachineState& from);

// Counts the times another machine took the running one's place: each reset (every snapshot load
// starts with one) and each state taken back adds one. What was written into the old machine's
// RAM from outside (a trainer's pokes) is not the new one's to undo.
extern uint32_t machine_replacements;
