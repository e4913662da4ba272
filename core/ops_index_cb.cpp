// The DD CB and FD CB tables: rotates, shifts, BIT, RES and SET on (IX+d) or (IY+d), the forms with a
// register code other than 6 copying their result into that register.
#include "core/ops_index_cb.h"

OpHandler op_ddcb[256];
OpHandler op_fdcb[256];
int32_t cycles_index_cb[256];

namespace z80 {

namespace {

struct IndexCbTables {
    IndexCbTables() { init_index_cb_tables(); }
};
const IndexCbTables index_cb_tables;

}  // namespace

void init_index_cb_tables() {
    fill_table<IndexCb<1>::Op>(op_ddcb, std::make_index_sequence<256>());
    fill_table<IndexCb<2>::Op>(op_fdcb, std::make_index_sequence<256>());
    // Every form reads (IX+d) or (IY+d); all but BIT write it back too, whatever the register code.
    for (int op = 0; op < 256; ++op) cycles_index_cb[op] = (op >> 6) == 1 ? 20 : 23;
}

}  // namespace z80

void prefix_ddcb() {
    const int op = mem_read((regs.pc + 1) & 0xFFFF);
    tstates += cycles_index_cb[op];
    op_ddcb[op]();
    regs.pc = (regs.pc + 1) & 0xFFFF;
}

void prefix_fdcb() {
    const int op = mem_read((regs.pc + 1) & 0xFFFF);
    tstates += cycles_index_cb[op];
    op_fdcb[op]();
    regs.pc = (regs.pc + 1) & 0xFFFF;
}
