// A tape-layer header that reads the global machine: the check must refuse it, since it is not
// listed (LayerCheck.NewGlobalMachineUseIsRefused).
#pragma once

inline int probe_model() { return spectrum.model; }
