// The processor's state between two instructions: the register block, the frame clock and the
// control flags.
#pragma once
#include <cstdint>

#include "core/z80_regs.h"

// The processor: register block, frame clock, control flags.
struct CpuState {
    Z80Regs regs{};
    int32_t tstates = 0;
    int32_t frame_tstates = 0;
    int32_t line_tstates = 0;
    int32_t first_line_phase = 0;
    int emulator_running = 0;
    int single_step = 0;
    // The last T-state at which the frame loop starts another instruction without doing anything
    // in between: a repeating block instruction runs its next rounds in place up to it. INT32_MIN
    // outside the loop (the interrupt's hold, a lone step), where each round is one dispatch.
    int32_t run_limit = INT32_MIN;
    // Where the chain of handlers stops: after the first instruction that ends past it. The frame
    // loop sets it to run_limit; a lone step (instruction_step) to INT32_MIN, so that the chain
    // returns after the one instruction while the rounds in place still go up to run_limit.
    int32_t chain_limit = INT32_MIN;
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
