// The DD and FD tables: the unprefixed instructions with IX or IY in place of HL, H and L, or (HL).
// Opcodes without an index meaning are handed back to the frame loop to run unprefixed.
#include "core/ops_index.h"

OpHandler op_dd[256];
OpHandler op_fd[256];
int32_t cycles_index[256];

namespace z80 {

namespace {

template <int OP>
struct DdOp : HlOp<1, OP> {};
template <int OP>
struct FdOp : HlOp<2, OP> {};

// DD 64 and DD 65 do their load and then stop in the debugger before the next instruction.
template <int OP>
void dd_debug_stop() {
    HlOp<1, OP>::run();
    single_step = 1;
}

struct IndexTables {
    IndexTables() { init_index_tables(); }
};
const IndexTables index_tables;

}  // namespace

void init_index_tables() {
    OpHandler dd_all[256], fd_all[256];
    fill_table<DdOp>(dd_all, std::make_index_sequence<256>());
    fill_table<FdOp>(fd_all, std::make_index_sequence<256>());
    for (int op = 0; op < 256; ++op) {
        op_dd[op] = index_pass_through;
        op_fd[op] = index_pass_through;
        cycles_index[op] = 0;
    }
    for (const IndexEntry& e : index_entries) {
        op_dd[e.op] = dd_all[e.op];
        op_fd[e.op] = fd_all[e.op];
        cycles_index[e.op] = e.cycles;
    }
    op_dd[0x64] = dd_debug_stop<0x64>;
    op_dd[0x65] = dd_debug_stop<0x65>;
    op_dd[0xCB] = prefix_ddcb;
    op_fd[0xCB] = prefix_fdcb;
}

}  // namespace z80

void prefix_dd() { z80::dispatch_prefixed(op_dd, cycles_index); }

void prefix_fd() { z80::dispatch_prefixed(op_fd, cycles_index); }
