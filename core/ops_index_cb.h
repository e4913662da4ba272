// The DD CB and FD CB groups' handlers as one template over the fourth opcode byte: rotates,
// shifts, BIT, RES and SET on (IX+d) or (IY+d). BIT tests the byte whatever the register code; the
// other forms write their result back to the byte and, with a register code other than 6, to that
// register as well (H and L themselves, not the index halves).
#pragma once
#include "core/z80_internal.h"

namespace z80 {

template <int X>
struct IndexCb {
    template <int OP>
    struct Op {
        static constexpr int group = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;

        [[gnu::always_inline]] static void run(Core& c) {
            const uint32_t a = c.operand_address<X, 2>();
            const uint32_t v = static_cast<uint32_t>(c.mem_read(a));
            if constexpr (group == 1) {
                c.bit8<y>(v, a >> 8);  // bits 5 and 3 from the address
                c.bus_idle_at(a, 1);
            } else {
                uint8_t w;
                if constexpr (group == 0)
                    w = c.rot8<y>(v);
                else if constexpr (group == 2)
                    w = static_cast<uint8_t>(v & ~(1u << y));
                else
                    w = static_cast<uint8_t>(v | (1u << y));
                c.bus_idle_at(a, 1);  // the read takes 4 T-states
                c.mem_write(a, w);
                if constexpr (z != 6) c.reg8<z, 0>() = w;
            }
        }
    };
};

}  // namespace z80
