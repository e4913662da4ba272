// The services as the machine finds them before the layers above install theirs.
#include "machine/services.h"

namespace {
void nothing() {}
void no_mode(int) {}
void no_render(Spectrum&) {}
void no_ay_reset(Spectrum&) {}
int frame_interrupt(Spectrum&) { return 255; }
long no_tape_position() { return -1; }
void no_tape_seek(long) {}
void no_text(int, int, const char*, int, int) {}
void no_tape_restored(Spectrum&) {}
int no_tape_level(Spectrum&, int32_t) { return 0; }
int drawn(const Spectrum&) { return 0; }
void no_exact_reset(Spectrum&, int32_t, int) {}
void no_exact_beeper(Spectrum&, int32_t, int) {}
void no_exact_frame_end(Spectrum&, int32_t) {}
}  // namespace

PictureService picture_service = {no_mode, nothing, nothing, nothing, no_render};
SoundService sound_service = {nothing,        nothing,         no_ay_reset,
                              no_exact_reset, no_exact_beeper, no_exact_frame_end};
TapeService tape_service = {nothing,       no_tape_position, no_tape_seek, no_tape_restored,
                            no_tape_level, no_tape_level,    drawn};
FrontendService frontend_service = {nothing, nothing, frame_interrupt, no_text};
