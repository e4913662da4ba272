// The DD CB and FD CB groups' handlers as one template over the fourth opcode byte: rotates,
// shifts, BIT, RES and SET on (IX+d) or (IY+d). Only the forms with register code 6 act, except BIT,
// which tests the byte for every register code; the rest step over the displacement and do nothing
// else.
#pragma once
#include "core/z80_internal.h"

namespace z80 {

template <int X>
struct IndexCb {
    template <int OP>
    struct Op {
        static constexpr int group = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;

        [[gnu::always_inline]] static void run(Core& c) {
            if constexpr (group == 1) {
                const uint32_t a = c.operand_address<X, 2>();
                c.bit8<y>(static_cast<uint32_t>(c.mem_read(a)));
                c.bus_idle_at(a, 1);
            } else if constexpr (z == 6) {
                const uint32_t a = c.operand_address<X, 2>();
                const uint32_t v = static_cast<uint32_t>(c.mem_read(a));
                uint8_t w;
                if constexpr (group == 0)
                    w = c.rot8<y>(v);
                else if constexpr (group == 2)
                    w = static_cast<uint8_t>(v & ~(1u << y));
                else
                    w = static_cast<uint8_t>(v | (1u << y));
                c.bus_idle_at(a, 1);  // the read takes 4 T-states
                c.mem_write(a, w);
            } else {
                c.skip_pc(1);
            }
        }
    };
};

}  // namespace z80
