// What the machine asks of the layers above it, as four narrow services, each installed by the
// layer that provides it (app/layers.cpp puts them together; the dialogs are a service of their
// own, machine/dialog_service.h). Until a service is installed its calls do nothing: no picture,
// no sound, no tape, and the function keys only ask for the frame interrupt.
#pragma once
#include <cstdint>

struct Spectrum;

// The picture: the PC's video mode and palette, its retrace, and the frame the machine captured drawn.
struct PictureService {
    void (*set_video_mode)(int mode);
    void (*set_palette)();
    void (*restore_text_mode)();
    void (*wait_vretrace)();
    void (*render_frame)(Spectrum& m);
};

// The sound device: found and let go, the AY's translation reset, and the exact device's reset,
// beeper writes and frame end (sound/exact_sound.h).
struct SoundService {
    void (*init)();
    void (*shutdown)();
    void (*ay_reset)(Spectrum& m);
    void (*exact_reset)(Spectrum& m, int32_t cpu_hz, int ay_audible);
    void (*exact_beeper)(Spectrum& m, int32_t tstate, int level);
    void (*exact_frame_end)(Spectrum& m, int32_t frame_tstates);
};

struct Spectrum;

// The tape: its file (closed, its read position, sought back to one, a machine state taken back
// into the machine) and the machine's deck (tape/tape_deck.h): the EAR level for a port read,
// whether the level changed for the scanline sound, and whether accelerated loading leaves this
// frame undrawn.
struct TapeService {
    void (*close)();
    long (*position)();  // the open tape's read position, -1 without one
    void (*seek)(long position);
    void (*restored)(Spectrum& m);
    int (*ear)(Spectrum& m, int32_t tstate);
    int (*level_changed)(Spectrum& m, int32_t tstate);
    int (*frame_not_drawn)(const Spectrum& m);
};

// The user's side: the keyboard handler, the function keys at a frame's end (what they return
// goes to the frame loop: 255 the frame interrupt, -1 stop the loop), and text over the picture.
struct FrontendService {
    void (*keyboard_install)();
    void (*keyboard_remove)();
    int (*check_function_keys)(Spectrum& m);
    void (*draw_text)(int x, int y, const char* text, int ink, int paper);
};

// The installed services (each starts as the one that does nothing).
extern PictureService picture_service;
extern SoundService sound_service;
extern TapeService tape_service;
extern FrontendService frontend_service;
