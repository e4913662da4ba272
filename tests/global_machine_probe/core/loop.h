// The processor reaches the machine through `processor`, never by its name: the check must refuse
// a core header that names the global (LayerCheck.CoreNamingGlobalMachineIsRefused).
#pragma once

inline int probe_loop_model() { return spectrum.model; }
