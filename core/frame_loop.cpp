// The register block, the frame clock, the flag tables, the frame loop and interrupt acceptance.
#include <algorithm>

#include "core/threaded.h"

// The ROM slots and the contention tables start a page of their own, as the machine record does
// (machine/machine_state.cpp): their reads follow the frame loop's stores to the record, and keep
// their offsets within a page against them whatever other globals a change adds before them.
alignas(4096) MemoryTables memory_tables;

namespace z80 {

[[gnu::noinline]] void instruction_hooks() {
    if (fetch_watched(processor.cpu.regs.pc)) bus->fetch_watched(processor.cpu.regs);
    if (processor.cpu.single_step) bus->debugger_enter(processor.cpu.regs);
}

namespace {

// While one lives, the chain returns after each instruction: its limit is INT32_MIN (the rounds in
// place of a repeating block instruction still go up to run_limit, as in the frame loop).
struct OneInstruction {
    const int32_t saved = processor.cpu.chain_limit;
    OneInstruction() { processor.cpu.chain_limit = INT32_MIN; }
    ~OneInstruction() { processor.cpu.chain_limit = saved; }
    OneInstruction(const OneInstruction&) = delete;
    OneInstruction& operator=(const OneInstruction&) = delete;
};

}  // namespace

int32_t instruction_step() {
    if (fetch_watched(processor.cpu.regs.pc) || processor.cpu.single_step) instruction_hooks();
    note_ir_page();
    const int32_t t0 = processor.cpu.tstates;
    const OneInstruction one;
    Core c;
    c.load();
    c.r += 1;
    c.access = t0;
    jump_to<GROUP_MAIN>(c);
    return processor.cpu.tstates - t0;
}

void run_opcode(int op, int32_t t) {
    const OneInstruction one;
    threaded_main[static_cast<uint32_t>(op) & 0xFF](processor.cpu.regs.pc, processor.cpu.regs.hl,
                                                    processor.cpu.regs.af, processor.cpu.regs.r, t);
}

namespace {

// The fetch map made again for the paging as it is now, and the chain's start again: out of line,
// so that the start keeps no frame of its own for it.
[[gnu::noinline]] void threaded_remap(uint32_t pc, uint32_t hl, uint32_t af, uint32_t r, int32_t t) {
    map_fetches();
    return threaded_resume(pc, hl, af, r, t);
}

}  // namespace

void threaded_resume(uint32_t pc, uint32_t hl, uint32_t af, uint32_t r, int32_t t) {
    if (t > processor.cpu.chain_limit) return;
    // I or the paging may have been set from outside (a snapshot, the debugger).
    note_ir_page();
    if (fetch_map_stale()) [[unlikely]]
        return threaded_remap(pc, hl, af, r, t);
    if (processor.cpu.single_step) return threaded_on_record();
    return threaded_fetch(pc, hl, af, r, t);
}

void threaded_fetch(uint32_t pc, uint32_t hl, uint32_t af, uint32_t r, int32_t t) {
    if (fetch_watched(pc)) [[unlikely]] {
        processor.cpu.regs.pc = pc;
        processor.cpu.regs.hl = hl;
        processor.cpu.regs.af = af;
        processor.cpu.regs.r = r;
        processor.cpu.tstates = t;
        processor.beam.access = t;
        return threaded_on_record();
    }
    Core c;
    c.pc = pc;
    c.hl = hl;
    c.set_af(af);
    c.r = r + 1;
    c.tstates = t;
    c.access = t;
    return jump_to<GROUP_MAIN>(c);
}

void threaded_on_record() {
    // Should a step take no time, the frame loop gets the next one back (none does: every
    // instruction takes at least 4 T-states).
    if (instruction_step() == 0) return;
    return threaded_resume(processor.cpu.regs.pc, processor.cpu.regs.hl, processor.cpu.regs.af,
                           processor.cpu.regs.r, processor.cpu.tstates);
}

void run_threaded() {
    processor.cpu.chain_limit = processor.cpu.run_limit;
    threaded_resume(processor.cpu.regs.pc, processor.cpu.regs.hl, processor.cpu.regs.af, processor.cpu.regs.r,
                    processor.cpu.tstates);
    processor.cpu.chain_limit = INT32_MIN;
}

// The NOPs of a halted processor whose PC the ULA contends: one by one within a screen line's
// fetches, counted at once through the stretches between them.
void halt_nops_contended(Core& c) {
    while (c.tstates <= processor.cpu.run_limit) {
        const ContentionFree free = contention_free_span(c.tstates);
        if (c.tstates >= free.from) {
            // The NOPs that start within the stretch, and not past the limit.
            const int64_t end =
                std::min<int64_t>(free.until, static_cast<int64_t>(processor.cpu.run_limit) + 1);
            const uint32_t n = static_cast<uint32_t>((end - c.tstates + 3) / 4);
            c.r += n;
            c.tstates += static_cast<int32_t>(4 * n);
        } else {
            c.access = c.tstates;
            c.contend_at(c.access);
            c.tstates += 4;
            c.r += 1;
        }
    }
}

// The scanline work as a direct call from the frame loop.
[[gnu::noinline]] void scanline_hook(int n) { bus->scanline_tick(n); }

}  // namespace z80

