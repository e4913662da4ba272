// The CB group's handlers as one template over the second opcode byte.
#pragma once
#include "core/z80_internal.h"

namespace z80 {

template <int OP>
struct CbOp {
    static constexpr int group = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;

    // Group 1 never comes here, as run sends it to bit8, which writes nothing back.
    [[gnu::always_inline]] static uint8_t apply(Core& c, uint8_t v) {
        if constexpr (group == 0) return c.rot8<y>(v);
        if constexpr (group == 2) return static_cast<uint8_t>(v & ~(1u << y));
        if constexpr (group == 3) return static_cast<uint8_t>(v | (1u << y));
        return v;
    }

    [[gnu::always_inline]] static void run(Core& c) {
        if constexpr (z == 6) {
            const uint32_t a = c.hl;
            const uint8_t v = static_cast<uint8_t>(c.mem_read(a));
            c.bus_idle_at(a, 1);  // the read takes 4 T-states
            if constexpr (group == 1)
                c.bit8<y>(v, c.regs().memptr >> 8);  // bits 5 and 3 from the latch
            else
                c.mem_write(a, apply(c, v));
        } else {
            auto&& r = c.reg8<z, 0>();
            if constexpr (group == 1)
                c.bit8<y>(r, r);
            else
                r = apply(c, r);
        }
    }
};

}  // namespace z80
