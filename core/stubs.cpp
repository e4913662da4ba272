// Temporary definitions until the processor core lands.
#include "core/z80.h"
Z80Regs regs;
int32_t tstates, frame_tstates, line_tstates, first_line_phase;
int emulator_running, single_step;
OpHandler op_main[256], op_cb[256], op_ed[256], op_dd[256], op_fd[256], op_ddcb[256], op_fdcb[256];
int32_t cycles_main[256], cycles_cb[256], cycles_ed[256], cycles_index[256], cycles_index_cb[256];
uint8_t sz_flags[256], szp_flags[256];
int flag_tables_pending = 1;
void z80_reset() { regs = Z80Regs{}; regs.sp = 0xF000; tstates = 0; }
void z80_set_regs(const Z80Regs& from) { regs = from; }
void z80_get_regs(Z80Regs& to) { to = regs; }
void build_flag_tables() {}
int run_frame() { return emulator_running; }
void run_emulation() { while (run_frame()) {} }
void z80_interrupt(int) {}
void prefix_cb() {}
void prefix_ed() {}
void prefix_dd() {}
void prefix_fd() {}
void prefix_ddcb() {}
void prefix_fdcb() {}
void ed_trap_hook(Z80Regs&) {}
void reti_hook() {}
void retn_hook() {}
