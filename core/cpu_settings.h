// The user's choices that the processor consults. They are not the hardware's, so they live outside
// the machine record: a reset and a machine state taken back leave them as they are.
#pragma once

struct CpuSettings {
    bool dd_breakpoints = false;  // DD 64 and DD 65 stop in the debugger
};

// The one instance, beside the machine.
extern CpuSettings cpu_settings;
