// Z80 register block, frame clock, dispatch and T-state tables, frame loop.
#pragma once
#include <cstdint>

struct Z80Regs {
    uint32_t af, bc, de, hl, ix, iy, pc, sp;
    uint32_t af_alt, bc_alt, de_alt, hl_alt;
    uint32_t iff1, iff2, halted, im, i, r, r_bit7;
};

// The one register block of the processor.
extern Z80Regs regs;

// Frame clock.
extern int32_t tstates;
extern int32_t frame_tstates;
extern int32_t line_tstates;
extern int32_t first_line_phase;

// Control flags.
extern int emulator_running;
extern int single_step;

constexpr int INT_NONE = -1;

using OpHandler = void (*)();

extern OpHandler op_main[256];
extern OpHandler op_cb[256];
extern OpHandler op_ed[256];
extern OpHandler op_dd[256];
extern OpHandler op_fd[256];
extern OpHandler op_ddcb[256];
extern OpHandler op_fdcb[256];

extern int32_t cycles_main[256];
extern int32_t cycles_cb[256];
extern int32_t cycles_ed[256];
extern int32_t cycles_index[256];
extern int32_t cycles_index_cb[256];

extern uint8_t sz_flags[256];
extern uint8_t szp_flags[256];
extern int flag_tables_pending;

void z80_reset();
void z80_set_regs(const Z80Regs& from);
void z80_get_regs(Z80Regs& to);
void build_flag_tables();
int run_frame();
void run_emulation();
void z80_interrupt(int request);

void prefix_cb();
void prefix_ed();
void prefix_dd();
void prefix_fd();
void prefix_ddcb();
void prefix_fdcb();

// Hooks that do nothing in this system.
void ed_trap_hook(Z80Regs& r);
void reti_hook();
void retn_hook();
