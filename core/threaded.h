// The frame loop's instruction dispatch: every opcode of every group has a handler function of its
// own that takes the working registers as its arguments, runs the instruction and ends by fetching
// the next opcode and jumping to that opcode's handler, a tail call with the same arguments. So the
// registers stay in host registers from one instruction to the next, allocated one small handler at
// a time, and each handler's jump to the next is a branch of its own for the host to predict.
//
// The chain runs until the clock passes its limit (CpuState::chain_limit: run_limit in the frame loop,
// INT32_MIN for one instruction alone) and then returns, its state written back to the
// machine record. Should a build not turn the jumps into tail calls, each call returns when the chain
// stops: the depth is bounded by the instructions in one run_limit span (a scanline), as every
// instruction takes at least 4 T-states (an undefined ED pair 8, a prefix without an index meaning
// 4: core/cycles.h).
#pragma once
#include <array>
#include <cstddef>
#include <utility>

#include "core/ops_cb.h"
#include "core/ops_ed.h"
#include "core/ops_hl.h"
#include "core/ops_index.h"
#include "core/ops_index_cb.h"
#include "core/step.h"

namespace z80 {

// The opcode groups: unprefixed, CB, ED, DD, FD, DD CB, FD CB.
enum Group { GROUP_MAIN, GROUP_CB, GROUP_ED, GROUP_DD, GROUP_FD, GROUP_DDCB, GROUP_FDCB, GROUP_COUNT };

// A handler of the chain. T is the frame clock with the contention of the instruction's fetches so
// far and without the opcode's base cost; the access clock follows from it (fetches_end). A and F
// travel as one word: with one argument fewer the machine as a whole measured faster (the handlers
// need fewer registers of their own), although a run of arithmetic on A then waits for F as well.
using Threaded = void (*)(uint32_t pc, uint32_t hl, uint32_t af, uint32_t r, int32_t t);

// The handlers of each group by opcode, each group's in a file of its own (core/threaded_*.cpp), so
// that no one file compiles them all.
using ThreadedTable = std::array<Threaded, 256>;
extern const ThreadedTable threaded_main;
extern const ThreadedTable threaded_cb;
extern const ThreadedTable threaded_ed;
extern const ThreadedTable threaded_dd;
extern const ThreadedTable threaded_fd;
extern const ThreadedTable threaded_ddcb;
extern const ThreadedTable threaded_fdcb;

template <int G>
[[gnu::always_inline]] inline const ThreadedTable& threaded_ops() {
    if constexpr (G == GROUP_MAIN) return threaded_main;
    if constexpr (G == GROUP_CB) return threaded_cb;
    if constexpr (G == GROUP_ED) return threaded_ed;
    if constexpr (G == GROUP_DD) return threaded_dd;
    if constexpr (G == GROUP_FD) return threaded_fd;
    if constexpr (G == GROUP_DDCB) return threaded_ddcb;
    if constexpr (G == GROUP_FDCB) return threaded_fdcb;
}

// The ways into the chain, each from the state between two instructions. threaded_resume begins
// from the machine record's state (as run_threaded does, and after an instruction run out of line):
// it stops when the clock is past the chain's limit, and hands the instruction to the debugger when it
// single-steps. threaded_fetch fetches from anywhere: a watched page, where the watched addresses go
// out of line, contended memory, the paged bank. threaded_on_record runs one instruction out of line on
// the machine record (instruction_step, with the watched fetch and the debugger) and resumes after it.
[[gnu::noinline]] void threaded_resume(uint32_t pc, uint32_t hl, uint32_t af, uint32_t r, int32_t t);
[[gnu::noinline]] void threaded_fetch(uint32_t pc, uint32_t hl, uint32_t af, uint32_t r, int32_t t);
[[gnu::noinline]] void threaded_on_record();

// The base cost of an opcode of the group and the T-states after the instruction's start where its
// last opcode byte's read ends (the DD CB forms' fourth byte is an operand read of 3).
template <int G>
[[gnu::always_inline]] inline int32_t base_cost(int op) {
    if constexpr (G == GROUP_MAIN) return cycles_main[op];
    if constexpr (G == GROUP_CB) return cycles_cb[op];
    if constexpr (G == GROUP_ED) return cycles_ed[op];
    if constexpr (G == GROUP_DD || G == GROUP_FD) return cycles_index[op];
    return cycles_index_cb[op];
}
template <int G>
constexpr int32_t fetches_end = G == GROUP_MAIN                        ? 4
                                : (G == GROUP_DDCB || G == GROUP_FDCB) ? 11
                                                                       : 8;

// The fetch of an opcode byte at PC, at the access clock, and the jump to its handler in the group.
template <int G>
[[gnu::always_inline]] inline void jump_to(Core& c) {
    return threaded_ops<G>()[static_cast<uint32_t>(c.mem_fetch(c.pc))]((c.pc + 1) & 0xFFFF, c.hl, c.af(), c.r,
                                                                       c.tstates);
}

// The next instruction: R, its opcode fetch and the jump to its handler. In line from a page whose
// memory the fetch map gives (core/fetch_watch.h: no one watches it, and the ULA never contends its
// fetches); anywhere else through threaded_fetch, so that each handler carries one short fetch of
// its own.
[[gnu::always_inline]] inline void threaded_next(Core& c) {
    const uint32_t pc = c.pc, r = c.r + 1;
    if (const uint8_t* page = fetch_direct_page(pc)) [[likely]]
        return threaded_ops<GROUP_MAIN>()[page[pc & 0xFF]]((pc + 1) & 0xFFFF, c.hl, c.af(), r, c.tstates);
    return threaded_fetch(pc, c.hl, c.af(), c.r, c.tstates);
}

// After an instruction: back to the caller when the clock is past the chain's limit, else the next one.
// The debugger's single step is tested
// where the chain starts (threaded_resume): nothing within the chain sets it but DD 64 and DD 65,
// whose handlers go out of line after them.
[[gnu::always_inline]] inline void threaded_after(Core& c) {
    if (c.tstates > processor.cpu.chain_limit) [[unlikely]] {
        c.store();
        return;
    }
    return threaded_next(c);
}

template <int G, int OP>
void threaded_op(uint32_t pc, uint32_t hl, uint32_t af, uint32_t r, int32_t t) {
    Core c;
    c.pc = pc;
    c.hl = hl;
    c.set_af(af);
    c.r = r;
    c.access = t + fetches_end<G>;
    c.tstates = t + base_cost<G>(OP);
    if constexpr (G == GROUP_MAIN) {
        // A prefix: its second opcode byte is fetched as the first was, and chooses the handler.
        constexpr int next = OP == 0xCB ? GROUP_CB : OP == 0xED ? GROUP_ED : OP == 0xDD ? GROUP_DD : GROUP_FD;
        if constexpr (OP == 0xCB || OP == 0xED || OP == 0xDD || OP == 0xFD) {
            c.r += 1;
            return jump_to<next>(c);
        } else {
            HlOp<0, OP>::run(c);
        }
    } else if constexpr (G == GROUP_CB) {
        CbOp<OP>::run(c);
    } else if constexpr (G == GROUP_ED) {
        EdOp<OP>::run(c);
    } else if constexpr ((G == GROUP_DD || G == GROUP_FD) && OP == 0xCB) {
        // DD CB d op: the fourth byte, read after the displacement's address, chooses the handler,
        // which reads the displacement and steps over both. (CB has no index meaning of its own, so
        // its base cost is 0 and the clock here is the one the handler takes.)
        static_assert(!has_index_meaning(0xCB));
        const int op = c.mem_read((c.pc + 1) & 0xFFFF);
        return threaded_ops < G == GROUP_DD
                   ? GROUP_DDCB
                   : GROUP_FDCB > ()[static_cast<uint32_t>(op)](c.pc, c.hl, c.af(), c.r, c.tstates);
    } else if constexpr (G == GROUP_DD || G == GROUP_FD) {
        IndexOp<G == GROUP_DD ? 1 : 2, OP>::run(c);
        if constexpr (G == GROUP_DD && (OP == 0x64 || OP == 0x65)) {
            // The debugger's stop: the next instruction goes out of line, to the debugger.
            if (processor.cpu.single_step && c.tstates <= processor.cpu.chain_limit) {
                c.store();
                return threaded_on_record();
            }
        }
    } else {
        IndexCb<G == GROUP_DDCB ? 1 : 2>::template Op<OP>::run(c);
        c.pc = (c.pc + 1) & 0xFFFF;
    }
    return threaded_after(c);
}

template <int G, std::size_t... I>
constexpr ThreadedTable threaded_group(std::index_sequence<I...>) {
    return {&threaded_op<G, static_cast<int>(I)>...};
}

}  // namespace z80
