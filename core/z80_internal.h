// Shared pieces of the instruction handlers: the processor's working state they run on (Core), with
// its byte views of the registers, operand fetching, the stack and the flag arithmetic, and the
// the tables of base T-states.
#pragma once
#include <cstdint>

#include "core/cycles.h"
#include "core/fetch_watch.h"
#include "core/memory_bus.h"
#include "core/z80.h"

namespace z80 {

constexpr uint8_t FLAG_S = 0x80;
constexpr uint8_t FLAG_Z = 0x40;
constexpr uint8_t FLAG_H = 0x10;
constexpr uint8_t FLAG_PV = 0x04;
constexpr uint8_t FLAG_N = 0x02;
constexpr uint8_t FLAG_C = 0x01;
constexpr uint8_t FLAGS_53 = 0x28;  // bits 5 and 3, copied from a result, an operand or an address

// S, Z and bits 5 and 3 of a byte (sz53), and with P/V as its even parity (sz53p): the flags that
// most instructions take from their 8-bit result.
struct ResultFlags {
    uint8_t sz53[256];
    uint8_t sz53p[256];
};
constexpr ResultFlags make_result_flags() {
    ResultFlags t{};
    for (int v = 0; v < 256; ++v) {
        int ones = 0;
        for (int b = v; b; b >>= 1) ones += b & 1;
        t.sz53[v] = static_cast<uint8_t>((v & (FLAG_S | FLAGS_53)) | (v == 0 ? FLAG_Z : 0));
        t.sz53p[v] = static_cast<uint8_t>(t.sz53[v] | ((ones & 1) ? 0 : FLAG_PV));
    }
    return t;
}
inline constexpr ResultFlags result_flags = make_result_flags();
[[gnu::always_inline]] inline uint32_t sz53(uint32_t v) { return result_flags.sz53[v & 0xFF]; }
[[gnu::always_inline]] inline uint32_t sz53p(uint32_t v) { return result_flags.sz53p[v & 0xFF]; }
// FLAG_PV when the byte has an even number of bits set.
[[gnu::always_inline]] inline uint32_t parity(uint32_t v) { return result_flags.sz53p[v & 0xFF] & FLAG_PV; }

// The 8-bit registers are the two low bytes of their pair's word (little-endian host).
// They are read and written through the word, never through a byte pointer into it, so that the
// word can live in a host register.
template <int SHIFT>
struct ByteOf {
    uint32_t& w;
    [[gnu::always_inline]] operator uint8_t() const { return static_cast<uint8_t>(w >> SHIFT); }
    [[gnu::always_inline]] const ByteOf& operator=(uint32_t v) const {
        w = (w & ~(0xFFu << SHIFT)) | ((v & 0xFF) << SHIFT);
        return *this;
    }
    [[gnu::always_inline]] const ByteOf& operator=(const ByteOf& o) const {
        return *this = static_cast<uint32_t>(static_cast<uint8_t>(o));
    }
};
[[gnu::always_inline]] inline ByteOf<8> hi(uint32_t& w) { return {w}; }
[[gnu::always_inline]] inline ByteOf<0> lo(uint32_t& w) { return {w}; }

// The processor's working state while instructions run, as a value: the registers that nearly
// every instruction reads and writes (PC, R, A, F, HL) and the two clocks. The frame loop's
// handlers take them as their arguments and hand them on to the next instruction's
// (core/threaded.h), so that the host holds them in its registers from one instruction to the
// next; in the machine record, every instruction waited for the one before to store them there and
// loaded them again. The other registers stay in the record, which `regs()` names (keeping more of
// them here measured slower: the host has too few registers for them all). Whatever works on the
// record (the ports, the traps, the debugger) gets the copies back there first
// (store) and they are taken up again after (load). The handlers take the state as their first
// argument.
// Takes ir_contended afresh from I and the paging.
inline void note_ir_page() {
    processor.cpu.ir_contended = contended_address(processor.memory, processor.cpu.regs.i << 8);
}

struct Core {
    // The registers that stay in the record.
    [[gnu::always_inline]] static Z80Regs& regs() { return processor.cpu.regs; }
    uint32_t pc, r, hl;
    uint32_t a, f;  // 0-255 each; apart, so that neither waits for the other
    int32_t tstates;
    int32_t access;  // the access clock, beam.access

