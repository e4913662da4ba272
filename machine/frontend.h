// The front end beside the machine: the user's settings, the user interface's state and the
// emulated PC's drawing settings. None of it is the Spectrum's hardware, so a machine state
// neither carries nor changes it.
#pragma once
#include <cstdint>

constexpr int NAME_BUFFER_SIZE = 256;
constexpr int MENU_ITEMS_MAX = 23;

// Drawing parameters of the picture mode and the renderer's switches.
struct ScreenState {
    int vga_stride = 94;
    int first_border_line = 19;
    int last_border_line = 300;
    int picture_origin = 3;
    uint32_t extra_retrace_count = 0;
    uint32_t extra_retrace_period = 0;
    // The REAL SPEED modes (3, 5, 6, 7: paced_by_clock 1) pace each shown frame on the PC's clock
    // at the model's own frame rate instead of on the retraces (frame.cpp), and the renderer draws
    // without waiting for one: the clock's time when pace_tstates was 0, and the model's T-states
    // paced since (under one second's; -1 before the first frame is paced).
    int paced_by_clock = 0;
    int64_t pace_origin_ns = 0;
    int64_t pace_tstates = -1;
    int mono_display = 0;
    int timing_colours = 0;
};

// The settings' codes: each is the position of its entry in its menu, after the title and the
// separator.
enum SoundDevice {
    SOUND_GUS = 2,
    SOUND_OPL = 3,
    SOUND_SPEAKER_AY = 4,
    SOUND_SPEAKER_BEEPER = 5,
    SOUND_NONE = 6,
    SOUND_EXACT = 7,  // the exact AY and beeper on the PC's digital audio output
};
enum LoadingMode { LOAD_FAST = 2, LOAD_SLOW = 3 };

// The joystick interface plugged into the machine (machine/joystick.h): a Kempston interface at
// port 0x1F, or a Sinclair (Interface 2, port 1) or cursor joystick that presses Spectrum keys, or
// none. The codes are the positions of the names that joystick_interface_by_name knows.
enum JoystickInterface { JOYSTICK_KEMPSTON, JOYSTICK_SINCLAIR, JOYSTICK_CURSOR, JOYSTICK_NONE };

// Where the exact sound device's AY channels are heard (sound/exact_sound.h): ABC (A left, B
// centre, C right), ACB (A left, C centre, B right) or all three on both sides.
enum ExactStereo { EXACT_STEREO_ABC = 0, EXACT_STEREO_ACB = 1, EXACT_STEREO_MONO = 2 };

// The colours of the status message.
enum MessageColour { MESSAGE_FAILURE = 10, MESSAGE_PROGRESS = 12 };

// The settings chosen in the menus, the sound hardware found and the name buffers.
struct MachineSettings {
    int sound_device = SOUND_NONE;  // until sound_init has looked for the hardware
    int tape_load_mode = LOAD_FAST;
    int video_mode = 5;
    int gus_base = -1;
    int opl_present = -1;
    // The interfaces plugged into the machine and how it plays: its hardware follows them, but they
    // are the user's, so a reset and a machine state taken back leave them as they are.
    int joystick_interface = JOYSTICK_KEMPSTON;  // a JoystickInterface
    bool kempston_mouse = false;                 // the Kempston mouse interface (--mouse, the main menu)
    // Accelerated loading: while the tape plays in FAST or SLOW mode, a loader's time between its
    // reads of the tape is taken back (tape/edge_loop.cpp), and the window runs faster than real
    // time.
    bool accelerate_loading = true;
    int stereo = EXACT_STEREO_ABC;  // the exact sound device's AY channels, an ExactStereo
    char tape_dir[NAME_BUFFER_SIZE]{};
    char snap_dir[NAME_BUFFER_SIZE]{};
    char tape_file_name[NAME_BUFFER_SIZE]{};
    char snap_file_name[NAME_BUFFER_SIZE]{};
    char tape_save_name[NAME_BUFFER_SIZE]{};
    char snap_save_name[NAME_BUFFER_SIZE]{};
};

// The user interface: the status message, the menu list and the lists' cursors.
struct UiState {
    char message_text[256]{};
    int message_colour = 0;
    int message_frames = 0;
    char menu_items[MENU_ITEMS_MAX + 1][128]{};
    int main_menu_position = 2;
    int snap_list_cursor = 0;
    int snap_list_top = 0;
    int tape_list_cursor = 0;
    int tape_list_top = 0;
};

struct Frontend {
    MachineSettings settings;
    UiState ui;
    ScreenState screen;
};

// The one front end, beside the one machine (`spectrum`).
extern Frontend frontend;
