// The processor's frame loop runs on the fixed instance: core/ may name it.
#pragma once

inline int probe_loop_model() { return spectrum.model; }