    [[gnu::always_inline]] void load() {
        pc = processor.cpu.regs.pc;
        hl = processor.cpu.regs.hl;
        a = (processor.cpu.regs.af >> 8) & 0xFF;
        f = processor.cpu.regs.af & 0xFF;
        r = processor.cpu.regs.r;
        tstates = processor.cpu.tstates;
        access = processor.beam.access;
    }
    [[gnu::always_inline]] void store() const {
        processor.cpu.regs.pc = pc;
        processor.cpu.regs.hl = hl;
        processor.cpu.regs.af = af();
        processor.cpu.regs.r = r;
        processor.cpu.tstates = tstates;
        processor.beam.access = access;
    }

    // The ports as the instruction handlers reach them: through the bus the machine installs, which
    // work on the machine record, so the copies go back to it first and are taken up again after.
    [[gnu::always_inline]] int port_in(uint32_t port) {
        store();
        const int v = bus->port_in(port);
        load();
        return v;
    }
    [[gnu::always_inline]] void port_out(uint32_t port, uint32_t value) {
        store();
        bus->port_out(port, value);
        load();
    }

    // The memory accessors on this state's clocks (core/memory_bus.h), on the one machine's memory.
    template <int CYCLE>
    [[gnu::always_inline]] int bus_read(uint32_t address) {
        return bus_read_on<CYCLE>(processor.memory, access, tstates, address);
    }
    [[gnu::always_inline]] int mem_read(uint32_t address) { return bus_read<3>(address); }
    [[gnu::always_inline]] int mem_fetch(uint32_t address) { return bus_read<4>(address); }
    [[gnu::always_inline]] void mem_write(uint32_t address, uint32_t value) {
        mem_write_on(processor, access, tstates, address, value);
    }
    [[gnu::always_inline]] void contend_at(int32_t t) { contend_at_on(access, tstates, t); }
    template <int N>
    [[gnu::always_inline]] void contend_idle_run() {
        contend_idle_run_on<N>(access, tstates);
    }
    // n idle T-states with a contended address on the bus, each contended where it falls.
    [[gnu::always_inline]] void contend_idle(int32_t n) {
        const int32_t added = idle_contention(access, n);
        tstates += added;
        access += n + added;
    }

    // AF as a pair.
    [[gnu::always_inline]] uint32_t af() const { return (a << 8) | f; }
    [[gnu::always_inline]] void set_af(uint32_t w) {
        a = (w >> 8) & 0xFF;
        f = w & 0xFF;
    }
    struct AfPair {
        Core& c;
        [[gnu::always_inline]] operator uint32_t() const { return c.af(); }
        [[gnu::always_inline]] const AfPair& operator=(uint32_t w) const {
            c.set_af(w);
            return *this;
        }
    };

    // A and F hold only byte values: every write to them is of one.
    [[gnu::always_inline]] inline uint32_t& reg_a() { return a; }
    [[gnu::always_inline]] inline uint32_t& reg_f() { return f; }
    // F as an instruction computes it (every write of F but POP AF and EX AF,AF'): what SCF and CCF
    // after it see (Z80Regs::flags_r).
    [[gnu::always_inline]] inline void set_flags(uint32_t v) {
        f = v & 0xFF;
        regs().flags_r = r;
    }
    // What SCF and CCF take bits 5 and 3 from: A OR F, where F counts only when the instruction
    // before did not compute it.
    [[gnu::always_inline]] inline uint32_t scf_ccf_53() const {
        const uint32_t q = regs().flags_r == r - 1 ? f : 0;
        return (a | (f ^ q)) & FLAGS_53;
    }
    [[gnu::always_inline]] inline ByteOf<8> reg_b() { return hi(regs().bc); }
    [[gnu::always_inline]] inline ByteOf<0> reg_c() { return lo(regs().bc); }

    // Which register stands in for HL: 0 HL itself, 1 IX, 2 IY.
    template <int X>
    [[gnu::always_inline]] inline uint32_t& index_reg() {
        if constexpr (X == 1)
            return regs().ix;
        else if constexpr (X == 2)
            return regs().iy;
        else
            return hl;
    }

    // An 8-bit register by its three-bit code (B 0, C 1, D 2, E 3, H 4, L 5, A 7); with X nonzero, H and L
    // are the halves of IX or IY. Code 6 is the memory operand and never reaches here.
    template <int R, int X>
    [[gnu::always_inline]] inline decltype(auto) reg8() {
        static_assert(R != 6 && R >= 0 && R <= 7);
        if constexpr (R == 0) return hi(regs().bc);
        if constexpr (R == 1) return lo(regs().bc);
        if constexpr (R == 2) return hi(regs().de);
        if constexpr (R == 3) return lo(regs().de);
        if constexpr (R == 4) return hi(index_reg<X>());
        if constexpr (R == 5) return lo(index_reg<X>());
        if constexpr (R == 7) return (a);
    }