void z80_reset(ProcessorSide& p) {
    p.cpu.regs = Z80Regs{};
    p.cpu.regs.sp = 0xF000;
    p.cpu.regs.flags_r = p.cpu.regs.r - 1;  // no instruction has computed the flags yet
    p.cpu.tstates = 0;
    p.cpu.ei_end = INT32_MIN;
}

// The record comes from a snapshot file: the pairs, PC and SP are reduced to 16 bits and I to 8, so
// that no value from the file can reach the memory accessors as an address beyond 64 KB.
void z80_set_regs(ProcessorSide& p, const Z80Regs& from) {
    Z80Regs& r = p.cpu.regs;
    r = from;
    for (uint32_t* w :
         {&r.af, &r.bc, &r.de, &r.hl, &r.ix, &r.iy, &r.pc, &r.sp, &r.af_alt, &r.bc_alt, &r.de_alt, &r.hl_alt})
        *w &= 0xFFFF;
    r.i &= 0xFF;
    r.memptr &= 0xFFFF;
}

void z80_get_regs(const ProcessorSide& p, Z80Regs& to) { to = p.cpu.regs; }

namespace {

// Takes the interrupt: the acknowledge is an opcode fetch of its own (it counts in R), then the
// mode's response. From HALT, PC steps past the opcode first.
void accept_interrupt(int request) {
    processor.beam.held_request = INT_NONE;
    processor.cpu.regs.iff1 = 0;
    processor.cpu.regs.iff2 = 0;
    processor.cpu.regs.r += 1;
    processor.cpu.fetch_offset -= 1;  // not an instruction's fetch
    if (processor.cpu.regs.halted) {
        processor.cpu.regs.pc = (processor.cpu.regs.pc + 1) & 0xFFFF;
        processor.cpu.regs.halted = 0;
    }
    if (processor.cpu.regs.im == 2) {
        processor.cpu.tstates += 19;
        processor.beam.access =
            processor.cpu.tstates - 12;  // after the acknowledge, two stack writes, two vector reads
        z80::Core c;
        c.load();
        c.push16(c.pc);
        const uint32_t v = (c.regs().i << 8) + static_cast<uint32_t>(request & 0xFF);
        const uint32_t low = static_cast<uint32_t>(c.mem_read(v & 0xFFFF));
        const uint32_t high = static_cast<uint32_t>(c.mem_read((v + 1) & 0xFFFF));
        c.pc = low | (high << 8);
        c.regs().memptr = c.pc;
        c.store();
    } else {
        // IM 1: RST 38h. IM 0: the byte on the data bus as an opcode (0xFF, RST 38h, when nothing
        // drives it). Its handler runs with the acknowledge's 13 T-states as its base cost; with
        // the RST's idle T-state its stack writes come 7 before the end.
        const int op = processor.cpu.regs.im == 1 ? 0xFF : request & 0xFF;
        z80::run_opcode(op, processor.cpu.tstates + 13 - z80::cycles_main[static_cast<size_t>(op)]);
    }
}

// Whether an interrupt held at the frame's start is taken after the instruction that has just
// ended: IFF1 set, not straight after an EI, and the line still held (the processor samples it as
// the instruction ends).
bool takes_interrupt() {
    return processor.cpu.regs.iff1 && processor.cpu.ei_end != processor.cpu.tstates &&
           processor.cpu.tstates < processor.beam.interrupt_length;
}

// The frame interrupt stays asserted for beam.interrupt_length T-states from the frame's start. A
// request that was not taken as the frame began (IFF1 clear, or the frame's last instruction an EI)
// is taken after the first instruction that ends while it is still held and takes_interrupt
// allows. Returns the T-states of the instructions run.
int32_t run_while_interrupt_held() {
    int32_t spent = 0;
    while (processor.beam.held_request != INT_NONE &&
           processor.cpu.tstates < processor.beam.interrupt_length) {
        spent += z80::instruction_step();
        if (takes_interrupt()) accept_interrupt(processor.beam.held_request);
    }
    processor.beam.held_request = INT_NONE;
    return spent;
}

}  // namespace

namespace {

// The frame's end: the T-states by which the last instruction ran past it are the next frame's;
// the frame-end work, then its interrupt. Returns emulator_running.
int end_frame() {
    z80::bus->tape_frame_end(processor.cpu.frame_tstates);
    const bool after_ei = processor.cpu.ei_end == processor.cpu.tstates;
    processor.cpu.tstates -= processor.cpu.frame_tstates;
    processor.beam.access = processor.cpu.tstates;
    processor.cpu.ei_end = after_ei ? processor.cpu.tstates : INT32_MIN;
    z80_interrupt(z80::bus->frame_end());
    return processor.cpu.emulator_running;
}

}  // namespace

