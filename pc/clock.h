// The emulated PC's clock. Time passes while the program waits (for the vertical retrace, for a key);
// devices that produce output over time (the sound mixer) follow it through listeners.
#pragma once
#include <cstdint>

int64_t pc_clock_ns();
// Time passes up to t (nothing happens if t is not later than now).
void pc_clock_advance_to(int64_t t);
void pc_clock_advance(int64_t ns);

// Called with the interval [from, to) each time the clock moves on.
using ClockListener = void (*)(int64_t from, int64_t to);
void pc_clock_add_listener(ClockListener listener);
void pc_clock_reset();
// On a real-time host, lets the clock catch up with the time that has passed on the host (while the
// program waited for input, say). Does nothing on a host that does not keep real time.
void pc_clock_follow_host();
