// The unprefixed instruction set as one template over the opcode, parameterised by the register that
// stands in for HL (0 HL, 1 IX, 2 IY). The unprefixed table takes every entry with X = 0; the DD and FD
// tables take the entries that have an index meaning with X = 1 or 2.
#pragma once
#include <array>

#include "core/z80_internal.h"

namespace z80 {

// One entry of the DAA table: the new A in bits 8-15 and the new F in bits 0-7, for A and the C, H
// and N flags before the instruction.
constexpr uint16_t daa_entry(uint32_t a, uint32_t c, uint32_t h, uint32_t n) {
    // A worked case is A 0x9A after an addition with C and H clear. The low digit is above 9 and A
    // is above 0x99, so diff is 0x66, the result wraps to 0x00 and the entry is 0x0055: A 0, with
    // Z, H, PV and C set.
    uint32_t diff = (h || (a & 0x0F) > 9) ? 0x06 : 0;
    if (c || a > 0x99) diff += 0x60;
    const uint32_t res = (n ? a - diff : a + diff) & 0xFF;
    // This repeats the test made for the 0x60 correction, on A as it was before the correction. A
    // carry that was already set therefore stays set.
    const uint32_t new_c = (c || a > 0x99) ? 1 : 0;
    uint32_t new_h = 0;
    // H reports whether correcting the low digit crosses into the high one. Adding 6 carries out
    // only from a digit above 9, and subtracting 6, when H asked for it, borrows only from a digit
    // below 6.
    if (!n)
        new_h = (a & 0x0F) > 9 ? 1 : 0;
    else
        new_h = (h && (a & 0x0F) < 6) ? 1 : 0;
    // PV holds parity here, not overflow: an even number of ones, zero included, sets 0x04.
    uint32_t ones = 0;
    for (uint32_t v = res; v; v >>= 1) ones += v & 1;
    uint32_t f = (res & 0x80) | (res == 0 ? 0x40 : 0) | ((ones & 1) ? 0 : 0x04);
    // Bits 3 and 5 of F are copied from the same bits of the result.
    f |= res & 0x28;
    f |= new_h << 4;
    f |= n << 1;
    f |= new_c;
    return static_cast<uint16_t>((res << 8) | f);
}

constexpr std::array<uint16_t, 2048> make_daa_table() {
    std::array<uint16_t, 2048> t{};
    // The index is taken apart in the same layout that the DAA branch of HlOp puts together. Index
    // 0x69A, for example, is A 0x9A with C clear and H and N set.
    for (uint32_t i = 0; i < 2048; ++i) t[i] = daa_entry(i & 0xFF, (i >> 8) & 1, (i >> 9) & 1, (i >> 10) & 1);
    return t;
}

// Indexed by A + 256 C + 512 H + 1024 N.
inline constexpr std::array<uint16_t, 2048> daa_table = make_daa_table();

// Condition code of bits 3-5: NZ Z NC C PO PE P M.
template <int CC>
[[gnu::always_inline]] inline bool condition(Core& c) {
    const uint32_t f = c.reg_f();
    // CC is fixed at compile time, so just one of these returns remains in each instance. CC must
    // lie in 0 to 7, or the function would end without returning a value.
    if constexpr (CC == 0) return !(f & FLAG_Z);
    if constexpr (CC == 1) return (f & FLAG_Z) != 0;
    if constexpr (CC == 2) return !(f & FLAG_C);
    if constexpr (CC == 3) return (f & FLAG_C) != 0;
    if constexpr (CC == 4) return !(f & FLAG_PV);
    if constexpr (CC == 5) return (f & FLAG_PV) != 0;
    if constexpr (CC == 6) return !(f & FLAG_S);
    if constexpr (CC == 7) return (f & FLAG_S) != 0;
}

// A relative jump taken: d read, then 5 T-states of adding it with d's address on the bus.
[[gnu::always_inline]] inline void jump_relative(Core& c) {
    const uint32_t d = c.fetch8();
    c.bus_idle_at((c.pc - 1) & 0xFFFF, 5);
    c.pc = (c.pc + static_cast<uint32_t>(static_cast<int8_t>(d))) & 0xFFFF;
    c.regs().memptr = c.pc;
}

// A jump, call or return to an address: the latch holds the address.
[[gnu::always_inline]] inline void jump_to_address(Core& c, uint32_t address) {
    c.pc = address;
    c.regs().memptr = address;
}

// The NOPs a halted processor makes at PC (each an opcode fetch of 4 T-states that counts in R and
// that the ULA contends where it contends PC) for as long as the frame loop would have run them one
// by one: until the clock passes run_limit (none outside the frame loop, where each dispatch makes
// one). Where the fetches meet no delay, their count follows from the clock alone.
[[gnu::noinline]] void halt_nops_contended(Core& c);
[[gnu::always_inline]] inline void halt_nops(Core& c) {
    if (c.tstates > processor.cpu.run_limit) return;
    if (!contended_address(processor.memory, c.pc)) [[likely]] {
        const uint32_t n = static_cast<uint32_t>((processor.cpu.run_limit - c.tstates) / 4 + 1);
        c.r += n;
        c.tstates += static_cast<int32_t>(4 * n);
        return;
    }
    halt_nops_contended(c);
}

template <int X, int OP>
struct HlOp {
    // 0x46 gives x 1, y 0, z 6, which is LD B,(HL). Where an opcode names a register pair, y
    // splits further: 0x2A has y 5, so p 2 and q 1, which is LD HL,(nn).
    static constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7, p = y >> 1, q = y & 1;

