// The processor's state between two instructions: the register block, the frame clock and the
// interrupt's and fetches' flags. How the frame loop runs is apart (core/run_control.h).
#pragma once
#include <cstdint>

#include "core/z80_regs.h"

// The processor: register block, frame clock, flags.
struct CpuState {
    Z80Regs regs{};
    int32_t tstates = 0;
    int32_t frame_tstates = 0;
    int32_t line_tstates = 0;
    int32_t first_line_phase = 0;
    // The frame clock at the end of the last EI: an interrupt is not taken straight after an EI, and
    // an EI that ends on the frame clock ended the last instruction.
    int32_t ei_end = INT32_MIN;
    // Whether the ULA contends the address IR puts on the bus (by I and the paging): taken afresh
    // where the frame loop's chain starts and whenever an instruction changes I or the paging.
    bool ir_contended = false;
    // regs.r plus this counts the opcode fetches of instructions (fetch_count): LD R,A adds what
    // it takes from R, the interrupt's acknowledge takes back the one it adds.
    uint32_t fetch_offset = 0;
};
