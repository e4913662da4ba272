// The Kempston mouse on the bus.
#include "machine/kempston_mouse.h"

#include "machine/machine_state.h"
#include "pc/mouse.h"

namespace {

bool attached(const Spectrum&) { return frontend.settings.kempston_mouse; }
uint8_t read_x(Spectrum& m, uint16_t) { return m.mouse.x; }
uint8_t read_y(Spectrum& m, uint16_t) { return m.mouse.y; }
uint8_t read_buttons(Spectrum& m, uint16_t) { return m.mouse.buttons; }

// The interface decodes A5 low with A8-A10: 011 the x counter, 111 the y counter, and A8-A9 10
// the buttons.
constexpr PortEntry mouse_entries[] = {
    {.mask = 0x0720, .value = 0x0300, .read = read_x, .active = attached},
    {.mask = 0x0720, .value = 0x0700, .read = read_y, .active = attached},
    {.mask = 0x0320, .value = 0x0200, .read = read_buttons, .active = attached},
};

// The PC's mouse moves the counters (its down is the interface's up); the PC is told whether the
// machine has a mouse, so that a window takes the host's pointer only then.
void follow_pc_mouse(Spectrum& m) {
    const bool plugged_in = frontend.settings.kempston_mouse;
    mouse_driver_want(plugged_in);
    int dx = 0, dy = 0;
    mouse_driver_motion(dx, dy);
    if (!plugged_in) return;
    m.mouse.x = static_cast<uint8_t>(m.mouse.x + dx);
    m.mouse.y = static_cast<uint8_t>(m.mouse.y - dy);
    const uint8_t held = mouse_driver_buttons();
    uint8_t b = 0xFF;
    if (held & PC_MOUSE_RIGHT) b &= static_cast<uint8_t>(~KEMPSTON_MOUSE_RIGHT);
    if (held & PC_MOUSE_LEFT) b &= static_cast<uint8_t>(~KEMPSTON_MOUSE_LEFT);
    m.mouse.buttons = b;
}

}  // namespace

const PortModule kempston_mouse_module = {
    .name = "Kempston mouse", .entries = mouse_entries, .entry_count = 3, .frame = follow_pc_mouse};