    [[gnu::always_inline]] static void run(Core& c) {
        if constexpr (x == 1) {
            if constexpr (OP == 0x76) {
                // HALT: stay on the opcode, which the processor then fetches again and again as a
                // NOP until an interrupt is taken; the NOPs up to the frame loop's limit are made here.
                c.pc = (c.pc - 1) & 0xFFFF;
                c.regs().halted = 1;
                halt_nops(c);
            } else if constexpr (z == 6) {
                const uint32_t a = c.operand_address<X>();
                c.reg8<y, 0>() = static_cast<uint8_t>(c.mem_read(a));
            } else if constexpr (y == 6) {
                const uint32_t a = c.operand_address<X>();
                c.mem_write(a, c.reg8<z, 0>());
            } else if constexpr (y != z) {
                c.reg8<y, X>() = c.reg8<z, X>();
            }
        } else if constexpr (x == 2) {
            if constexpr (z == 6)
                c.alu8<y>(static_cast<uint32_t>(c.mem_read(c.operand_address<X>())));
            else
                c.alu8<y>(c.reg8<z, X>());
        } else if constexpr (x == 0) {
            run_block0(c);
        } else {
            run_block3(c);
        }
    }

    [[gnu::always_inline]] static void run_block0(Core& c) {
        if constexpr (z == 0) {
            if constexpr (y == 1) {
                const uint32_t af = c.af();
                c.set_af(c.regs().af_alt);
                c.regs().af_alt = af;
            } else if constexpr (y == 2) {
                auto&& b = c.reg_b();
                b = static_cast<uint8_t>(b - 1);
                c.ir_idle<1>();  // the opcode fetch takes 5 T-states
                if (b) {
                    jump_relative(c);
                    c.tstates += 5;
                } else {
                    c.skip_operand8();
                }
            } else if constexpr (y == 3) {
                jump_relative(c);
                c.tstates += 5;
            } else if constexpr (y >= 4) {
                if (condition<y - 4>(c)) {
                    jump_relative(c);
                    c.tstates += 5;
                } else {
                    c.skip_operand8();
                }
            }
        } else if constexpr (z == 1) {
            if constexpr (q == 0) {
                c.pair_sp<p, X>() = c.fetch16();
            } else {
                c.ir_idle<7>();  // the addition's 7 T-states
                c.add16(c.index_reg<X>(), c.pair_sp<p, X>());
            }
        } else if constexpr (z == 2) {
            // The latch: the address plus one, for a store of A with A in its high byte.
            if constexpr (p == 2) {
                const uint32_t nn = c.fetch16();
                uint32_t& w = c.index_reg<X>();
                if constexpr (q == 0) {
                    c.mem_write(nn, w & 0xFF);
                    c.mem_write((nn + 1) & 0xFFFF, w >> 8);
                } else {
                    lo(w) = static_cast<uint8_t>(c.mem_read(nn));
                    hi(w) = static_cast<uint8_t>(c.mem_read((nn + 1) & 0xFFFF));
                }
                c.regs().memptr = (nn + 1) & 0xFFFF;
            } else {
                const uint32_t address = p == 0 ? c.regs().bc : p == 1 ? c.regs().de : c.fetch16();
                if constexpr (q == 0) {
                    c.mem_write(address, c.reg_a());
                    c.regs().memptr = ((address + 1) & 0xFF) | (c.reg_a() << 8);
                } else {
                    c.reg_a() = static_cast<uint8_t>(c.mem_read(address));
                    c.regs().memptr = (address + 1) & 0xFFFF;
                }
            }
        } else if constexpr (z == 3) {
            uint32_t& w = c.pair_sp<p, X>();
            c.ir_idle<2>();  // the opcode fetch takes 6 T-states
            w = (q == 0 ? w + 1 : w - 1) & 0xFFFF;
        } else {
            run_block0_high(c);
        }
    }

