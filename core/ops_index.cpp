// The DD and FD tables: the unprefixed instructions with IX or IY in place of HL, H and L, or (HL).
// Opcodes without an index meaning are handed back to the frame loop to run unprefixed.
#include "core/ops_index.h"

OpHandler op_dd[256];
OpHandler op_fd[256];
int32_t cycles_index[256];

namespace z80 {

namespace {

template <int OP>
struct DdOp : IndexOp<1, OP> {};
template <int OP>
struct FdOp : IndexOp<2, OP> {};

struct IndexTables {
    IndexTables() { init_index_tables(); }
};
const IndexTables index_tables;

}  // namespace

void init_index_tables() {
    fill_table<DdOp>(op_dd, std::make_index_sequence<256>());
    fill_table<FdOp>(op_fd, std::make_index_sequence<256>());
    for (int op = 0; op < 256; ++op) cycles_index[op] = op == 0xCB ? 0 : PASS_THROUGH_CYCLES;
    for (const IndexEntry& e : index_entries) cycles_index[e.op] = e.cycles;
}

}  // namespace z80

void prefix_dd() { z80::dispatch_prefixed(op_dd, cycles_index); }

void prefix_fd() { z80::dispatch_prefixed(op_fd, cycles_index); }