int run_frame() {
    // The scanlines are counted from the frame's start: the T-states carried in from the last frame
    // (its last instruction's overrun, the interrupt's acceptance) are a part of the first line.
    int32_t line = processor.cpu.first_line_phase + processor.cpu.tstates;
    int n = 0;
    processor.cpu.emulator_running = 1;
    z80::bus->frame_begin();
    line += run_while_interrupt_held();
    while (processor.cpu.tstates < processor.cpu.frame_tstates) {
        // The instructions run until the clock passes the line's end or reaches the frame's,
        // whichever comes first: one absolute T-state, so each instruction costs one comparison. An
        // instruction that would start at frame_tstates or later belongs to the next frame. The
        // line's position moves with the clock, as each instruction adds the T-states it took to both.
        const int32_t line_end = processor.cpu.tstates - line + processor.cpu.line_tstates;
        const int32_t limit =
            line_end < processor.cpu.frame_tstates - 1 ? line_end : processor.cpu.frame_tstates - 1;
        const int32_t from = processor.cpu.tstates;
        if (processor.cpu.regs.halted && !processor.cpu.single_step &&
            !contended_address(processor.memory, processor.cpu.regs.pc)) {
            // A halted processor's NOPs up to the limit, as the chain would make them (HALT's
            // address is not contended, so no fetch meets a delay), without entering it.
            const uint32_t nops = static_cast<uint32_t>((limit - processor.cpu.tstates) / 4 + 1);
            processor.cpu.regs.r += nops;
            processor.cpu.tstates += static_cast<int32_t>(4 * nops);
        } else {
            processor.cpu.run_limit = limit;
            // The instructions run as a chain of handlers that hand the working registers on from
            // one to the next (so in host registers); the state is back in the machine record for
            // the scanline work.
            z80::run_threaded();
            processor.cpu.run_limit = INT32_MIN;
        }
        line += processor.cpu.tstates - from;
        while (line >= processor.cpu.line_tstates) {
            line -= processor.cpu.line_tstates;
            n += 1;
            z80::scanline_hook(n);
        }
    }
    return end_frame();
}

int run_counted_frame(uint32_t fetches) {
    int32_t line = processor.cpu.first_line_phase + processor.cpu.tstates;
    int n = 0;
    processor.cpu.emulator_running = 1;
    z80::bus->frame_begin();
    const uint32_t start = fetch_count(processor);
    while (fetch_count(processor) - start < fetches) {
        // The interrupt held at the frame's start, as run_while_interrupt_held takes it (its
        // acceptance's T-states are not the line's, as there).
        if (processor.beam.held_request != INT_NONE &&
            processor.cpu.tstates >= processor.beam.interrupt_length)
            processor.beam.held_request = INT_NONE;
        line += z80::instruction_step();
        if (processor.beam.held_request != INT_NONE && takes_interrupt())
            accept_interrupt(processor.beam.held_request);
        while (line >= processor.cpu.line_tstates) {
            line -= processor.cpu.line_tstates;
            n += 1;
            z80::scanline_hook(n);
        }
    }
    processor.beam.held_request = INT_NONE;
    const bool early = processor.cpu.tstates < processor.cpu.frame_tstates;
    if (early) {
        for (const int lines = processor.cpu.frame_tstates / processor.cpu.line_tstates; n < lines;)
            z80::scanline_hook(++n);
        processor.cpu.tstates = processor.cpu.frame_tstates;
    }
    return end_frame();
}

void run_emulation() {
    while (run_frame()) {
    }
}

// The non-maskable interrupt, whatever IFF1 says: IFF1 is cleared and IFF2 keeps its value, so that
// RETN gives the interrupted program the IFF1 it had. The acknowledge is an opcode fetch at PC whose
// byte is dropped (4 T-states, contended as a fetch there, one count in R) and one more T-state with
// IR on the bus, then PC goes onto the stack (3 + 3): 11 T-states. From HALT, PC steps past it first.
void z80_nmi() {
    processor.cpu.regs.iff1 = 0;
    processor.cpu.regs.r += 1;
    if (processor.cpu.regs.halted) {
        processor.cpu.regs.pc = (processor.cpu.regs.pc + 1) & 0xFFFF;
        processor.cpu.regs.halted = 0;
    }
    processor.beam.access = processor.cpu.tstates;
    processor.cpu.tstates += 11;
    z80::note_ir_page();  // the NMI comes from outside the chain, which otherwise keeps it
    z80::Core c;
    c.load();
    (void)c.mem_fetch(c.pc);
    c.ir_idle<1>();
    c.push16(c.pc);
    c.pc = 0x0066;
    c.regs().memptr = 0x0066;
    c.store();
}

// The frame interrupt as the frame begins: taken at once when takes_interrupt allows, else held
// for run_while_interrupt_held.
void z80_interrupt(int request) {
    if (request == INT_NONE) return;
    if (!takes_interrupt()) {
        processor.beam.held_request = request;  // still held while the next frame begins
        return;
    }
    accept_interrupt(request);
}
