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
    const uint32_t bc = c.regs().bc;
    const uint32_t v = static_cast<uint32_t>(c.port_in(bc)) & 0xFF;
    if constexpr (R != REG_NONE) c.reg8<R, 0>() = static_cast<uint8_t>(v);
    c.set_flags((c.reg_f() & FLAG_C) | sz53p(v));
    c.regs().memptr = (bc + 1) & 0xFFFF;
}

template <int R>
[[gnu::always_inline]] inline void out(Core& c) {
    const uint32_t bc = c.regs().bc;
    if constexpr (R == REG_NONE)
        c.port_out(bc, 0);
    else
        c.port_out(bc, c.reg8<R, 0>());
    c.regs().memptr = (bc + 1) & 0xFFFF;
}

template <int P>
[[gnu::always_inline]] inline void adc_hl(Core& c) {
    const uint32_t hl = c.hl, ss = c.pair_sp<P, 0>();
    const uint32_t res = hl + ss + (c.reg_f() & FLAG_C);
    c.set_flags(((res >> 8) & (FLAG_S | FLAGS_53)) | ((res & 0xFFFF) == 0 ? FLAG_Z : 0) |
                (((hl ^ ss ^ res) >> 8) & FLAG_H) | ((((hl ^ res) & (ss ^ res)) >> 13) & FLAG_PV) |
                ((res >> 16) & FLAG_C));
    c.regs().memptr = (hl + 1) & 0xFFFF;
    c.hl = res & 0xFFFF;
}

template <int P>
[[gnu::always_inline]] inline void sbc_hl(Core& c) {
    const uint32_t hl = c.hl, ss = c.pair_sp<P, 0>();
    const uint32_t res = hl - ss - (c.reg_f() & FLAG_C);
    c.set_flags(((res >> 8) & (FLAG_S | FLAGS_53)) | ((res & 0xFFFF) == 0 ? FLAG_Z : 0) |
                (((hl ^ ss ^ res) >> 8) & FLAG_H) | ((((hl ^ ss) & (hl ^ res)) >> 13) & FLAG_PV) | FLAG_N |
                ((res >> 16) & FLAG_C));
    c.regs().memptr = (hl + 1) & 0xFFFF;
    c.hl = res & 0xFFFF;
}

template <int P>
[[gnu::always_inline]] inline void ld_mem_rr(Core& c) {
    const uint32_t nn = c.fetch16();
    const uint32_t w = c.pair_sp<P, 0>();
    c.mem_write(nn, w & 0xFF);
    c.mem_write((nn + 1) & 0xFFFF, w >> 8);
    c.regs().memptr = (nn + 1) & 0xFFFF;
}

template <int P>
[[gnu::always_inline]] inline void ld_rr_mem(Core& c) {
    const uint32_t nn = c.fetch16();
    uint32_t& w = c.pair_sp<P, 0>();
    lo(w) = static_cast<uint8_t>(c.mem_read(nn));
    hi(w) = static_cast<uint8_t>(c.mem_read((nn + 1) & 0xFFFF));
    c.regs().memptr = (nn + 1) & 0xFFFF;
}

[[gnu::always_inline]] inline void neg(Core& c) {
    const uint32_t a = c.reg_a();
    const uint32_t res = (0u - a) & 0xFF;
    c.set_flags(sz53(res) | ((a ^ res) & FLAG_H) | (a == 0x80 ? FLAG_PV : 0) | FLAG_N |
                (a != 0 ? FLAG_C : 0));
    c.reg_a() = static_cast<uint8_t>(res);
}

[[gnu::always_inline]] inline void retn(Core& c) {
    c.regs().iff1 = c.regs().iff2;
    jump_to_address(c, c.pop16());
    c.tstates += 6;
}

[[gnu::always_inline]] inline void reti(Core& c) {
    jump_to_address(c, c.pop16());
    c.tstates += 6;
}

[[gnu::always_inline]] inline void ld_i_a(Core& c) { c.regs().i = c.reg_a(); }

[[gnu::always_inline]] inline void ld_r_a(Core& c) {
    processor.cpu.fetch_offset += c.r - c.reg_a();  // the fetches counted so far stay counted
    c.r = c.reg_a();
    c.regs().r_bit7 = c.reg_a();
    c.regs().flags_r = c.r - 1;  // the count restarts: no earlier instruction stands just before
}

[[gnu::always_inline]] inline void ld_a_i(Core& c) {
    c.reg_a() = static_cast<uint8_t>(c.regs().i);
    c.set_flags((c.reg_f() & FLAG_C) | sz53(c.reg_a()) | (c.regs().iff2 ? FLAG_PV : 0));
}

