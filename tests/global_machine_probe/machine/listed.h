// A machine-layer header that is listed with its reason: the check lets it name the global.
#pragma once

inline int probe_listed_model() { return spectrum.model; }