    // Block 0, columns 4-7: INC, DEC, LD r,n and the rotates of A, DAA, CPL, SCF and CCF.
    [[gnu::always_inline]] static void run_block0_high(Core& c) {
        if constexpr (z == 4 || z == 5) {
            if constexpr (y == 6) {
                const uint32_t a = c.operand_address<X>();
                const uint32_t v = static_cast<uint32_t>(c.mem_read(a));
                c.bus_idle_at(a, 1);  // the read takes 4 T-states
                c.mem_write(a, z == 4 ? c.inc8(v) : c.dec8(v));
            } else {
                auto&& r = c.reg8<y, X>();
                r = z == 4 ? c.inc8(r) : c.dec8(r);
            }
        } else if constexpr (z == 6) {
            if constexpr (y == 6 && X == 0) {
                c.mem_write(c.hl, c.fetch8());
            } else if constexpr (y == 6) {
                // LD (IX+d),n: d and n are read first, the address is added in 2 T-states.
                const uint32_t d = c.fetch8();
                const uint32_t n = c.fetch8();
                c.bus_idle_at((c.pc - 1) & 0xFFFF, 2);
                const uint32_t address =
                    (c.index_reg<X>() + static_cast<uint32_t>(static_cast<int8_t>(d))) & 0xFFFF;
                c.regs().memptr = address;
                c.mem_write(address, n);
            } else {
                c.reg8<y, X>() = static_cast<uint8_t>(c.fetch8());
            }
        } else {
            // The rotates of A, DAA, CPL, SCF and CCF: bits 5 and 3 from the new A (SCF and CCF:
            // from A, or from A OR F when the instruction before left F as it was).
            const uint32_t f = c.reg_f();
            const uint32_t a = c.reg_a();
            constexpr uint32_t KEEP = FLAG_S | FLAG_Z | FLAG_PV;
            if constexpr (y <= 3) {
                uint32_t res, carry;
                if constexpr (y == 0) {
                    res = (a << 1) | (a >> 7);
                    carry = a >> 7;
                } else if constexpr (y == 1) {
                    res = (a >> 1) | (a << 7);
                    carry = a & 1;
                } else if constexpr (y == 2) {
                    res = (a << 1) | (f & FLAG_C);
                    carry = a >> 7;
                } else {
                    res = (a >> 1) | ((f & FLAG_C) << 7);
                    carry = a & 1;
                }
                res &= 0xFF;
                c.reg_a() = res;
                c.set_flags((f & KEEP) | (res & FLAGS_53) | carry);
            } else if constexpr (y == 4) {
                const uint32_t w =
                    daa_table[a | ((f & FLAG_C) << 8) | ((f & FLAG_H) << 5) | ((f & FLAG_N) << 9)];
                c.reg_a() = w >> 8;
                c.set_flags(w);
            } else if constexpr (y == 5) {
                const uint32_t res = ~a & 0xFF;
                c.reg_a() = res;
                c.set_flags((f & (KEEP | FLAG_C)) | FLAG_H | FLAG_N | (res & FLAGS_53));
            } else if constexpr (y == 6) {
                c.set_flags((f & KEEP) | c.scf_ccf_53() | FLAG_C);
            } else {
                c.set_flags((f & KEEP) | c.scf_ccf_53() | ((f & FLAG_C) << 4) | ((f & FLAG_C) ^ FLAG_C));
            }
        }
    }

