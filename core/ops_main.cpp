// The unprefixed instruction table, its base T-states and the DAA table.
#include "core/ops_hl.h"

OpHandler op_main[256];

int32_t cycles_main[256] = {
    4, 10, 7,  6,  4,  4,  7,  4,  4, 11, 7,  6,  4,  4,  7, 4,   // 0_
    8, 10, 7,  6,  4,  4,  7,  4,  7, 11, 7,  6,  4,  4,  7, 4,   // 1_
    7, 10, 16, 6,  4,  4,  7,  4,  7, 11, 16, 6,  4,  4,  7, 4,   // 2_
    7, 10, 13, 6,  11, 11, 10, 4,  7, 11, 13, 6,  4,  4,  7, 4,   // 3_
    4, 4,  4,  4,  4,  4,  7,  4,  4, 4,  4,  4,  4,  4,  7, 4,   // 4_
    4, 4,  4,  4,  4,  4,  7,  4,  4, 4,  4,  4,  4,  4,  7, 4,   // 5_
    4, 4,  4,  4,  4,  4,  7,  4,  4, 4,  4,  4,  4,  4,  7, 4,   // 6_
    7, 7,  7,  7,  7,  7,  4,  7,  4, 4,  4,  4,  4,  4,  7, 4,   // 7_
    4, 4,  4,  4,  4,  4,  7,  4,  4, 4,  4,  4,  4,  4,  7, 4,   // 8_
    4, 4,  4,  4,  4,  4,  7,  4,  4, 4,  4,  4,  4,  4,  7, 4,   // 9_
    4, 4,  4,  4,  4,  4,  7,  4,  4, 4,  4,  4,  4,  4,  7, 4,   // A_
    4, 4,  4,  4,  4,  4,  7,  4,  4, 4,  4,  4,  4,  4,  7, 4,   // B_
    5, 10, 10, 10, 10, 11, 7,  11, 5, 4,  10, 0,  10, 10, 7, 11,  // C_
    5, 10, 10, 11, 10, 11, 7,  11, 5, 4,  10, 11, 10, 0,  7, 11,  // D_
    5, 10, 10, 19, 10, 11, 7,  11, 5, 4,  10, 4,  10, 0,  7, 11,  // E_
    5, 10, 10, 4,  10, 11, 7,  11, 5, 6,  10, 4,  10, 0,  7, 11,  // F_
};

namespace z80 {

namespace {

template <int OP>
struct MainOp : HlOp<0, OP> {};

struct MainTables {
    MainTables() { init_main_tables(); }
};
const MainTables main_tables;

}  // namespace

void op_nop() {}
void op_ld_mem_hl() { on_record<HlOp<0, 0x22>>(); }
void op_ld_hl_mem() { on_record<HlOp<0, 0x2A>>(); }

void init_main_tables() {
    fill_table<MainOp>(op_main, std::make_index_sequence<256>());
    op_main[0x00] = op_nop;
    op_main[0x22] = op_ld_mem_hl;
    op_main[0x2A] = op_ld_hl_mem;
    op_main[0xCB] = prefix_cb;
    op_main[0xDD] = prefix_dd;
    op_main[0xED] = prefix_ed;
    op_main[0xFD] = prefix_fd;
}

}  // namespace z80
