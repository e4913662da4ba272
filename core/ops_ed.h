// The ED group's handlers: 16-bit arithmetic with carry, loads through a direct address, I/O through
// C, the block instructions, interrupt control, NEG, RLD and RRD, and one template over the second
// opcode byte that picks among them. Undefined second bytes do nothing, in the time of two NOPs. The
// repeating block instructions, large and rarely dispatched, stay out of line (ops_ed.cpp).
#pragma once
#include "core/ops_hl.h"
#include "core/z80_internal.h"

namespace z80 {

namespace ed {

constexpr int REG_NONE = 6;  // register code 6 in IN r,(C) and OUT (C),r: no register

template <int R>
[[gnu::always_inline]] inline void in(Core& c) {
    const uint32_t v = static_cast<uint32_t>(c.port_in(c.regs.bc)) & 0xFF;
    if constexpr (R != REG_NONE) c.reg8<R, 0>() = static_cast<uint8_t>(v);
    c.reg_f() = static_cast<uint8_t>((c.reg_f() & FLAG_C) | szp_flags[v]);
}

template <int R>
[[gnu::always_inline]] inline void out(Core& c) {
    if constexpr (R == REG_NONE)
        c.port_out(c.regs.bc, 0);
    else
        c.port_out(c.regs.bc, c.reg8<R, 0>());
}

template <int P>
[[gnu::always_inline]] inline void adc_hl(Core& c) {
    const uint32_t hl = c.hl, ss = c.pair_sp<P, 0>();
    const uint32_t res = hl + ss + (c.reg_f() & FLAG_C);
    c.reg_f() = static_cast<uint8_t>(((res >> 8) & FLAG_S) | ((res & 0xFFFF) == 0 ? FLAG_Z : 0) |
                                     (((hl ^ ss ^ res) >> 8) & FLAG_H) |
                                     ((((hl ^ res) & (ss ^ res)) >> 13) & FLAG_PV) | ((res >> 16) & FLAG_C));
    c.hl = res & 0xFFFF;
}

template <int P>
[[gnu::always_inline]] inline void sbc_hl(Core& c) {
    const uint32_t hl = c.hl, ss = c.pair_sp<P, 0>();
    const uint32_t res = hl - ss - (c.reg_f() & FLAG_C);
    c.reg_f() = static_cast<uint8_t>(
        ((res >> 8) & FLAG_S) | ((res & 0xFFFF) == 0 ? FLAG_Z : 0) | (((hl ^ ss ^ res) >> 8) & FLAG_H) |
        ((((hl ^ ss) & (hl ^ res)) >> 13) & FLAG_PV) | FLAG_N | ((res >> 16) & FLAG_C));
    c.hl = res & 0xFFFF;
}

template <int P>
[[gnu::always_inline]] inline void ld_mem_rr(Core& c) {
    const uint32_t nn = c.fetch16();
    const uint32_t w = c.pair_sp<P, 0>();
    c.mem_write(nn, w & 0xFF);
    c.mem_write((nn + 1) & 0xFFFF, w >> 8);
}

template <int P>
[[gnu::always_inline]] inline void ld_rr_mem(Core& c) {
    const uint32_t nn = c.fetch16();
    uint32_t& w = c.pair_sp<P, 0>();
    lo(w) = static_cast<uint8_t>(c.mem_read(nn));
    hi(w) = static_cast<uint8_t>(c.mem_read((nn + 1) & 0xFFFF));
}

[[gnu::always_inline]] inline void neg(Core& c) {
    const uint32_t a = c.reg_a();
    const uint32_t res = (0u - a) & 0xFF;
    c.reg_f() = static_cast<uint8_t>(sz_flags[res] | ((a ^ res) & FLAG_H) | (a == 0x80 ? FLAG_PV : 0) |
                                     FLAG_N | (a != 0 ? FLAG_C : 0));
    c.reg_a() = static_cast<uint8_t>(res);
}

[[gnu::always_inline]] inline void retn(Core& c) {
    c.regs.iff1 = c.regs.iff2;
    retn_hook();
    c.pc = c.pop16();
    c.tstates += 6;
}

[[gnu::always_inline]] inline void reti(Core& c) {
    reti_hook();
    c.pc = c.pop16();
    c.tstates += 6;
}

[[gnu::always_inline]] inline void ld_i_a(Core& c) { c.regs.i = c.reg_a(); }

[[gnu::always_inline]] inline void ld_r_a(Core& c) {
    c.r = c.reg_a();
    c.regs.r_bit7 = c.reg_a();
}

[[gnu::always_inline]] inline void ld_a_i(Core& c) {
    c.reg_a() = static_cast<uint8_t>(c.regs.i);
    c.reg_f() =
        static_cast<uint8_t>((c.reg_f() & FLAG_C) | sz_flags[c.reg_a()] | (c.regs.iff2 ? FLAG_PV : 0));
}

[[gnu::always_inline]] inline void ld_a_r(Core& c) {
    c.reg_a() = static_cast<uint8_t>((c.r & 0x7F) | (c.regs.r_bit7 & 0x80));
    c.reg_f() =
        static_cast<uint8_t>((c.reg_f() & FLAG_C) | sz_flags[c.reg_a()] | (c.regs.iff2 ? FLAG_PV : 0));
}

[[gnu::always_inline]] inline void rrd(Core& c) {
    const uint32_t m = static_cast<uint32_t>(c.mem_read(c.hl));
    const uint32_t a = c.reg_a();
    c.bus_idle_at(c.hl, 4);  // the digits are shifted between the read and the write
    c.mem_write(c.hl, ((m >> 4) | (a << 4)) & 0xFF);
    c.reg_a() = static_cast<uint8_t>((a & 0xF0) | (m & 0x0F));
    c.reg_f() = static_cast<uint8_t>((c.reg_f() & FLAG_C) | szp_flags[c.reg_a()]);
}

[[gnu::always_inline]] inline void rld(Core& c) {
    const uint32_t m = static_cast<uint32_t>(c.mem_read(c.hl));
    const uint32_t a = c.reg_a();
    c.bus_idle_at(c.hl, 4);  // the digits are shifted between the read and the write
    c.mem_write(c.hl, ((m << 4) | (a & 0x0F)) & 0xFF);
    c.reg_a() = static_cast<uint8_t>((a & 0xF0) | (m >> 4));
    c.reg_f() = static_cast<uint8_t>((c.reg_f() & FLAG_C) | szp_flags[c.reg_a()]);
}

// One step of each block instruction; D is +1 for the incrementing forms, -1 for the decrementing.
template <int D>
[[gnu::always_inline]] inline void step_ld(Core& c) {
    const uint32_t v = static_cast<uint32_t>(c.mem_read(c.hl));
    c.mem_write(c.regs.de, v);
    c.bus_idle_at(c.regs.de, 2);
    c.regs.de = (c.regs.de + D) & 0xFFFF;
    c.hl = (c.hl + D) & 0xFFFF;
    c.regs.bc = (c.regs.bc - 1) & 0xFFFF;
    c.reg_f() = static_cast<uint8_t>((c.reg_f() & 0xE9) | (c.regs.bc ? FLAG_PV : 0));
}

// CP step without its flags: returns the difference and leaves the byte compared in t.
template <int D>
[[gnu::always_inline]] inline uint32_t step_cp(Core& c, uint32_t& t) {
    t = static_cast<uint32_t>(c.mem_read(c.hl));
    c.bus_idle_at(c.hl, 5);
    c.hl = (c.hl + D) & 0xFFFF;
    c.regs.bc = (c.regs.bc - 1) & 0xFFFF;
    return (c.reg_a() - t) & 0xFF;
}

[[gnu::always_inline]] inline void cp_flags(Core& c, uint32_t t, uint32_t d) {
    c.reg_f() = static_cast<uint8_t>((c.reg_f() & FLAG_C) | sz_flags[d] | ((c.reg_a() ^ t ^ d) & FLAG_H) |
                                     (c.regs.bc ? FLAG_PV | FLAG_N : FLAG_N));
}

[[gnu::always_inline]] inline void io_flags(Core& c) { c.reg_f() = c.reg_b() == 0 ? 0x42 : 0x02; }

template <int D>
[[gnu::always_inline]] inline void step_in(Core& c) {
    c.ir_idle<1>();  // the second opcode fetch takes 5 T-states
    const uint32_t v = static_cast<uint32_t>(c.port_in(c.regs.bc));
    c.mem_write(c.hl, v);
    c.hl = (c.hl + D) & 0xFFFF;
    c.reg_b() = static_cast<uint8_t>(c.reg_b() - 1);
    io_flags(c);
}

template <int D>
[[gnu::always_inline]] inline void step_out(Core& c) {
    c.ir_idle<1>();  // the second opcode fetch takes 5 T-states
    const uint32_t v = static_cast<uint32_t>(c.mem_read(c.hl));
    c.port_out(c.regs.bc, v);
    c.hl = (c.hl + D) & 0xFFFF;
    c.reg_b() = static_cast<uint8_t>(c.reg_b() - 1);
    io_flags(c);
}

template <int D>
[[gnu::always_inline]] inline void cpx(Core& c) {
    uint32_t t;
    const uint32_t d = step_cp<D>(c, t);
    cp_flags(c, t, d);
}

// The repeating forms (LDIR, CPIR, INIR, OTIR for D +1; LDDR, CPDR, INDR, OTDR for D -1), out of
// line. They run on a copy of the caller's state, so that the caller's own is never reached through
// a pointer and stays in registers.
template <int D>
void ldxr(Core& c);
template <int D>
void cpxr(Core& c);
template <int D>
void inxr(Core& c);
template <int D>
void otxr(Core& c);

}  // namespace ed

// Runs an out-of-line handler on a copy of the state and takes its result back.
template <void (*F)(Core&)>
[[gnu::always_inline]] inline void out_of_line(Core& c) {
    Core copy = c;
    F(copy);
    c = copy;
}

// N T-states with IR on the bus after the opcode fetches, then the handler.
template <void (*F)(Core&), int N>
[[gnu::always_inline]] inline void ir_then(Core& c) {
    c.ir_idle<N>();
    F(c);
}

// What op_ed[op] does.
template <int OP>
struct EdOp {
    static constexpr int y = (OP >> 3) & 7, z = OP & 7, p = (OP >> 4) & 3;
    static constexpr int D = (OP & 8) ? -1 : 1;  // the block instructions' direction

