// Scanline work and frame-end work.
#pragma once
#include <cstdint>

#include "machine/machine_state.h"
#include "machine/services.h"

void scanline_tick(Spectrum& m, int n);
int frame_end(Spectrum& m);
// Waits out the time of a shown frame: at the model's own frame rate in the REAL SPEED modes, on
// the retraces in the others.
void pace_frame(const Spectrum& m);