    [[gnu::always_inline]] static void run_block3(Core& c) {
        if constexpr (z == 0) {
            c.ir_idle<1>();  // the opcode fetch takes 5 T-states, the condition tested
            if (condition<y>(c)) {
                jump_to_address(c, c.pop16());
                c.tstates += 6;
            }
        } else if constexpr (z == 1) {
            if constexpr (q == 0) {
                c.pair_af<p, X>() = c.pop16();
            } else if constexpr (p == 0) {
                jump_to_address(c, c.pop16());
                c.tstates += 6;
            } else if constexpr (p == 1) {
                std::swap(c.regs().bc, c.regs().bc_alt);
                std::swap(c.regs().de, c.regs().de_alt);
                std::swap(c.hl, c.regs().hl_alt);
            } else if constexpr (p == 2) {
                c.pc = c.index_reg<X>();
            } else {
                c.ir_idle<2>();  // the opcode fetch takes 6 T-states
                c.regs().sp = c.index_reg<X>();
            }
        } else if constexpr (z == 2) {
            // The latch takes the address whether the jump is taken or not.
            const uint32_t nn = c.fetch16();
            c.regs().memptr = nn;
            if (condition<y>(c)) c.pc = nn;
        } else if constexpr (z == 3) {
            if constexpr (y == 0) {
                jump_to_address(c, c.fetch16());
            } else if constexpr (y == 2) {
                const uint32_t n = c.fetch8();
                const uint32_t a = c.reg_a();
                c.port_out((a << 8) | n, a);
                c.regs().memptr = ((n + 1) & 0xFF) | (a << 8);
            } else if constexpr (y == 3) {
                const uint32_t n = c.fetch8();
                const uint32_t port = (static_cast<uint32_t>(c.reg_a()) << 8) | n;
                c.reg_a() = static_cast<uint8_t>(c.port_in(port));
                c.regs().memptr = (port + 1) & 0xFFFF;
            } else if constexpr (y == 4) {
                uint32_t& w = c.index_reg<X>();
                const uint32_t low = static_cast<uint32_t>(c.mem_read(c.regs().sp));
                const uint32_t high = static_cast<uint32_t>(c.mem_read((c.regs().sp + 1) & 0xFFFF));
                c.bus_idle_at((c.regs().sp + 1) & 0xFFFF, 1);
                c.mem_write((c.regs().sp + 1) & 0xFFFF, w >> 8);
                c.mem_write(c.regs().sp, w & 0xFF);
                c.bus_idle_at(c.regs().sp, 2);
                w = low | (high << 8);
                c.regs().memptr = w;
            } else if constexpr (y == 5) {
                std::swap(c.regs().de, c.hl);
            } else if constexpr (y == 6) {
                c.regs().iff1 = 0;
                c.regs().iff2 = 0;
            } else if constexpr (y == 7) {
                c.regs().iff1 = 1;
                c.regs().iff2 = 1;
                processor.cpu.ei_end = c.tstates;
            }
        } else {
            run_block3_high(c);
        }
    }

    // Block 3, columns 4-7: CALL, PUSH, the immediate arithmetic and RST.
    [[gnu::always_inline]] static void run_block3_high(Core& c) {
        if constexpr (z == 4) {
            // The latch takes the address whether the call is made or not.
            const uint32_t nn = c.fetch16();
            c.regs().memptr = nn;
            if (condition<y>(c)) {
                c.tstates += 7;
                c.bus_idle_at((c.pc - 1) & 0xFFFF, 1);  // the second operand read takes 4 T-states
                c.push16(c.pc);
                c.pc = nn;
            }
        } else if constexpr (z == 5) {
            if constexpr (q == 0) {
                c.ir_idle<1>();  // the opcode fetch takes 5 T-states
                c.push16(c.pair_af<p, X>());
            } else if constexpr (p == 0) {
                const uint32_t nn = c.fetch16();
                c.tstates += 7;
                c.bus_idle_at((c.pc - 1) & 0xFFFF, 1);  // the second operand read takes 4 T-states
                c.push16(c.pc);
                jump_to_address(c, nn);
            }
        } else if constexpr (z == 6) {
            c.alu8<y>(c.fetch8());
        } else {
            c.ir_idle<1>();  // the opcode fetch takes 5 T-states
            c.push16(c.pc);
            jump_to_address(c, OP & 0x38);
        }
    }
};

}  // namespace z80
