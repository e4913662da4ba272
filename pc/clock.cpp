// The emulated PC's clock. On a real-time host, time may not run ahead of the host's clock:
// advancing sleeps until the host has caught up, and a host that fell far behind (a long dialog,
// a slow machine) moves the point of reference instead of making the clock race to catch up.
#include "pc/clock.h"

#include "pc/pc.h"

namespace {

constexpr int MAX_LISTENERS = 8;
constexpr int64_t MAX_LAG_NS = 200'000'000;  // behind the host by more than this: drop the lag

int64_t& clock_ns = pc_state.clock.clock_ns;
int64_t& host_origin_ns = pc_state.clock.host_origin_ns;  // host time at which clock_ns was 0
bool& origin_set = pc_state.clock.origin_set;
ClockListener listeners[MAX_LISTENERS];
int listener_count = 0;

}  // namespace

int64_t pc_clock_ns() { return clock_ns; }

void pc_clock_reset() {
    clock_ns = 0;
    origin_set = false;
}

void pc_clock_add_listener(ClockListener listener) {
    for (int i = 0; i < listener_count; ++i)
        if (listeners[i] == listener) return;
    if (listener_count < MAX_LISTENERS) listeners[listener_count++] = listener;
}

void pc_clock_advance_to(int64_t t) {
    if (t <= clock_ns) return;
    const int64_t from = clock_ns;
    clock_ns = t;
    PcHost* host = pc_host();
    if (host && host->realtime()) {
        const int64_t now = host->now_ns();
        if (!origin_set) {
            host_origin_ns = now - from;
            origin_set = true;
        }
        const int64_t due = host_origin_ns + t;
        if (now - due > MAX_LAG_NS)
            host_origin_ns = now - t;
        else if (due > now)
            host->sleep_until_ns(due);
    }
    for (int i = 0; i < listener_count; ++i) listeners[i](from, t);
}

void pc_clock_advance(int64_t ns) {
    if (ns > 0) pc_clock_advance_to(clock_ns + ns);
}

void pc_clock_follow_host() {
    PcHost* host = pc_host();
    if (!host || !host->realtime()) return;
    const int64_t now = host->now_ns();
    if (!origin_set) {
        host_origin_ns = now - clock_ns;
        origin_set = true;
        return;
    }
    pc_clock_advance_to(now - host_origin_ns);
}
