// Draws the Spectrum picture and border into video memory once per frame.
#pragma once
#include <cstdint>

#include "machine/machine_state.h"

// The frame the scanline work captured in the machine (`m.ula.capture`, the border's colours and
// timed changes), drawn; then the AY's translation for the frame.
void render_frame(Spectrum& m);
