// The CB group's handlers as one template over the second opcode byte.
#pragma once
#include "core/z80_internal.h"

namespace z80 {

template <int OP>
struct CbOp {
    static constexpr int group = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;

    static uint8_t apply(uint8_t v) {
        if constexpr (group == 0) return rot8<y>(v);
        if constexpr (group == 2) return static_cast<uint8_t>(v & ~(1u << y));
        if constexpr (group == 3) return static_cast<uint8_t>(v | (1u << y));
        return v;
    }

    [[gnu::always_inline]] static void run() {
        if constexpr (z == 6) {
            const uint32_t a = regs.hl;
            const uint8_t v = static_cast<uint8_t>(mem_read(a));
            bus_idle_at(a, 1);  // the read takes 4 T-states
            if constexpr (group == 1)
                bit8<y>(v);
            else
                mem_write(a, apply(v));
        } else {
            uint8_t& r = reg8<z, 0>();
            if constexpr (group == 1)
                bit8<y>(r);
            else
                r = apply(r);
        }
    }
};

}  // namespace z80
