// The programs put the layers together and pass the machine down: app/ may name it.
#pragma once

inline int probe_program_model() { return spectrum.model; }