    // A register pair by its two-bit code for loads and arithmetic: BC, DE, HL (or IX/IY), SP.
    template <int P, int X>
    [[gnu::always_inline]] inline uint32_t& pair_sp() {
        if constexpr (P == 0) return regs().bc;
        if constexpr (P == 1) return regs().de;
        if constexpr (P == 2) return index_reg<X>();
        if constexpr (P == 3) return regs().sp;
    }

    // The same for PUSH and POP, where code 3 is AF.
    template <int P, int X>
    [[gnu::always_inline]] inline decltype(auto) pair_af() {
        if constexpr (P == 3)
            return AfPair{*this};
        else
            return pair_sp<P, X>();
    }

    // T-states in which the instruction makes no bus cycle of its own but keeps an address on the bus
    // (the fifth T-state of PUSH's opcode fetch with IR, the wait before CALL's stack writes with PC,
    // ...): they move the access clock on, so that the later cycles are contended at their own
    // moments, and where the ULA contends that address, each of them is contended.
    // A single such T-state (BIT n,(HL)'s longer read, the most common) is contended in line, and
    // the runs of 2 (LDIR's write), 4 (as two of 2) and 5 (JR's, (IX+d)'s, the block instructions'
    // step back) from their tables.
    [[gnu::always_inline]] inline void bus_idle_at(uint32_t address, int32_t n) {
        if (!contended_address(processor.memory, address)) {
            access += n;
        } else if (n == 1) {
            contend_at(access);
            access += 1;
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

    // T-states after an opcode fetch in which the processor puts IR on the address bus (the
    // refresh address): where the ULA contends I's page (I from 0x40 to 0x7F, or from 0xC0 with a
    // contended bank paged there on the 128K), each is contended like any other such T-state.
    // The contended case from the tables in line, as runs of 2 and single T-states (one after the
    // other they are the same T-states one by one): a call here would cost every handler with IR
    // T-states a stack frame, however seldom it is made.
    template <int N>
    [[gnu::always_inline]] inline void ir_idle() {
        if (processor.cpu.ir_contended) [[unlikely]] {
            for (int k = 0; k < N / 2; ++k) contend_idle_run<2>();
            if constexpr (N % 2 == 1) {
                contend_at(access);
                access += 1;
            }
        } else {
            access += N;
        }
    }

    [[gnu::always_inline]] inline uint32_t fetch8() {
        const uint32_t v = static_cast<uint32_t>(mem_read(pc));
        pc = (pc + 1) & 0xFFFF;
        return v;
    }

    [[gnu::always_inline]] inline uint32_t fetch16() {
        const uint32_t low = fetch8();
        return low | (fetch8() << 8);
    }

    [[gnu::always_inline]] inline void skip_pc(uint32_t n) { pc = (pc + n) & 0xFFFF; }

    // The operand bytes of a branch not taken: read, as the processor does, and dropped.
    [[gnu::always_inline]] inline void skip_operand8() { (void)fetch8(); }
    [[gnu::always_inline]] inline void skip_operand16() { (void)fetch16(); }

    // The high byte goes first, to SP - 1, as on the processor's bus.
    [[gnu::always_inline]] inline void push16(uint32_t w) {
        mem_write((regs().sp - 1) & 0xFFFF, (w >> 8) & 0xFF);
        mem_write((regs().sp - 2) & 0xFFFF, w & 0xFF);
        regs().sp = (regs().sp - 2) & 0xFFFF;
    }

    [[gnu::always_inline]] inline uint32_t pop16() {
        const uint32_t low = static_cast<uint32_t>(mem_read(regs().sp));
        const uint32_t high = static_cast<uint32_t>(mem_read((regs().sp + 1) & 0xFFFF));
        regs().sp = (regs().sp + 2) & 0xFFFF;
        return low | (high << 8);
    }

    // The address of the memory operand: (HL), or (IX+d)/(IY+d) with d read at PC and then IDLE
    // T-states of adding it before the operand's cycle: 5 with d's address on the bus, or in the DD CB
    // and FD CB forms (whose opcode byte follows d) 2 with the opcode byte's.
    template <int X, int IDLE = 5>
    [[gnu::always_inline]] inline uint32_t operand_address() {
        if constexpr (X == 0) {
            return hl;
        } else {
            const uint32_t d = fetch8();
            bus_idle_at(IDLE == 5 ? (pc - 1) & 0xFFFF : pc, IDLE);
            const uint32_t address =
                (index_reg<X>() + static_cast<uint32_t>(static_cast<int8_t>(d))) & 0xFFFF;
            regs().memptr = address;
            return address;
        }
    }

    // 8-bit arithmetic and logic on A by operation code (bits 3-5 of the opcode): ADD ADC SUB SBC AND XOR
    // OR CP. F is rebuilt whole, bits 5 and 3 from the result (CP: from the operand).
    template <int OP>
    [[gnu::always_inline]] inline void alu8(uint32_t x) {
        const uint32_t acc = reg_a();
        if constexpr (OP <= 3 || OP == 7) {
            uint32_t carry = 0;
            if constexpr (OP == 1 || OP == 3) carry = reg_f() & FLAG_C;
            if constexpr (OP <= 1) {
                const uint32_t res = acc + x + carry;
                set_flags(sz53(res) | ((acc ^ x ^ res) & FLAG_H) | (((acc ^ res) & (x ^ res) & 0x80) >> 5) |
                          ((res >> 8) & FLAG_C));
                reg_a() = static_cast<uint8_t>(res);
            } else {
                const uint32_t res = acc - x - carry;
                const uint32_t common = ((acc ^ x ^ res) & FLAG_H) | (((acc ^ x) & (acc ^ res) & 0x80) >> 5) |
                                        FLAG_N | ((res >> 8) & FLAG_C);
                if constexpr (OP != 7) {
                    set_flags(sz53(res) | common);
                    reg_a() = static_cast<uint8_t>(res);
                } else {
                    set_flags((sz53(res) & ~FLAGS_53) | (x & FLAGS_53) | common);
                }
            }
        } else if constexpr (OP == 4) {
            const uint32_t res = acc & x;
            reg_a() = static_cast<uint8_t>(res);
            set_flags(sz53p(res) | FLAG_H);
        } else if constexpr (OP == 5) {
            const uint32_t res = (acc ^ x) & 0xFF;
            reg_a() = static_cast<uint8_t>(res);
            set_flags(sz53p(res));
        } else {
            const uint32_t res = (acc | x) & 0xFF;
            reg_a() = static_cast<uint8_t>(res);
            set_flags(sz53p(res));
        }
    }

    [[gnu::always_inline]] inline uint8_t inc8(uint32_t v) {
        const uint32_t res = (v + 1) & 0xFF;
        set_flags((reg_f() & FLAG_C) | sz53(res) | ((v & 0x0F) == 0x0F ? FLAG_H : 0) |
                  (res == 0x80 ? FLAG_PV : 0));
        return static_cast<uint8_t>(res);
    }

    [[gnu::always_inline]] inline uint8_t dec8(uint32_t v) {
        const uint32_t res = (v - 1) & 0xFF;
        set_flags((reg_f() & FLAG_C) | sz53(res) | ((v & 0x0F) == 0 ? FLAG_H : 0) |
                  (res == 0x7F ? FLAG_PV : 0) | FLAG_N);
        return static_cast<uint8_t>(res);
    }

    // ADD HL,rr (and ADD IX/IY,rr): S, Z, P/V kept; H from bit 11, C from bit 15, bits 5 and 3 from
    // the result's high byte; N cleared. The latch holds the first operand plus one.
    [[gnu::always_inline]] inline void add16(uint32_t& dst, uint32_t src) {
        const uint32_t res = dst + src;
        regs().memptr = (dst + 1) & 0xFFFF;
        set_flags((reg_f() & (FLAG_S | FLAG_Z | FLAG_PV)) | (((dst ^ src ^ res) >> 8) & FLAG_H) |
                  ((res >> 8) & FLAGS_53) | ((res >> 16) & FLAG_C));
        dst = res & 0xFFFF;
    }

    // The rotates and shifts of the CB group by operation code (bits 3-5): the result, with F rebuilt
    // from it and the new carry.
    template <int OP>
    [[gnu::always_inline]] inline uint8_t rot8(uint32_t v) {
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
        set_flags(sz53p(res) | c);
        return static_cast<uint8_t>(res);
    }

    // BIT b: Z and P/V when the bit is clear, S for bit 7 set, H set, N cleared, C kept; bits 5 and 3
    // from `xy`: the operand for a register, the latch's high byte for (HL), the address's for (IX+d).
    template <int B>
    [[gnu::always_inline]] inline void bit8(uint32_t v, uint32_t xy) {
        uint32_t flags = (reg_f() & FLAG_C) | FLAG_H | (xy & FLAGS_53);
        if (!(v & (1u << B))) flags |= FLAG_Z | FLAG_PV;
        if constexpr (B == 7) flags |= v & FLAG_S;
        set_flags(flags);
    }
};

}  // namespace z80
