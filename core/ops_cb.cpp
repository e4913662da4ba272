// The CB table: rotates, shifts, BIT, RES and SET on a register or on (HL).
#include "core/z80_internal.h"

OpHandler op_cb[256];
int32_t cycles_cb[256];

namespace z80 {

namespace {

template <int OP>
struct CbOp {
    static constexpr int group = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;

    static uint8_t apply(uint8_t v) {
        if constexpr (group == 0) return rot8<y>(v);
        if constexpr (group == 2) return static_cast<uint8_t>(v & ~(1u << y));
        if constexpr (group == 3) return static_cast<uint8_t>(v | (1u << y));
        return v;
    }

    static void run() {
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

struct CbTables {
    CbTables() { init_cb_tables(); }
};
const CbTables cb_tables;

}  // namespace

void init_cb_tables() {
    fill_table<CbOp>(op_cb, std::make_index_sequence<256>());
    for (int op = 0; op < 256; ++op) {
        if ((op & 7) != 6)
            cycles_cb[op] = 8;
        else
            cycles_cb[op] = (op >> 6) == 1 ? 12 : 15;
    }
}

}  // namespace z80

void prefix_cb() {
    regs.r += 1;
    const int op = mem_fetch(regs.pc);
    regs.pc = (regs.pc + 1) & 0xFFFF;
    tstates += cycles_cb[op];
    op_cb[op]();
}
