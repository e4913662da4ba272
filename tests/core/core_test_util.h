// Helpers of the processor core tests: a bare uncontended machine with code at 0x8000, and a
// table-driven runner for single instructions.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/step.h"
#include "core/z80.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "tests/support/fresh_machine.h"

namespace core_test {

constexpr uint32_t CODE = 0x8000;

// The shared fresh machine of the model (the Pentagon: no contention) with both ROM slots cleared,
// registers reset, no key held, tables built.
inline void bare_machine(int model = MODEL_PENTAGON) {
    test_support::fresh_machine(model);
    std::memset(memory_tables.rom_slot0, 0, sizeof memory_tables.rom_slot0);
    std::memset(memory_tables.rom_slot1, 0, sizeof memory_tables.rom_slot1);
    z80_reset(spectrum);
    for (auto& row : spectrum.ula.keyboard_rows) row = 0xFF;  // no key held: the keyboard ports read 0xBF
}

// A bus that passes everything on to the bus installed before it, installed while it lives: a test
// overrides the part it watches or replaces.
struct BusOverride : z80::Bus {
    z80::Bus* const next = z80::install_bus(*this);
    BusOverride() = default;
    BusOverride(const BusOverride&) = delete;
    BusOverride& operator=(const BusOverride&) = delete;
    ~BusOverride() override { z80::install_bus(*next); }
    int port_in(uint32_t port) override { return next->port_in(port); }
    void port_out(uint32_t port, uint32_t value) override { next->port_out(port, value); }
    void scanline_tick(int n) override { next->scanline_tick(n); }
    void frame_begin() override { next->frame_begin(); }
    void tape_frame_end(int32_t length) override { next->tape_frame_end(length); }
    int frame_end() override { return next->frame_end(); }
    void fetch_watched(Z80Regs& r) override { next->fetch_watched(r); }
    void debugger_enter(Z80Regs& r) override { next->debugger_enter(r); }
    void screen_write(uint32_t offset, int32_t t) override { next->screen_write(offset, t); }
};

inline void poke(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
        spectrum.memory.ram[address & 0xFFFF] = b;
        address = (address + 1) & 0xFFFF;
    }
}

// Everything a case may set before and check after. Registers are named by their byte or pair.
enum Field {
    AF,
    BC,
    DE,
    HL,
    IX,
    IY,
    SP,
    PC,
    AF_ALT,
    BC_ALT,
    DE_ALT,
    HL_ALT,
    IFF1,
    IFF2,
    HALTED,
    IM,
    I,
    R7,
    MEMPTR,
    A,
    F,
    B,
    C,
    D,
    E,
    H,
    L,
    T,       // T-states spent (check only)
    R_DELTA  // growth of the refresh counter (check only)
};

inline uint32_t* word_of(Field f) {
    switch (f) {
        case AF:
        case A:
        case F:
            return &spectrum.cpu.regs.af;
        case BC:
        case B:
        case C:
            return &spectrum.cpu.regs.bc;
        case DE:
        case D:
        case E:
            return &spectrum.cpu.regs.de;
        case HL:
        case H:
        case L:
            return &spectrum.cpu.regs.hl;
        case IX:
            return &spectrum.cpu.regs.ix;
        case IY:
            return &spectrum.cpu.regs.iy;
        case SP:
            return &spectrum.cpu.regs.sp;
        case PC:
            return &spectrum.cpu.regs.pc;
        case AF_ALT:
            return &spectrum.cpu.regs.af_alt;
        case BC_ALT:
            return &spectrum.cpu.regs.bc_alt;
        case DE_ALT:
            return &spectrum.cpu.regs.de_alt;
        case HL_ALT:
            return &spectrum.cpu.regs.hl_alt;
        case IFF1:
            return &spectrum.cpu.regs.iff1;
        case IFF2:
            return &spectrum.cpu.regs.iff2;
        case HALTED:
            return &spectrum.cpu.regs.halted;
        case IM:
            return &spectrum.cpu.regs.im;
        case I:
            return &spectrum.cpu.regs.i;
        case R7:
            return &spectrum.cpu.regs.r_bit7;
        case MEMPTR:
            return &spectrum.cpu.regs.memptr;
        default:
            return nullptr;
    }
}

inline bool is_high_byte(Field f) { return f == A || f == B || f == D || f == H; }
inline bool is_low_byte(Field f) { return f == F || f == C || f == E || f == L; }

inline void set_field(Field f, uint32_t v) {
    uint32_t* w = word_of(f);
    if (is_high_byte(f))
        *w = (*w & 0x00FF) | ((v & 0xFF) << 8);
    else if (is_low_byte(f))
        *w = (*w & 0xFF00) | (v & 0xFF);
    else
        *w = v;
}

inline uint32_t get_field(Field f) {
    const uint32_t* w = word_of(f);
    if (is_high_byte(f)) return (*w >> 8) & 0xFF;
    if (is_low_byte(f)) return *w & 0xFF;
    return *w;
}

using Settings = std::vector<std::pair<Field, uint32_t>>;
using Bytes = std::vector<std::pair<uint32_t, uint8_t>>;

struct Case {
    const char* name;
    std::vector<uint8_t> code;  // placed at 0x8000, where PC starts
    Settings before = {};
    Bytes memory_before = {};
    Settings after = {};
    Bytes memory_after = {};
    int steps = 1;  // dispatches by the frame loop's instruction step
};

// Runs one case and checks every expectation; the case's name labels the failures.
inline void run_case(const Case& c) {
    SCOPED_TRACE(c.name);
    bare_machine();
    for (size_t k = 0; k < c.code.size(); ++k) spectrum.memory.ram[CODE + k] = c.code[k];
    spectrum.cpu.regs.pc = CODE;
    for (const auto& [f, v] : c.before) set_field(f, v);
    for (const auto& [a, v] : c.memory_before) {
        if (a < 0x4000)
            memory_tables.rom_slot0[a] = v;  // the ROM the Pentagon shows after reset
        else
            spectrum.memory.ram[a] = v;
    }
    const uint32_t r0 = spectrum.cpu.regs.r;
    spectrum.cpu.tstates = 0;
    for (int k = 0; k < c.steps; ++k) z80::instruction_step();
    for (const auto& [f, v] : c.after) {
        if (f == T)
            EXPECT_EQ(spectrum.cpu.tstates, static_cast<int32_t>(v)) << "T-states";
        else if (f == R_DELTA)
            EXPECT_EQ(spectrum.cpu.regs.r - r0, v) << "R";
        else
            EXPECT_EQ(get_field(f), v) << "field " << f;
    }
    for (const auto& [a, v] : c.memory_after) EXPECT_EQ(mem_read(spectrum, a), v) << "memory at " << a;
}

inline void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) run_case(c);
}

}  // namespace core_test
