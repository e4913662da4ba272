// The ED group's handlers: 16-bit arithmetic with carry, loads through a direct address, I/O through
// C, the block instructions, interrupt control, NEG, RLD and RRD, and one template over the second
// opcode byte that picks among them. Undefined second bytes do nothing and cost nothing. The
// repeating block instructions, large and rarely dispatched, stay out of line (ops_ed.cpp).
#pragma once
#include "core/ops_hl.h"
#include "core/z80_internal.h"

namespace z80 {

namespace ed {

constexpr int REG_NONE = 6;  // register code 6 in IN r,(C) and OUT (C),r: no register

template <int R>
[[gnu::always_inline]] inline void in() {
    const uint32_t v = static_cast<uint32_t>(port_in(regs.bc)) & 0xFF;
    if constexpr (R != REG_NONE) reg8<R, 0>() = static_cast<uint8_t>(v);
    reg_f() = static_cast<uint8_t>((reg_f() & FLAG_C) | szp_flags[v]);
}

template <int R>
[[gnu::always_inline]] inline void out() {
    if constexpr (R == REG_NONE)
        port_out(regs.bc, 0);
    else
        port_out(regs.bc, reg8<R, 0>());
}

template <int P>
[[gnu::always_inline]] inline void adc_hl() {
    const uint32_t hl = regs.hl, ss = pair_sp<P, 0>();
    const uint32_t res = hl + ss + (reg_f() & FLAG_C);
    reg_f() = static_cast<uint8_t>(((res >> 8) & FLAG_S) | ((res & 0xFFFF) == 0 ? FLAG_Z : 0) |
                                   (((hl ^ ss ^ res) >> 8) & FLAG_H) |
                                   ((((hl ^ res) & (ss ^ res)) >> 13) & FLAG_PV) | ((res >> 16) & FLAG_C));
    regs.hl = res & 0xFFFF;
}

template <int P>
[[gnu::always_inline]] inline void sbc_hl() {
    const uint32_t hl = regs.hl, ss = pair_sp<P, 0>();
    const uint32_t res = hl - ss - (reg_f() & FLAG_C);
    reg_f() = static_cast<uint8_t>(
        ((res >> 8) & FLAG_S) | ((res & 0xFFFF) == 0 ? FLAG_Z : 0) | (((hl ^ ss ^ res) >> 8) & FLAG_H) |
        ((((hl ^ ss) & (hl ^ res)) >> 13) & FLAG_PV) | FLAG_N | ((res >> 16) & FLAG_C));
    regs.hl = res & 0xFFFF;
}

template <int P>
[[gnu::always_inline]] inline void ld_mem_rr() {
    const uint32_t nn = fetch16();
    const uint32_t w = pair_sp<P, 0>();
    mem_write(nn, w & 0xFF);
    mem_write((nn + 1) & 0xFFFF, w >> 8);
}

template <int P>
[[gnu::always_inline]] inline void ld_rr_mem() {
    const uint32_t nn = fetch16();
    uint32_t& w = pair_sp<P, 0>();
    lo(w) = static_cast<uint8_t>(mem_read(nn));
    hi(w) = static_cast<uint8_t>(mem_read((nn + 1) & 0xFFFF));
}

[[gnu::always_inline]] inline void neg() {
    const uint32_t a = reg_a();
    const uint32_t res = (0u - a) & 0xFF;
    reg_f() = static_cast<uint8_t>(sz_flags[res] | ((a ^ res) & FLAG_H) | (a == 0x80 ? FLAG_PV : 0) | FLAG_N |
                                   (a != 0 ? FLAG_C : 0));
    reg_a() = static_cast<uint8_t>(res);
}

[[gnu::always_inline]] inline void retn() {
    regs.iff1 = regs.iff2;
    retn_hook();
    regs.pc = pop16();
    tstates += 6;
}

[[gnu::always_inline]] inline void reti() {
    reti_hook();
    regs.pc = pop16();
    tstates += 6;
}

[[gnu::always_inline]] inline void ld_i_a() { regs.i = reg_a(); }

[[gnu::always_inline]] inline void ld_r_a() {
    regs.r = reg_a();
    regs.r_bit7 = reg_a();
}

[[gnu::always_inline]] inline void ld_a_i() {
    reg_a() = static_cast<uint8_t>(regs.i);
    reg_f() = static_cast<uint8_t>((reg_f() & FLAG_C) | sz_flags[reg_a()] | (regs.iff2 ? FLAG_PV : 0));
}

[[gnu::always_inline]] inline void ld_a_r() {
    reg_a() = static_cast<uint8_t>((regs.r & 0x7F) | (regs.r_bit7 & 0x80));
    reg_f() = static_cast<uint8_t>((reg_f() & FLAG_C) | sz_flags[reg_a()] | (regs.iff2 ? FLAG_PV : 0));
}

[[gnu::always_inline]] inline void rrd() {
    const uint32_t m = static_cast<uint32_t>(mem_read(regs.hl));
    const uint32_t a = reg_a();
    bus_idle_at(regs.hl, 4);  // the digits are shifted between the read and the write
    mem_write(regs.hl, ((m >> 4) | (a << 4)) & 0xFF);
    reg_a() = static_cast<uint8_t>((a & 0xF0) | (m & 0x0F));
    reg_f() = static_cast<uint8_t>((reg_f() & FLAG_C) | szp_flags[reg_a()]);
}

[[gnu::always_inline]] inline void rld() {
    const uint32_t m = static_cast<uint32_t>(mem_read(regs.hl));
    const uint32_t a = reg_a();
    bus_idle_at(regs.hl, 4);  // the digits are shifted between the read and the write
    mem_write(regs.hl, ((m << 4) | (a & 0x0F)) & 0xFF);
    reg_a() = static_cast<uint8_t>((a & 0xF0) | (m >> 4));
    reg_f() = static_cast<uint8_t>((reg_f() & FLAG_C) | szp_flags[reg_a()]);
}

// One step of each block instruction; D is +1 for the incrementing forms, -1 for the decrementing.
template <int D>
inline void step_ld() {
    const uint32_t v = static_cast<uint32_t>(mem_read(regs.hl));
    mem_write(regs.de, v);
    bus_idle_at(regs.de, 2);
    regs.de = (regs.de + D) & 0xFFFF;
    regs.hl = (regs.hl + D) & 0xFFFF;
    regs.bc = (regs.bc - 1) & 0xFFFF;
    reg_f() = static_cast<uint8_t>((reg_f() & 0xE9) | (regs.bc ? FLAG_PV : 0));
}

// CP step without its flags: returns the difference and leaves the byte compared in t.
template <int D>
inline uint32_t step_cp(uint32_t& t) {
    t = static_cast<uint32_t>(mem_read(regs.hl));
    bus_idle_at(regs.hl, 5);
    regs.hl = (regs.hl + D) & 0xFFFF;
    regs.bc = (regs.bc - 1) & 0xFFFF;
    return (reg_a() - t) & 0xFF;
}

inline void cp_flags(uint32_t t, uint32_t d) {
    reg_f() = static_cast<uint8_t>((reg_f() & FLAG_C) | sz_flags[d] | ((reg_a() ^ t ^ d) & FLAG_H) |
                                   (regs.bc ? FLAG_PV | FLAG_N : FLAG_N));
}

inline void io_flags() { reg_f() = reg_b() == 0 ? 0x42 : 0x02; }

template <int D>
inline void step_in() {
    bus_idle(1);  // the second opcode fetch takes 5 T-states
    const uint32_t v = static_cast<uint32_t>(port_in(regs.bc));
    mem_write(regs.hl, v);
    regs.hl = (regs.hl + D) & 0xFFFF;
    reg_b() = static_cast<uint8_t>(reg_b() - 1);
    io_flags();
}

template <int D>
inline void step_out() {
    bus_idle(1);  // the second opcode fetch takes 5 T-states
    const uint32_t v = static_cast<uint32_t>(mem_read(regs.hl));
    port_out(regs.bc, v);
    regs.hl = (regs.hl + D) & 0xFFFF;
    reg_b() = static_cast<uint8_t>(reg_b() - 1);
    io_flags();
}

template <int D>
inline void cpx() {
    uint32_t t;
    const uint32_t d = step_cp<D>(t);
    cp_flags(t, d);
}

// The repeating forms (LDIR, CPIR, INIR, OTIR for D +1; LDDR, CPDR, INDR, OTDR for D -1).
template <int D>
void ldxr();
template <int D>
void cpxr();
template <int D>
void inxr();
template <int D>
void otxr();

}  // namespace ed

// What op_ed[op] does.
template <int OP>
struct EdOp {
    static constexpr int y = (OP >> 3) & 7, z = OP & 7, p = (OP >> 4) & 3;
    static constexpr int D = (OP & 8) ? -1 : 1;  // the block instructions' direction

