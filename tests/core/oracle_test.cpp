// Random instruction sequences run on this core and on libz80ex side by side, one instruction at a
// time, comparing registers with every bit of F, timing and memory; the internal address latch shows
// through BIT n,(HL), which the sequences are given often. Both read 0xFF from every port and their
// writes to ports go nowhere. Left out are the forms whose behaviour here is defined differently from
// a real Z80 or that need the machine around the processor: prefixes without an index meaning (a
// step of their own here, part of the next instruction's step there), HALT, LD A,R and the two forms
// that open the debugger. A sequence ends when PC leaves RAM (a jump into the ROM).
//
// Where libz80ex itself differs from the processor, bits are left out of the comparison: bits 5 and 3
// of SCF and CCF after an instruction that did not compute the flags (libz80ex takes them from A
// alone, the processor from A OR F), and of a repeating block instruction going round again (the
// processor takes them from the high byte of PC + 1), with H and P/V too for the input and output
// forms (which the processor's count of B changes then).
#include <gtest/gtest.h>

#ifdef QORVAN_HAVE_Z80EX
#include <z80ex/z80ex.h>

#include <cstring>
#include <random>
#include <string>

#include "core_test_util.h"

namespace {

using core_test::bare_machine;

uint8_t ex_memory[65536];

Z80EX_BYTE ex_read(Z80EX_CONTEXT*, Z80EX_WORD addr, int, void*) { return ex_memory[addr]; }
// The addresses the reference wrote during the current instruction.
uint16_t ex_written[16];
int ex_written_count;

void ex_write(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void*) {
    if (addr >= 0x4000) ex_memory[addr] = value;  // the ROM ignores writes in both machines
    if (ex_written_count < 16) ex_written[ex_written_count++] = addr;
}
Z80EX_BYTE ex_port_read(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
void ex_port_write(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE ex_int_read(Z80EX_CONTEXT*, void*) { return 0xFF; }

// What the comparison leaves out for one instruction.
struct Kind {
    bool allowed = false;
    bool repeating = false;       // LDIR family: counter kept small
    bool cp_repeat = false;       // CPIR/CPDR: the reference steps once per pass
    bool io_repeat = false;       // INIR/INDR/OTIR/OTDR: counter kept small
    bool scf_ccf_with_f = false;  // SCF/CCF after an instruction that left F
    bool repeat_taken = false;    // a repeating block instruction going round again
};

// HALT waits for the frame's interrupt.
bool is_halt(uint8_t op) { return op == 0x76; }

bool has_index_meaning(uint8_t op) {
    static const uint8_t ops[] = {0x09, 0x19, 0x29, 0x39, 0x21, 0x22, 0x2A, 0x23, 0x2B, 0x24, 0x25,
                                  0x2C, 0x2D, 0x26, 0x2E, 0x34, 0x35, 0x36, 0xE1, 0xE3, 0xE5, 0xF9};
    for (uint8_t o : ops)
        if (o == op) return true;
    if (op >= 0x40 && op < 0x80 && op != 0x76) {
        const int y = (op >> 3) & 7, z = op & 7;
        if (y == 6 || z == 6) return true;
        if (y == 4 || y == 5 || z == 4 || z == 5) return true;
    }
    if (op >= 0x80 && op < 0xC0) {
        const int z = op & 7;
        return z == 4 || z == 5 || z == 6;
    }
    return false;
}

Kind classify(const uint8_t* code) {
    Kind k;
    const uint8_t op = code[0];
    if (op == 0xCB) {
        k.allowed = true;
    } else if (op == 0xED) {
        const uint8_t e = code[1];
        if (e >= 0x40 && e < 0x80) {
            const int z = e & 7;
            k.allowed = z <= 6 || e == 0x47 || e == 0x4F || e == 0x57 || e == 0x67 || e == 0x6F;
        }
        if ((e >= 0xA0 && e <= 0xA3) || (e >= 0xA8 && e <= 0xAB)) k.allowed = true;
        if (e == 0xB2 || e == 0xBA || e == 0xB3 || e == 0xBB) k.allowed = k.io_repeat = true;
        if (e == 0xB0 || e == 0xB8) k.allowed = k.repeating = true;
        if (e == 0xB1 || e == 0xB9) k.allowed = k.cp_repeat = true;
        // An undefined second byte: two NOPs on both.
        const bool block = e >= 0xA0 && e < 0xC0 && (e & 7) < 4;
        if ((e < 0x40 || e >= 0x80 || (e & 0xF7) == 0x77) && !block) k.allowed = true;
    } else if (op == 0xDD || op == 0xFD) {
        const uint8_t o = code[1];
        if (o == 0xCB) {
            k.allowed = true;
        } else {
            // DD 64 and DD 65 open the debugger when their breakpoints are on.
            k.allowed = (has_index_meaning(o) || o == 0xE9) && !(op == 0xDD && (o == 0x64 || o == 0x65));
        }
    } else {
        k.allowed = !is_halt(op);
    }
    return k;
}

uint32_t flag_mask(const Kind& k) {
    if (k.repeat_taken && k.io_repeat) return 0xC3;
    return k.scf_ccf_with_f || k.repeat_taken ? 0xD7 : 0xFF;
}

// Both cores' ports: every read gives 0xFF, writes go nowhere.
struct OpenPorts : core_test::BusOverride {
    int port_in(uint32_t) override { return 0xFF; }
    void port_out(uint32_t, uint32_t) override {}
};

struct Pair {
    Z80_REG_T ex;
    uint32_t* ours;
    const char* name;
};

class Oracle {
   public:
    Oracle() {
        cpu_ = z80ex_create(ex_read, nullptr, ex_write, nullptr, ex_port_read, nullptr, ex_port_write,
                            nullptr, ex_int_read, nullptr);
    }
    ~Oracle() { z80ex_destroy(cpu_); }

    // Random registers and memory in both machines, random code at 0x8000.
    void start(std::mt19937& rng) {
        bare_machine();
        for (uint32_t a = 0x4000; a < 0x10000; a += 4) {
            const uint32_t v = rng();
            std::memcpy(spectrum.memory.ram + a, &v, 4);
        }
        for (uint32_t a = 0; a < 0x4000; a += 4) {
            const uint32_t v = rng();
            std::memcpy(memory_tables.rom_slot0 + a, &v, 4);
        }
        std::memcpy(ex_memory, memory_tables.rom_slot0, 0x4000);
        std::memcpy(ex_memory + 0x4000, spectrum.memory.ram + 0x4000, 0xC000);
        z80ex_reset(cpu_);
        for (const Pair& p : pairs()) {
            const uint32_t v = rng() & 0xFFFF;
            *p.ours = v;
            z80ex_set_reg(cpu_, p.ex, static_cast<Z80EX_WORD>(v));
        }
        // The sequence starts with JP to the next address, which leaves both latches alike.
        const uint8_t jump[] = {0xC3, (core_test::CODE + 3) & 0xFF, (core_test::CODE + 3) >> 8};
        for (int k = 0; k < 3; ++k)
            spectrum.memory.ram[core_test::CODE + k] = ex_memory[core_test::CODE + k] = jump[k];
        spectrum.cpu.regs.pc = core_test::CODE;
        z80ex_set_reg(cpu_, regPC, core_test::CODE);
        spectrum.cpu.regs.i = rng() & 0xFF;
        z80ex_set_reg(cpu_, regI, static_cast<Z80EX_WORD>(spectrum.cpu.regs.i));
        spectrum.cpu.regs.iff1 = spectrum.cpu.regs.iff2 = rng() & 1;
        z80ex_set_reg(cpu_, regIFF1, static_cast<Z80EX_WORD>(spectrum.cpu.regs.iff1));
        z80ex_set_reg(cpu_, regIFF2, static_cast<Z80EX_WORD>(spectrum.cpu.regs.iff2));
    }

    // Runs the instruction at PC on both if it is one that is compared. Returns false to end the
    // sequence (an instruction left out, or a mismatch, which has been reported).
    bool step(std::mt19937& rng, std::string& trace) {
        uint8_t code[4];
        Kind kind;
        for (;;) {
            for (int k = 0; k < 4; ++k) code[k] = ram_view((spectrum.cpu.regs.pc + k) & 0xFFFF);
            kind = classify(code);
            if (kind.allowed) break;
            if (spectrum.cpu.regs.pc < 0x4000 || spectrum.cpu.regs.pc > 0xFFFC) return false;
            random_instruction(rng, spectrum.cpu.regs.pc);
        }
        char text[64];
        std::snprintf(text, sizeof text, "%04X: %02X %02X %02X %02X\n", spectrum.cpu.regs.pc, code[0],
                      code[1], code[2], code[3]);
        trace += text;
        if (kind.repeating || kind.cp_repeat || kind.io_repeat) {
            spectrum.cpu.regs.bc &= kind.io_repeat ? 0x7FF : 0x1FF;  // keep the block short in both
            z80ex_set_reg(cpu_, regBC, static_cast<Z80EX_WORD>(spectrum.cpu.regs.bc));
        }
        // R counts the fetches: the instruction before computed the flags when it counts this one's.
        kind.scf_ccf_with_f =
            (code[0] == 0x37 || code[0] == 0x3F) && spectrum.cpu.regs.flags_r != spectrum.cpu.regs.r;
        const uint32_t start_pc = spectrum.cpu.regs.pc;
        ex_written_count = 0;
        spectrum.cpu.tstates = 0;
        // CPIR and CPDR run all their rounds in one step, as the reference does, when the limit
        // lets them.
        if (kind.cp_repeat) spectrum.cpu.run_limit = INT32_MAX / 2;
        z80::instruction_step();
        spectrum.cpu.run_limit = INT32_MIN;
        kind.repeat_taken = (kind.repeating || kind.io_repeat) && spectrum.cpu.regs.pc == start_pc;
        int ex_t = 0;
        do {
            ex_t += z80ex_step(cpu_);
            while (z80ex_last_op_type(cpu_) != 0) ex_t += z80ex_step(cpu_);
        } while (kind.cp_repeat && z80ex_get_reg(cpu_, regPC) == start_pc);
        return compare(kind, ex_t, trace);
    }

    // Every byte written by either core has been compared as it was written, except writes by this
    // core that the reference did not make: the whole of RAM catches those.
    void compare_all_memory(const std::string& trace) {
        EXPECT_EQ(0, std::memcmp(ex_memory + 0x4000, spectrum.memory.ram + 0x4000, 0xC000)) << trace;
    }

   private:
    // Four random bytes at a, biased towards the prefixed tables so that each gets its share.
    static void random_instruction(std::mt19937& rng, uint32_t a) {
        static const uint8_t prefixes[] = {0xCB, 0xED, 0xDD, 0xFD};
        const uint32_t v = rng();
        uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        const uint32_t pick = rng() % 9;
        if (pick < 4) bytes[0] = prefixes[pick];
        if (pick == 4) {  // BIT n,(HL), which shows the latch
            bytes[0] = 0xCB;
            bytes[1] = static_cast<uint8_t>(0x46 | (bytes[1] & 0x38));
        }
        for (int k = 0; k < 4; ++k) spectrum.memory.ram[a + k] = ex_memory[a + k] = bytes[k];
    }

    static uint8_t ram_view(uint32_t a) {
        return a < 0x4000 ? memory_tables.rom_slot0[a] : spectrum.memory.ram[a];
    }

    static const std::vector<Pair>& pairs() {
        static const std::vector<Pair> p = {
            {regAF, &spectrum.cpu.regs.af, "AF"},       {regBC, &spectrum.cpu.regs.bc, "BC"},
            {regDE, &spectrum.cpu.regs.de, "DE"},       {regHL, &spectrum.cpu.regs.hl, "HL"},
            {regIX, &spectrum.cpu.regs.ix, "IX"},       {regIY, &spectrum.cpu.regs.iy, "IY"},
            {regSP, &spectrum.cpu.regs.sp, "SP"},       {regAF_, &spectrum.cpu.regs.af_alt, "AF'"},
            {regBC_, &spectrum.cpu.regs.bc_alt, "BC'"}, {regDE_, &spectrum.cpu.regs.de_alt, "DE'"},
            {regHL_, &spectrum.cpu.regs.hl_alt, "HL'"}, {regPC, &spectrum.cpu.regs.pc, "PC"},
        };
        return p;
    }

    bool compare(const Kind& kind, int ex_t, const std::string& trace) {
        bool same = true;
        for (const Pair& p : pairs()) {
            uint32_t ours = *p.ours, theirs = z80ex_get_reg(cpu_, p.ex);
            if (p.ex == regAF) {
                ours &= 0xFF00 | flag_mask(kind);
                theirs &= 0xFF00 | flag_mask(kind);
            }
            if (ours != theirs) {
                ADD_FAILURE() << p.name << " ours " << std::hex << ours << " reference " << theirs << "\n"
                              << trace;
                same = false;
            }
        }
        const uint32_t extra[][2] = {{spectrum.cpu.regs.i, z80ex_get_reg(cpu_, regI)},
                                     {spectrum.cpu.regs.im, z80ex_get_reg(cpu_, regIM)},
                                     {spectrum.cpu.regs.iff1, z80ex_get_reg(cpu_, regIFF1)},
                                     {spectrum.cpu.regs.iff2, z80ex_get_reg(cpu_, regIFF2)}};
        for (const auto& e : extra) {
            if (e[0] != e[1]) {
                ADD_FAILURE() << "I/IM/IFF ours " << e[0] << " reference " << e[1] << "\n" << trace;
                same = false;
            }
        }
        if (!kind.cp_repeat && spectrum.cpu.tstates != ex_t) {
            ADD_FAILURE() << "T-states ours " << spectrum.cpu.tstates << " reference " << ex_t << "\n"
                          << trace;
            same = false;
        }
        for (int k = 0; k < ex_written_count; ++k) {
            const uint16_t a = ex_written[k];
            if (ex_memory[a] != ram_view(a)) {
                ADD_FAILURE() << "memory at " << std::hex << a << " ours " << int(ram_view(a))
                              << " reference " << int(ex_memory[a]) << "\n"
                              << trace;
                same = false;
            }
        }
        // The flag bits left out of the comparison would otherwise spread (PUSH AF, EX AF,AF'): carry
        // this core's F over into the reference before the next instruction.
        z80ex_set_reg(cpu_, regAF, static_cast<Z80EX_WORD>(spectrum.cpu.regs.af));
        z80ex_set_reg(cpu_, regAF_, static_cast<Z80EX_WORD>(spectrum.cpu.regs.af_alt));
        return same;
    }

    Z80EX_CONTEXT* cpu_;
    OpenPorts ports_;
};

TEST(CoreOracle, RandomSequencesMatchTheReferenceCore) {
    Oracle oracle;
    std::mt19937 rng(20261223);
    int compared = 0;
    for (int sequence = 0; sequence < 2000 && !HasFailure(); ++sequence) {
        oracle.start(rng);
        std::string trace;
        for (int k = 0; k < 200; ++k) {
            if (!oracle.step(rng, trace)) break;
            ++compared;
        }
        oracle.compare_all_memory(trace);
    }
    // Sequences end early only when PC leaves RAM; most instructions must have been compared.
    EXPECT_GT(compared, 150000);
}

}  // namespace

#endif
