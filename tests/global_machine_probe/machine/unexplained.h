// A machine-layer header listed without a reason: the check refuses the line.
#pragma once

inline int probe_unexplained_model() { return spectrum.model; }
