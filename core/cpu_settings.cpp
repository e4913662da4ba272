// The processor's settings, the user's choices that it consults.
#include "core/cpu_settings.h"

CpuSettings cpu_settings;