    [[gnu::always_inline]] static void run(Core& c) {
        if constexpr (OP == 0x63) {
            HlOp<0, 0x22>::run(c);  // LD (nn),HL
        } else if constexpr (OP == 0x6B) {
            HlOp<0, 0x2A>::run(c);  // LD HL,(nn)
        } else if constexpr (OP >= 0x40 && OP < 0x80 && z != 7) {
            if constexpr (z == 0)
                ed::in<y>(c);
            else if constexpr (z == 1)
                ed::out<y>(c);
            else if constexpr (z == 2)
                ir_then<(OP & 8) ? ed::adc_hl<p> : ed::sbc_hl<p>, 7>(c);  // the arithmetic's 7 T-states
            else if constexpr (z == 3 && (OP & 8))
                ed::ld_rr_mem<p>(c);
            else if constexpr (z == 3)
                ed::ld_mem_rr<p>(c);
            else if constexpr (z == 4)
                ed::neg(c);
            else if constexpr (z == 5 && (OP & 8))
                ed::reti(c);
            else if constexpr (z == 5)
                ed::retn(c);
            else
                c.regs.im = (y & 3) < 2 ? 0 : (y & 3) - 1;
        } else if constexpr (OP == 0x47 || OP == 0x4F || OP == 0x57 || OP == 0x5F) {
            // The second opcode fetch takes 5 T-states, before the register moves.
            c.ir_idle<1>();
            if constexpr (OP == 0x47) ed::ld_i_a(c);
            if constexpr (OP == 0x4F) ed::ld_r_a(c);
            if constexpr (OP == 0x57) ed::ld_a_i(c);
            if constexpr (OP == 0x5F) ed::ld_a_r(c);
        } else if constexpr (OP == 0x67) {
            ed::rrd(c);
        } else if constexpr (OP == 0x6F) {
            ed::rld(c);
        } else if constexpr (OP == 0xA0 || OP == 0xA8) {
            ed::step_ld<D>(c);
        } else if constexpr (OP == 0xA1 || OP == 0xA9) {
            ed::cpx<D>(c);
        } else if constexpr (OP == 0xA2 || OP == 0xAA) {
            ed::step_in<D>(c);
        } else if constexpr (OP == 0xA3 || OP == 0xAB) {
            ed::step_out<D>(c);
        } else if constexpr (OP == 0xB0 || OP == 0xB8) {
            out_of_line<ed::ldxr<D>>(c);
        } else if constexpr (OP == 0xB1 || OP == 0xB9) {
            out_of_line<ed::cpxr<D>>(c);
        } else if constexpr (OP == 0xB2 || OP == 0xBA) {
            out_of_line<ed::inxr<D>>(c);
        } else if constexpr (OP == 0xB3 || OP == 0xBB) {
            out_of_line<ed::otxr<D>>(c);
        } else if constexpr (OP == 0xFE) {
            c.store();
            ed_trap_hook(::regs);
            c.load();
        }
    }
};

}  // namespace z80
