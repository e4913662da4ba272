// How the frame loop runs: whether it goes on, the debugger's single step and where the chain of
// handlers stops. None of it is the hardware's, so it lives outside the machine record: a reset and
// a machine state taken back leave it as it is.
#pragma once
#include <cstdint>

struct RunControl {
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
};

// The one instance, beside the machine.
extern RunControl run_control;
