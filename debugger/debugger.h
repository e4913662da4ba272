// Single-step debugger panel.
#pragma once
#include "core/z80.h"

void debugger_enter(Z80Regs& r);
