// Shared pieces of the instruction handlers: byte views of the register block, operand fetching,
// the stack, and the flag arithmetic every table uses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/z80.h"
#include "machine/memory.h"

namespace z80 {

// The second opcode byte of a CB, ED, DD or FD instruction: R, the fetch, its base cost from the
// prefix's T-state table and its handler from the prefix's dispatch table.
inline void dispatch_prefixed(OpHandler (&table)[256], const int32_t (&cycles)[256]) {
    regs.r += 1;
    const int op = mem_fetch(regs.pc);
    regs.pc = (regs.pc + 1) & 0xFFFF;
    tstates += cycles[op];
    table[op]();
}

// The ports as the instruction handlers reach them: through the hooks the machine installs.
inline int port_in(uint32_t port) { return core_hooks.port_in(port); }
inline void port_out(uint32_t port, uint32_t value) { core_hooks.port_out(port, value); }

constexpr uint8_t FLAG_S = 0x80;
constexpr uint8_t FLAG_Z = 0x40;
constexpr uint8_t FLAG_H = 0x10;
constexpr uint8_t FLAG_PV = 0x04;
constexpr uint8_t FLAG_N = 0x02;
constexpr uint8_t FLAG_C = 0x01;

// The 8-bit registers are the two low bytes of their pair's word (little-endian host).
inline uint8_t& hi(uint32_t& w) { return reinterpret_cast<uint8_t*>(&w)[1]; }
inline uint8_t& lo(uint32_t& w) { return reinterpret_cast<uint8_t*>(&w)[0]; }

inline uint8_t& reg_a() { return hi(regs.af); }
inline uint8_t& reg_f() { return lo(regs.af); }
inline uint8_t& reg_b() { return hi(regs.bc); }
inline uint8_t& reg_c() { return lo(regs.bc); }

// Which register stands in for HL: 0 HL itself, 1 IX, 2 IY.
template <int X>
inline uint32_t& index_reg() {
    if constexpr (X == 1)
        return regs.ix;
    else if constexpr (X == 2)
        return regs.iy;
    else
        return regs.hl;
}

// An 8-bit register by its three-bit code (B 0, C 1, D 2, E 3, H 4, L 5, A 7); with X nonzero, H and L
// are the halves of IX or IY. Code 6 is the memory operand and never reaches here.
template <int R, int X>
inline uint8_t& reg8() {
    static_assert(R != 6 && R >= 0 && R <= 7);
    if constexpr (R == 0) return hi(regs.bc);
    if constexpr (R == 1) return lo(regs.bc);
    if constexpr (R == 2) return hi(regs.de);
    if constexpr (R == 3) return lo(regs.de);
    if constexpr (R == 4) return hi(index_reg<X>());
    if constexpr (R == 5) return lo(index_reg<X>());
    if constexpr (R == 7) return hi(regs.af);
}

// A register pair by its two-bit code for loads and arithmetic: BC, DE, HL (or IX/IY), SP.
template <int P, int X>
inline uint32_t& pair_sp() {
    if constexpr (P == 0) return regs.bc;
    if constexpr (P == 1) return regs.de;
    if constexpr (P == 2) return index_reg<X>();
    if constexpr (P == 3) return regs.sp;
}

// The same for PUSH and POP, where code 3 is AF.
template <int P, int X>
inline uint32_t& pair_af() {
    if constexpr (P == 3)
        return regs.af;
    else
        return pair_sp<P, X>();
}

// T-states in which the instruction makes no bus cycle of its own, between two that it does (the
// fifth T-state of PUSH's opcode fetch, the wait before CALL's stack writes, ...): they move the
// access clock on, so that the later cycles are contended at their own moments.
inline void bus_idle(int32_t n) { beam.access += n; }

// The same T-states with an address on the bus: where the ULA contends that address, each of them is
// contended.
// A single such T-state (BIT n,(HL)'s longer read, the most common) is contended in line, and
// the runs of 2 (LDIR's write), 4 (as two of 2) and 5 (JR's, (IX+d)'s, the block instructions'
// step back) from their tables.
[[gnu::always_inline]] inline void bus_idle_at(uint32_t address, int32_t n) {
    if (!contended_address(address)) {
        beam.access += n;
    } else if (n == 1) {
        contend_at(beam.access);
        beam.access += 1;
    } else if (n == 2) {
        contend_idle_run<2>();
    } else if (n == 5) {
        contend_idle_run<5>();
    } else if (n == 4) {
        // RLD's and RRD's: two runs of 2 one after the other are the same T-states one by one.
        contend_idle_run<2>();
        contend_idle_run<2>();
    } else {
        contend_idle(n);
    }
}

[[gnu::always_inline]] inline uint32_t fetch8() {
    const uint32_t v = static_cast<uint32_t>(mem_read(regs.pc));
    regs.pc = (regs.pc + 1) & 0xFFFF;
    return v;
}

[[gnu::always_inline]] inline uint32_t fetch16() {
    const uint32_t low = fetch8();
    return low | (fetch8() << 8);
}

inline void skip_pc(uint32_t n) { regs.pc = (regs.pc + n) & 0xFFFF; }

// The operand bytes of a branch not taken: read, as the processor does, and dropped.
inline void skip_operand8() { (void)fetch8(); }
inline void skip_operand16() { (void)fetch16(); }

// The high byte goes first, to SP - 1, as on the processor's bus.
[[gnu::always_inline]] inline void push16(uint32_t w) {
    mem_write((regs.sp - 1) & 0xFFFF, (w >> 8) & 0xFF);
    mem_write((regs.sp - 2) & 0xFFFF, w & 0xFF);
    regs.sp = (regs.sp - 2) & 0xFFFF;
}

[[gnu::always_inline]] inline uint32_t pop16() {
    const uint32_t low = static_cast<uint32_t>(mem_read(regs.sp));
    const uint32_t high = static_cast<uint32_t>(mem_read((regs.sp + 1) & 0xFFFF));
    regs.sp = (regs.sp + 2) & 0xFFFF;
    return low | (high << 8);
}

// The address of the memory operand: (HL), or (IX+d)/(IY+d) with d read at PC and then IDLE
// T-states of adding it before the operand's cycle: 5 with d's address on the bus, or in the DD CB
// and FD CB forms (whose opcode byte follows d) 2 with the opcode byte's.
template <int X, int IDLE = 5>
[[gnu::always_inline]] inline uint32_t operand_address() {
    if constexpr (X == 0) {
        return regs.hl;
    } else {
        const uint32_t d = fetch8();
        bus_idle_at(IDLE == 5 ? (regs.pc - 1) & 0xFFFF : regs.pc, IDLE);
        return (index_reg<X>() + static_cast<uint32_t>(static_cast<int8_t>(d))) & 0xFFFF;
    }
}

// 8-bit arithmetic and logic on A by operation code (bits 3-5 of the opcode): ADD ADC SUB SBC AND XOR
// OR CP. F is rebuilt whole, so bits 5 and 3 become 0.
template <int OP>
inline void alu8(uint32_t x) {
    const uint32_t a = reg_a();
    if constexpr (OP <= 3 || OP == 7) {
        uint32_t carry = 0;
        if constexpr (OP == 1 || OP == 3) carry = reg_f() & FLAG_C;
        if constexpr (OP <= 1) {
            const uint32_t res = a + x + carry;
            reg_f() = static_cast<uint8_t>(sz_flags[res & 0xFF] | ((a ^ x ^ res) & FLAG_H) |
                                           (((a ^ res) & (x ^ res) & 0x80) >> 5) | ((res >> 8) & FLAG_C));
            reg_a() = static_cast<uint8_t>(res);
        } else {
            const uint32_t res = a - x - carry;
            reg_f() =
                static_cast<uint8_t>(sz_flags[res & 0xFF] | ((a ^ x ^ res) & FLAG_H) |
                                     (((a ^ x) & (a ^ res) & 0x80) >> 5) | FLAG_N | ((res >> 8) & FLAG_C));
            if constexpr (OP != 7) reg_a() = static_cast<uint8_t>(res);
        }
    } else if constexpr (OP == 4) {
        const uint32_t res = a & x;
        reg_a() = static_cast<uint8_t>(res);
        reg_f() = static_cast<uint8_t>(szp_flags[res] | FLAG_H);
    } else if constexpr (OP == 5) {
        const uint32_t res = (a ^ x) & 0xFF;
        reg_a() = static_cast<uint8_t>(res);
        reg_f() = szp_flags[res];
    } else {
        const uint32_t res = (a | x) & 0xFF;
        reg_a() = static_cast<uint8_t>(res);
        reg_f() = szp_flags[res];
    }
}

inline uint8_t inc8(uint32_t v) {
    const uint32_t res = (v + 1) & 0xFF;
    reg_f() = static_cast<uint8_t>((reg_f() & FLAG_C) | sz_flags[res] | ((v & 0x0F) == 0x0F ? FLAG_H : 0) |
                                   (res == 0x80 ? FLAG_PV : 0));
    return static_cast<uint8_t>(res);
}

inline uint8_t dec8(uint32_t v) {
    const uint32_t res = (v - 1) & 0xFF;
    reg_f() = static_cast<uint8_t>((reg_f() & FLAG_C) | sz_flags[res] | ((v & 0x0F) == 0 ? FLAG_H : 0) |
                                   (res == 0x7F ? FLAG_PV : 0) | FLAG_N);
    return static_cast<uint8_t>(res);
}

// ADD HL,rr (and ADD IX/IY,rr): S, Z, P/V kept; H from bit 11, C from bit 15; N, bits 5 and 3 cleared.
inline void add16(uint32_t& dst, uint32_t src) {
    const uint32_t res = dst + src;
    reg_f() = static_cast<uint8_t>((reg_f() & (FLAG_S | FLAG_Z | FLAG_PV)) |
                                   (((dst ^ src ^ res) >> 8) & FLAG_H) | ((res >> 16) & FLAG_C));
    dst = res & 0xFFFF;
}

// The rotates and shifts of the CB group by operation code (bits 3-5): the result, with F rebuilt
// from it and the new carry.
template <int OP>
inline uint8_t rot8(uint32_t v) {
    uint32_t res, c;
    if constexpr (OP == 0) {
        c = v >> 7;
        res = (v << 1) | c;
    } else if constexpr (OP == 1) {
        c = v & 1;
        res = (v >> 1) | (c << 7);
    } else if constexpr (OP == 2) {
        c = v >> 7;
        res = (v << 1) | (reg_f() & FLAG_C);
    } else if constexpr (OP == 3) {
        c = v & 1;
        res = (v >> 1) | ((reg_f() & FLAG_C) << 7);
    } else if constexpr (OP == 4) {
        c = v >> 7;
        res = v << 1;
    } else if constexpr (OP == 5) {
        c = v & 1;
        res = (v >> 1) | (v & 0x80);
    } else if constexpr (OP == 6) {
        c = v >> 7;
        res = (v << 1) | 1;
    } else {
        c = v & 1;
        res = v >> 1;
    }
    res &= 0xFF;
    reg_f() = static_cast<uint8_t>(szp_flags[res] | c);
    return static_cast<uint8_t>(res);
}

// BIT b: Z when the bit is clear, S only for bit 7 set, H set, P/V, N, bits 5 and 3 cleared, C kept.
template <int B>
inline void bit8(uint32_t v) {
    uint32_t f = (reg_f() & FLAG_C) | FLAG_H;
    if (!(v & (1u << B))) f |= FLAG_Z;
    if constexpr (B == 7) f |= v & FLAG_S;
    reg_f() = static_cast<uint8_t>(f);
}

// Builds a 256-entry handler table from a template over the opcode.
template <template <int> class H, std::size_t... I>
constexpr void fill_table(OpHandler* table, std::index_sequence<I...>) {
    ((table[I] = &H<static_cast<int>(I)>::run), ...);
}

// Handlers shared between tables.
void op_nop();
void op_ld_mem_hl();  // LD (nn),HL, also ED 63
void op_ld_hl_mem();  // LD HL,(nn), also ED 6B

// Builders of the tables of each file, called once before the first instruction runs.
void init_main_tables();
void init_cb_tables();
void init_ed_tables();
void init_index_tables();
void init_index_cb_tables();

}  // namespace z80
