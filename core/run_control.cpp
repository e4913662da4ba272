// How the frame loop runs (core/run_control.h): the one instance.
#include "core/run_control.h"

// On a cache line of its own: every handler reads chain_limit (the machine benchmark measured 2.7-2.8
// without the alignment, 3.1 with it).
alignas(64) RunControl run_control;