[[gnu::always_inline]] inline void ld_a_r(Core& c) {
    c.reg_a() = static_cast<uint8_t>((c.r & 0x7F) | (c.regs().r_bit7 & 0x80));
    c.set_flags((c.reg_f() & FLAG_C) | sz53(c.reg_a()) | (c.regs().iff2 ? FLAG_PV : 0));
}

[[gnu::always_inline]] inline void rrd(Core& c) {
    const uint32_t m = static_cast<uint32_t>(c.mem_read(c.hl));
    const uint32_t a = c.reg_a();
    c.bus_idle_at(c.hl, 4);  // the digits are shifted between the read and the write
    c.mem_write(c.hl, ((m >> 4) | (a << 4)) & 0xFF);
    c.reg_a() = static_cast<uint8_t>((a & 0xF0) | (m & 0x0F));
    c.set_flags((c.reg_f() & FLAG_C) | sz53p(c.reg_a()));
    c.regs().memptr = (c.hl + 1) & 0xFFFF;
}

[[gnu::always_inline]] inline void rld(Core& c) {
    const uint32_t m = static_cast<uint32_t>(c.mem_read(c.hl));
    const uint32_t a = c.reg_a();
    c.bus_idle_at(c.hl, 4);  // the digits are shifted between the read and the write
    c.mem_write(c.hl, ((m << 4) | (a & 0x0F)) & 0xFF);
    c.reg_a() = static_cast<uint8_t>((a & 0xF0) | (m >> 4));
    c.set_flags((c.reg_f() & FLAG_C) | sz53p(c.reg_a()));
    c.regs().memptr = (c.hl + 1) & 0xFFFF;
}

// The flags of LDI and LDD for the byte copied, with BC already counted down: S, Z and C kept, H and
// N cleared, P/V while BC is not 0, and bits 5 and 3 from A plus the byte (bit 1 of the sum as bit 5).
[[gnu::always_inline]] inline uint32_t ld_flags(const Core& c, uint32_t v) {
    const uint32_t n = c.a + v;
    return (c.f & (FLAG_S | FLAG_Z | FLAG_C)) | (n & 0x08) | ((n << 4) & 0x20) | (c.regs().bc ? FLAG_PV : 0);
}

// A repeating block instruction that goes round again (PC set back onto its prefix): bits 5 and 3
// come from the high byte of PC + 1, which the latch takes.
[[gnu::always_inline]] inline uint32_t repeat_flags(Core& c, uint32_t f) {
    const uint32_t next = (c.pc + 1) & 0xFFFF;
    c.regs().memptr = next;
    return (f & ~FLAGS_53) | ((next >> 8) & FLAGS_53);
}

// One step of each block instruction; D is +1 for the incrementing forms, -1 for the decrementing.
template <int D>
[[gnu::always_inline]] inline void step_ld(Core& c) {
    const uint32_t v = static_cast<uint32_t>(c.mem_read(c.hl));
    c.mem_write(c.regs().de, v);
    c.bus_idle_at(c.regs().de, 2);
    c.regs().de = (c.regs().de + D) & 0xFFFF;
    c.hl = (c.hl + D) & 0xFFFF;
    c.regs().bc = (c.regs().bc - 1) & 0xFFFF;
    c.set_flags(ld_flags(c, v));
}

// CP step without its flags: returns the difference and leaves the byte compared in t.
template <int D>
[[gnu::always_inline]] inline uint32_t step_cp(Core& c, uint32_t& t) {
    t = static_cast<uint32_t>(c.mem_read(c.hl));
    c.bus_idle_at(c.hl, 5);
    c.hl = (c.hl + D) & 0xFFFF;
    c.regs().bc = (c.regs().bc - 1) & 0xFFFF;
    return (c.reg_a() - t) & 0xFF;
}

// The flags of CPI and CPD for the byte compared t and the difference d: S, Z and H from A - t, N
// set, C kept, P/V while BC is not 0, bits 5 and 3 from d less H (bit 1 of it as bit 5).
[[gnu::always_inline]] inline uint32_t cp_flags(const Core& c, uint32_t t, uint32_t d) {
    const uint32_t h = (c.a ^ t ^ d) & FLAG_H;
    const uint32_t n = d - (h >> 4);
    return (c.f & FLAG_C) | (sz53(d) & ~FLAGS_53) | h | (n & 0x08) | ((n << 4) & 0x20) |
           (c.regs().bc ? FLAG_PV | FLAG_N : FLAG_N);
}

