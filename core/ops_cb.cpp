// The CB table: rotates, shifts, BIT, RES and SET on a register or on (HL).
#include "core/ops_cb.h"

OpHandler op_cb[256];
int32_t cycles_cb[256];

namespace z80 {

namespace {

struct CbTables {
    CbTables() { init_cb_tables(); }
};
const CbTables cb_tables;

}  // namespace

void init_cb_tables() {
    fill_table<CbOp>(op_cb, std::make_index_sequence<256>());
    for (int op = 0; op < 256; ++op) {
        if ((op & 7) != 6)
            cycles_cb[op] = 8;
        else
            cycles_cb[op] = (op >> 6) == 1 ? 12 : 15;
    }
}

}  // namespace z80

void prefix_cb() { z80::dispatch_prefixed(op_cb, cycles_cb); }