    [[gnu::always_inline]] static void run() {
        if constexpr (OP == 0x63) {
            HlOp<0, 0x22>::run();  // LD (nn),HL
        } else if constexpr (OP == 0x6B) {
            HlOp<0, 0x2A>::run();  // LD HL,(nn)
        } else if constexpr (OP >= 0x40 && OP < 0x80 && z != 7) {
            if constexpr (z == 0)
                ed::in<y>();
            else if constexpr (z == 1)
                ed::out<y>();
            else if constexpr (z == 2 && (OP & 8))
                ed::adc_hl<p>();
            else if constexpr (z == 2)
                ed::sbc_hl<p>();
            else if constexpr (z == 3 && (OP & 8))
                ed::ld_rr_mem<p>();
            else if constexpr (z == 3)
                ed::ld_mem_rr<p>();
            else if constexpr (z == 4)
                ed::neg();
            else if constexpr (z == 5 && (OP & 8))
                ed::reti();
            else if constexpr (z == 5)
                ed::retn();
            else
                regs.im = (y & 3) < 2 ? 0 : (y & 3) - 1;
        } else if constexpr (OP == 0x47) {
            ed::ld_i_a();
        } else if constexpr (OP == 0x4F) {
            ed::ld_r_a();
        } else if constexpr (OP == 0x57) {
            ed::ld_a_i();
        } else if constexpr (OP == 0x5F) {
            ed::ld_a_r();
        } else if constexpr (OP == 0x67) {
            ed::rrd();
        } else if constexpr (OP == 0x6F) {
            ed::rld();
        } else if constexpr (OP == 0xA0 || OP == 0xA8) {
            ed::step_ld<D>();
        } else if constexpr (OP == 0xA1 || OP == 0xA9) {
            ed::cpx<D>();
        } else if constexpr (OP == 0xA2 || OP == 0xAA) {
            ed::step_in<D>();
        } else if constexpr (OP == 0xA3 || OP == 0xAB) {
            ed::step_out<D>();
        } else if constexpr (OP == 0xB0 || OP == 0xB8) {
            ed::ldxr<D>();
        } else if constexpr (OP == 0xB1 || OP == 0xB9) {
            ed::cpxr<D>();
        } else if constexpr (OP == 0xB2 || OP == 0xBA) {
            ed::inxr<D>();
        } else if constexpr (OP == 0xB3 || OP == 0xBB) {
            ed::otxr<D>();
        } else if constexpr (OP == 0xFE) {
            ed_trap_hook(regs);
        }
    }
};

}  // namespace z80