// The flags of INI, IND, OUTI and OUTD for the byte v moved and k, v plus C + 1 or C - 1 (INI, IND)
// or plus L after the step (OUTI, OUTD): S, Z, bits 5 and 3 from the new B, N from bit 7 of v, H and
// C when k passes 255, P/V the parity of (k AND 7) XOR B.
[[gnu::always_inline]] inline uint32_t io_flags(Core& c, uint32_t v, uint32_t k) {
    const uint32_t b = c.reg_b();
    return sz53(b) | ((v >> 6) & FLAG_N) | (k > 0xFF ? FLAG_H | FLAG_C : 0) | parity((k & 7) ^ b);
}

// INIR, INDR, OTIR and OTDR going round again: bits 5 and 3 as for every repeating block
// instruction. With a carry out of k, H is set when B's low nibble is 0 (N set) or 15 (N clear),
// and P/V flips when the low three bits of B - 1 (N set) or B + 1 (N clear) have an odd number of
// bits set; without a carry H stays and P/V flips by the low three bits of B.
[[gnu::always_inline]] inline uint32_t io_repeat_flags(Core& c, uint32_t f) {
    f = repeat_flags(c, f);
    const uint32_t b = c.reg_b();
    if (f & FLAG_C) {
        const bool down = (f & FLAG_N) != 0;
        const uint32_t h = down ? ((b & 0x0F) == 0x00) : ((b & 0x0F) == 0x0F);
        f = (f & ~FLAG_H) | (h ? FLAG_H : 0);
        f ^= parity((down ? b - 1 : b + 1) & 7) ^ FLAG_PV;
    } else {
        f ^= parity(b & 7) ^ FLAG_PV;
    }
    return f;
}

template <int D>
[[gnu::always_inline]] inline void step_in(Core& c) {
    c.ir_idle<1>();  // the second opcode fetch takes 5 T-states
    const uint32_t bc = c.regs().bc;
    const uint32_t v = static_cast<uint32_t>(c.port_in(bc)) & 0xFF;
    c.mem_write(c.hl, v);
    c.hl = (c.hl + D) & 0xFFFF;
    c.reg_b() = static_cast<uint8_t>(c.reg_b() - 1);
    c.regs().memptr = (bc + D) & 0xFFFF;
    c.set_flags(io_flags(c, v, v + ((bc + D) & 0xFF)));
}

template <int D>
[[gnu::always_inline]] inline void step_out(Core& c) {
    c.ir_idle<1>();  // the second opcode fetch takes 5 T-states
    const uint32_t v = static_cast<uint32_t>(c.mem_read(c.hl));
    c.port_out(c.regs().bc, v);
    c.hl = (c.hl + D) & 0xFFFF;
    c.reg_b() = static_cast<uint8_t>(c.reg_b() - 1);
    c.regs().memptr = (c.regs().bc + D) & 0xFFFF;
    c.set_flags(io_flags(c, v, v + (c.hl & 0xFF)));
}

template <int D>
[[gnu::always_inline]] inline void cpx(Core& c) {
    uint32_t t;
    const uint32_t d = step_cp<D>(c, t);
    c.set_flags(cp_flags(c, t, d));
    c.regs().memptr = (c.regs().memptr + D) & 0xFFFF;
}

// The repeating forms (LDIR, CPIR, INIR, OTIR for D +1; LDDR, CPDR, INDR, OTDR for D -1), out of
// line, also where the link-time pass could inline them (inlined, LDIR's handler saved and restored
// six registers on every round, and the whole machine ran 5 % slower). They run on a copy of the
// caller's state, so that the caller's own is never reached through a pointer and stays in registers.
template <int D>
[[gnu::noinline]] void ldxr(Core& c);
template <int D>
[[gnu::noinline]] void cpxr(Core& c);
template <int D>
[[gnu::noinline]] void inxr(Core& c);
template <int D>
[[gnu::noinline]] void otxr(Core& c);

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
                c.regs().im = (y & 3) < 2 ? 0 : (y & 3) - 1;
        } else if constexpr (OP == 0x47 || OP == 0x4F || OP == 0x57 || OP == 0x5F) {
            // The second opcode fetch takes 5 T-states, before the register moves.
            c.ir_idle<1>();
            if constexpr (OP == 0x47) {
                ed::ld_i_a(c);
                note_ir_page();
            }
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
        }
    }
};

}  // namespace z80
