// Single instructions of every table: results, flags (bits 5 and 3 as the processor makes them),
// T-states, R and PC, including the rules this core follows of its own (undefined opcodes, index
// pass-through).
#include "core/cpu_settings.h"
#include "core_test_util.h"
#include "machine/ports.h"

namespace {

using namespace core_test;

// Flag results of the 8-bit and 16-bit arithmetic, checked as whole F values, so a wrong bit 5 or
// 3 fails like a wrong carry. ADD A,n with 0x7F + 1 gives 0x80: S (0x80), H (0x10) and overflow
// (0x04) make 0x94, and bits 5 and 3 of 0x80 are clear. CP is the exception to taking those two
// bits from the result: 0x10 - 0x20 leaves 0xF0, but the expected 0xA3 has bit 5 from the operand
// 0x20.
TEST(UnprefixedInstructions, ArithmeticAndLogicFlags) {
    // A row reads: name, code bytes, registers before, memory before, registers after, memory
    // after and, where given, how many instructions to run. The code stands at 0x8000, so a
    // two-byte instruction ends with PC at 0x8002. Values left out after the run are not compared,
    // which is why several rows name F but not T.
    run_cases({
        {"ADD A,n overflow",
         {0xC6, 0x01},
         {{A, 0x7F}, {F, 0}},
         {},
         {{A, 0x80}, {F, 0x94}, {T, 7}, {PC, 0x8002}}},
        {"SUB r overflow", {0x90}, {{A, 0x80}, {B, 0x01}, {F, 0}}, {}, {{A, 0x7F}, {F, 0x3E}, {T, 4}}},
        {"CP n: 5 and 3 from the operand", {0xFE, 0x20}, {{A, 0x10}, {F, 0}}, {}, {{A, 0x10}, {F, 0xA3}}},
        {"ADC A,n carry in", {0xCE, 0xFF}, {{A, 0x00}, {F, 0x01}}, {}, {{A, 0x00}, {F, 0x51}}},
        {"SBC A,r carry in", {0x98}, {{A, 0x00}, {B, 0x00}, {F, 0x01}}, {}, {{A, 0xFF}, {F, 0xBB}}},
        {"SUB A", {0x97}, {{A, 0x5A}, {F, 0xFF}}, {}, {{A, 0}, {F, 0x42}}},
        {"XOR A", {0xAF}, {{A, 0x5A}, {F, 0xFF}}, {}, {{A, 0}, {F, 0x44}}},
        {"AND A", {0xA7}, {{A, 0x81}, {F, 0xFF}}, {}, {{A, 0x81}, {F, 0x94}}},
        {"OR (HL)", {0xB6}, {{A, 0x01}, {HL, 0x9000}}, {{0x9000, 0x02}}, {{A, 0x03}, {F, 0x04}, {T, 7}}},
        {"INC (HL) wraps",
         {0x34},
         {{HL, 0x9000}, {F, 0x01}},
         {{0x9000, 0xFF}},
         {{F, 0x51}, {T, 11}},
         {{0x9000, 0}}},
        {"DEC r to 7F", {0x05}, {{B, 0x80}, {F, 0}}, {}, {{B, 0x7F}, {F, 0x3E}, {T, 4}}},
        {"INC r keeps C, 5 and 3 from the result",
         {0x3C},
         {{A, 0x7F}, {F, 0x29}},
         {},
         {{A, 0x80}, {F, 0x95}}},
        {"ADD HL,HL keeps Z", {0x29}, {{HL, 0x8000}, {F, 0x40}}, {}, {{HL, 0}, {F, 0x41}, {T, 11}}},
        {"ADD HL,BC half carry",
         {0x09},
         {{HL, 0x0FFF}, {BC, 0x0001}, {F, 0x28}},
         {},
         {{HL, 0x1000}, {F, 0x10}}},
        {"INC rr wraps", {0x33}, {{SP, 0xFFFF}}, {}, {{SP, 0}, {T, 6}}},
        {"DEC rr wraps", {0x0B}, {{BC, 0}, {F, 0x00}}, {}, {{BC, 0xFFFF}, {F, 0}}},
    });
}

// DAA picks its correction from A, C, H and N together, so the rows vary the flags coming in as
// well as A.
TEST(UnprefixedInstructions, DaaFollowsItsTable) {
    // 0x3C has a low digit above 9, so 6 is added: 0x42, with H (0x10) and even parity (0x04)
    // giving 0x14. 0x9A needs 0x66 and wraps to 0 with carry, hence 0x55. With N set the
    // correction is subtracted: 0x0F - 6 = 0x09, and H ends clear because the low digit was not
    // below 6. A carry coming in forces the 0x60 even for A = 0, and the carry stays set.
    run_cases({
        {"after 15+27", {0x27}, {{A, 0x3C}, {F, 0}}, {}, {{A, 0x42}, {F, 0x14}, {T, 4}}},
        {"9A, flags clear", {0x27}, {{A, 0x9A}, {F, 0}}, {}, {{A, 0x00}, {F, 0x55}}},
        {"0F after subtraction with H", {0x27}, {{A, 0x0F}, {F, 0x12}}, {}, {{A, 0x09}, {F, 0x0E}}},
        {"carry in adds 60", {0x27}, {{A, 0x00}, {F, 0x01}}, {}, {{A, 0x60}, {F, 0x25}}},
    });
}

// The accumulator rotates keep S, Z and P/V, clear H and N, and set C from the bit shifted out,
// unlike the CB forms, which compute all the flags. CPL sets H and N and keeps the rest apart from
// bits 5 and 3. POP AF loads F as plain data, so bits 5 and 3 arrive unchanged from the stack and
// are replaced only by the next instruction that computes flags.
TEST(UnprefixedInstructions, RotatesAndFlagOperationsTakeBits5And3FromA) {
    // After POP AF with A = 0x12 and F = 0xFF, RLCA makes A = 0x24. S, Z and P/V stay (0xC4), bit
    // 5 of 0x24 adds 0x20 and bit 3 is clear, which gives 0xE4. The SCF and CCF rows name no A:
    // starting from F = 0xFE they expect bits 5 and 3 set, and from F = 0x01 clear, so in these
    // rows the two bits follow the F that was loaded. CCF moves the old carry into H, hence 0x10
    // from 0x01.
    run_cases({
        {"POP AF takes every bit",
         {0xF1},
         {{SP, 0x9000}},
         {{0x9000, 0xFF}, {0x9001, 0x12}},
         {{A, 0x12}, {F, 0xFF}, {SP, 0x9002}, {T, 10}}},
        {"POP AF then RLCA",
         {0xF1, 0x07},
         {{SP, 0x9000}},
         {{0x9000, 0xFF}, {0x9001, 0x12}},
         {{A, 0x24}, {F, 0xE4}},
         {},
         2},
        {"POP AF then ADD",
         {0xF1, 0xC6, 0x00},
         {{SP, 0x9000}},
         {{0x9000, 0xFF}, {0x9001, 0x12}},
         {{A, 0x12}, {F, 0x00}},
         {},
         2},
        {"RRCA", {0x0F}, {{A, 0x01}, {F, 0xD6}}, {}, {{A, 0x80}, {F, 0xC5}}},
        {"RLA", {0x17}, {{A, 0x80}, {F, 0x00}}, {}, {{A, 0x00}, {F, 0x01}}},
        {"RRA", {0x1F}, {{A, 0x00}, {F, 0x01}}, {}, {{A, 0x80}, {F, 0x00}}},
        {"CPL", {0x2F}, {{A, 0x0F}, {F, 0x28}}, {}, {{A, 0xF0}, {F, 0x32}}},
        {"SCF", {0x37}, {{F, 0xFE}}, {}, {{F, 0xED}}},
        {"CCF with carry", {0x3F}, {{F, 0x01}}, {}, {{F, 0x10}}},
        {"CCF without carry", {0x3F}, {{F, 0xFE}}, {}, {{F, 0xED}}},
    });
}

// Data movement, where the risks are byte order, the 64 KB wrap and an operand overwritten too
// early. LD H,(HL) must read through the old HL before H changes, so 0xAB at 0x9000 gives HL =
// 0xAB00.
TEST(UnprefixedInstructions, LoadsExchangesAndStack) {
    // LD HL,(nn) at 0xFFFF takes its low byte from 0xFFFF and its high byte from 0x0000. PUSH with
    // SP = 1 sends the high byte to 0x0000, which is ROM, and the low byte to 0xFFFF; only the
    // latter is compared. EX (SP),HL swaps both bytes and leaves SP where it was. EI and DI change
    // IFF1 and IFF2 together within the one step.
    run_cases({
        {"LD B,A", {0x47}, {{A, 0x5A}, {BC, 0x0011}}, {}, {{BC, 0x5A11}, {T, 4}}},
        {"LD H,(HL)", {0x66}, {{HL, 0x9000}}, {{0x9000, 0xAB}}, {{HL, 0xAB00}, {T, 7}}},
        {"LD (HL),n", {0x36, 0x77}, {{HL, 0x9000}}, {}, {{T, 10}, {PC, 0x8002}}, {{0x9000, 0x77}}},
        {"LD A,(nn)", {0x3A, 0x34, 0x92}, {}, {{0x9234, 0x99}}, {{A, 0x99}, {T, 13}, {PC, 0x8003}}},
        {"LD HL,(nn) wraps",
         {0x2A, 0xFF, 0xFF},
         {},
         {{0xFFFF, 0x55}, {0x0000, 0x66}},
         {{HL, 0x6655}, {T, 16}}},
        {"LD (nn),HL", {0x22, 0x00, 0x90}, {{HL, 0x1234}}, {}, {{T, 16}}, {{0x9000, 0x34}, {0x9001, 0x12}}},
        {"PUSH wraps SP",
         {0xC5},
         {{BC, 0x1234}, {SP, 0x0001}},
         {},
         {{SP, 0xFFFF}, {T, 11}},
         {{0xFFFF, 0x34}}},
        {"EX (SP),HL",
         {0xE3},
         {{SP, 0x9000}, {HL, 0xABCD}},
         {{0x9000, 0x34}, {0x9001, 0x12}},
         {{HL, 0x1234}, {T, 19}},
         {{0x9000, 0xCD}, {0x9001, 0xAB}}},
        {"EX AF,AF'", {0x08}, {{AF, 0x1234}, {AF_ALT, 0x5678}}, {}, {{AF, 0x5678}, {AF_ALT, 0x1234}}},
        {"EXX",
         {0xD9},
         {{BC, 1}, {DE, 2}, {HL, 3}, {BC_ALT, 4}, {DE_ALT, 5}, {HL_ALT, 6}},
         {},
         {{BC, 4}, {DE, 5}, {HL, 6}, {BC_ALT, 1}, {DE_ALT, 2}, {HL_ALT, 3}}},
        {"EX DE,HL", {0xEB}, {{DE, 0x1111}, {HL, 0x2222}}, {}, {{DE, 0x2222}, {HL, 0x1111}}},
        {"LD SP,HL", {0xF9}, {{HL, 0x4321}}, {}, {{SP, 0x4321}, {T, 6}}},
        {"DI", {0xF3}, {{IFF1, 1}, {IFF2, 1}}, {}, {{IFF1, 0}, {IFF2, 0}}},
        {"EI", {0xFB}, {}, {}, {{IFF1, 1}, {IFF2, 1}}},
        {"an unprefixed instruction counts R once", {0x00}, {}, {}, {{R_DELTA, 1}, {T, 4}, {PC, 0x8001}}},
    });
}

// Relative jumps count from the address after the instruction, and the T-states depend on whether
// the condition holds. JP cc costs 10 either way, while JR, DJNZ, CALL and RET have a cheaper form
// when not taken.
TEST(UnprefixedInstructions, JumpsCallsAndReturns) {
    // JR with 0xFE is -2 from 0x8002, which lands on itself at 0x8000; 0x80 is -128 and gives
    // 0x7F82. DJNZ decrements before it tests, so B = 1 falls through and B = 0 becomes 0xFF and
    // jumps. CALL pushes 0x8003 with the low byte at the lower address, 0x8FFE, and RST, being one
    // byte long, pushes 0x8001.
    run_cases({
        {"JR to itself", {0x18, 0xFE}, {}, {}, {{PC, 0x8000}, {T, 12}}},
        {"JR NZ not taken", {0x20, 0x10}, {{F, 0x40}}, {}, {{PC, 0x8002}, {T, 7}}},
        {"JR C taken backwards", {0x38, 0x80}, {{F, 0x01}}, {}, {{PC, 0x7F82}, {T, 12}}},
        {"DJNZ falls through at 1", {0x10, 0x05}, {{B, 1}}, {}, {{B, 0}, {PC, 0x8002}, {T, 8}}},
        {"DJNZ jumps at 0", {0x10, 0x05}, {{B, 0}}, {}, {{B, 0xFF}, {PC, 0x8007}, {T, 13}}},
        {"JP nn", {0xC3, 0x34, 0x12}, {}, {}, {{PC, 0x1234}, {T, 10}}},
        {"JP PE not taken", {0xEA, 0x34, 0x12}, {{F, 0x00}}, {}, {{PC, 0x8003}, {T, 10}}},
        {"JP M taken", {0xFA, 0x34, 0x12}, {{F, 0x80}}, {}, {{PC, 0x1234}, {T, 10}}},
        {"JP (HL)", {0xE9}, {{HL, 0x4567}}, {}, {{PC, 0x4567}, {T, 4}}},
        {"CALL nn",
         {0xCD, 0x34, 0x12},
         {{SP, 0x9000}},
         {},
         {{PC, 0x1234}, {SP, 0x8FFE}, {T, 17}},
         {{0x8FFE, 0x03}, {0x8FFF, 0x80}}},
        {"CALL Z false",
         {0xCC, 0x34, 0x12},
         {{SP, 0x9000}, {F, 0}},
         {},
         {{PC, 0x8003}, {SP, 0x9000}, {T, 10}}},
        {"CALL PO taken",
         {0xE4, 0x34, 0x12},
         {{SP, 0x9000}, {F, 0}},
         {},
         {{PC, 0x1234}, {SP, 0x8FFE}, {T, 17}}},
        {"RET",
         {0xC9},
         {{SP, 0x9000}},
         {{0x9000, 0x34}, {0x9001, 0x12}},
         {{PC, 0x1234}, {SP, 0x9002}, {T, 10}}},
        {"RET NZ not taken", {0xC0}, {{SP, 0x9000}, {F, 0x40}}, {}, {{PC, 0x8001}, {SP, 0x9000}, {T, 5}}},
        {"RET P taken",
         {0xF0},
         {{SP, 0x9000}, {F, 0}},
         {{0x9000, 0x34}, {0x9001, 0x12}},
         {{PC, 0x1234}, {T, 11}}},
        {"RST 38",
         {0xFF},
         {{SP, 0x9000}},
         {},
         {{PC, 0x0038}, {SP, 0x8FFE}, {T, 11}},
         {{0x8FFE, 0x01}, {0x8FFF, 0x80}}},
        {"RST 10", {0xD7}, {{SP, 0x9000}}, {}, {{PC, 0x0010}}},
    });
}

// An instruction may straddle the end of the address space: the opcode is fetched from RAM at
// 0xFFFF and its operand from the ROM slot at 0x0000.
TEST(UnprefixedInstructions, FetchAtTheTopOfMemoryWraps) {
    bare_machine();
    spectrum.memory.ram[0xFFFF] = 0x3E;  // LD A,n with n in the ROM at 0x0000
    memory_tables.rom_slot0[0] = 0x42;
    spectrum.cpu.regs.pc = 0xFFFF;
    // PC goes from 0xFFFF to 0x0000 for the operand and ends at 0x0001. Without the reduction to
    // 16 bits it would end at 0x10001 and the operand would be read from beyond the 64 KB.
    z80::instruction_step();
    EXPECT_EQ(spectrum.cpu.regs.af >> 8, 0x42u);
    EXPECT_EQ(spectrum.cpu.regs.pc, 0x0001u);
}

// IN A,(n) and OUT (n),A form a 16-bit port with A as the high byte. On the keyboard the high byte
// selects the row, so the value read shows which A was used.
TEST(UnprefixedInstructions, PortInstructionsUseAAsTheHighByte) {
    bare_machine();
    // 0xFF is a row with no key pressed. Only the two rows set below can give another value, so a
    // read that selects the wrong row cannot return 0xAA.
    for (auto& row : spectrum.ula.keyboard_rows) row = 0xFF;
    spectrum.ula.keyboard_rows[0] = 0x0F;  // row of port 0xFEFE, not selected by 0x7FFE
    spectrum.ula.keyboard_rows[7] = 0xAA;  // row of port 0x7FFE
    // The code is IN A,(0xFE) followed by OUT (0xFE),A, run by the two steps below.
    poke(CODE, {0xDB, 0xFE, 0xD3, 0xFE});
    spectrum.cpu.regs.pc = CODE;
    spectrum.cpu.regs.af = 0x7F00 | 0x29;
    z80::instruction_step();
    EXPECT_EQ(spectrum.cpu.regs.af, 0xAA29u);  // IN A,(n) leaves F alone
    EXPECT_EQ(spectrum.cpu.tstates, 11);
    // A is replaced between the steps, so the colour expected below comes from this 5 and not from
    // the 0xAA just read. The border colour is kept repeated in all four bytes of the word.
    spectrum.cpu.regs.af = 0x0500;
    z80::instruction_step();
    EXPECT_EQ(spectrum.ula.border_colour, 0x05050505u);
}

// The CB rotates and shifts compute all the flags from the result, with P/V as parity. BIT changes
// no operand and keeps C, while RES and SET leave F as it was. Both bytes of the pair are opcode
// fetches, so R advances by 2.
TEST(CbInstructions, RotatesShiftsAndBits) {
    // SRA keeps the sign: 0x81 becomes 0xC0 with S, even parity and the carry out, 0x85. SLL
    // shifts a 1 into bit 0, so 0x00 becomes 0x01. BIT 0 of 0xFE finds a clear bit: Z and P/V
    // (0x44), H (0x10) and bits 5 and 3 of the byte (0x28) give 0x7C. BIT sets S only when bit 7
    // is the one tested and it is set, so BIT 6 of 0xFF gives just 0x38.
    run_cases({
        {"RLC B",
         {0xCB, 0x00},
         {{B, 0x80}, {F, 0}},
         {},
         {{B, 0x01}, {F, 0x01}, {T, 8}, {R_DELTA, 2}, {PC, 0x8002}}},
        {"RL A", {0xCB, 0x17}, {{A, 0x80}, {F, 0}}, {}, {{A, 0}, {F, 0x45}}},
        {"RR (HL)",
         {0xCB, 0x1E},
         {{HL, 0x9000}, {F, 0x01}},
         {{0x9000, 0x01}},
         {{F, 0x81}, {T, 15}},
         {{0x9000, 0x80}}},
        {"RRC C", {0xCB, 0x09}, {{C, 0x01}, {F, 0}}, {}, {{C, 0x80}, {F, 0x81}}},
        {"SLA D", {0xCB, 0x22}, {{D, 0x81}, {F, 0}}, {}, {{D, 0x02}, {F, 0x01}}},
        {"SRA A", {0xCB, 0x2F}, {{A, 0x81}, {F, 0}}, {}, {{A, 0xC0}, {F, 0x85}}},
        {"SLL A", {0xCB, 0x37}, {{A, 0x00}, {F, 0}}, {}, {{A, 0x01}, {F, 0x00}}},
        {"SRL A", {0xCB, 0x3F}, {{A, 0x01}, {F, 0}}, {}, {{A, 0x00}, {F, 0x45}}},
        {"rotate: 5 and 3 from the result", {0xCB, 0x03}, {{E, 0x14}, {F, 0xFF}}, {}, {{E, 0x28}, {F, 0x2C}}},
        {"BIT 7 set", {0xCB, 0x7F}, {{A, 0x80}, {F, 0x01}}, {}, {{A, 0x80}, {F, 0x91}}},
        {"BIT 7 clear: P/V as Z", {0xCB, 0x7F}, {{A, 0x00}, {F, 0x01}}, {}, {{F, 0x55}}},
        {"BIT 0 of FE: 5 and 3 from it", {0xCB, 0x47}, {{A, 0xFE}, {F, 0xAC}}, {}, {{A, 0xFE}, {F, 0x7C}}},
        {"BIT 6 set gives no S", {0xCB, 0x70}, {{B, 0xFF}, {F, 0}}, {}, {{F, 0x38}}},
        {"BIT 0,(HL)", {0xCB, 0x46}, {{HL, 0x9000}, {F, 0}}, {{0x9000, 0x01}}, {{F, 0x10}, {T, 12}}},
        {"RES keeps F", {0xCB, 0x80}, {{B, 0xFF}, {F, 0xFF}}, {}, {{B, 0xFE}, {F, 0xFF}, {T, 8}}},
        {"SET 7,(HL)", {0xCB, 0xFE}, {{HL, 0x9000}, {F, 0x28}}, {}, {{F, 0x28}, {T, 15}}, {{0x9000, 0x80}}},
        {"RES 4,(HL)", {0xCB, 0xA6}, {{HL, 0x9000}}, {{0x9000, 0xFF}}, {{T, 15}}, {{0x9000, 0xEF}}},
        {"SET 3,L", {0xCB, 0xDD}, {{HL, 0x1200}}, {}, {{HL, 0x1208}}},
    });
}

// An undefined second byte makes the pair two NOPs, 8 T-states. (They once cost nothing.)
TEST(EdInstructions, UndefinedOpcodesAreTwoNops) {
    // Samples from the unused stretches of the ED table: below 0x40, at the end of the 0x40 to
    // 0x7F block, around and between the block instructions, and from 0xC0 up.
    for (uint8_t op : {0x00, 0x3F, 0x77, 0x7F, 0x80, 0xA4, 0xBF, 0xC0, 0xFE, 0xFF}) {
        // The registers go in and come out with the same values, F included because AF is compared
        // whole. Only the clock, PC and R may move, and they move as for two one-byte
        // instructions.
        const Settings after = {{AF, 0x1234}, {BC, 0x5678}, {HL, 0x9ABC}, {SP, 0x9000},
                                {T, 8},       {PC, 0x8002}, {R_DELTA, 2}};
        run_case({"undefined ED opcode",
                  {0xED, op},
                  {{AF, 0x1234}, {BC, 0x5678}, {HL, 0x9ABC}, {SP, 0x9000}},
                  {},
                  after});
    }
}

// The ED forms compute the full set of flags where the plain ones do not: ADC HL and SBC HL set S,
// Z and P/V from the 16-bit result, while ADD HL leaves those three alone. The rows also run
// duplicate encodings, such as 0x7C for NEG and 0x7E for IM 2, which must act like the usual ones.
TEST(EdInstructions, ArithmeticLoadsAndInterruptControl) {
    run_cases({
        {"NEG 80", {0xED, 0x44}, {{A, 0x80}}, {}, {{A, 0x80}, {F, 0x87}, {T, 8}, {R_DELTA, 2}}},
        {"NEG 0", {0xED, 0x44}, {{A, 0x00}, {F, 0x01}}, {}, {{A, 0x00}, {F, 0x42}}},
        {"NEG 1", {0xED, 0x7C}, {{A, 0x01}}, {}, {{A, 0xFF}, {F, 0xBB}}},
        {"SBC HL,HL with carry",
         {0xED, 0x62},
         {{HL, 0x1234}, {F, 0x01}},
         {},
         {{HL, 0xFFFF}, {F, 0xBB}, {T, 15}}},
        {"SBC HL,HL without carry", {0xED, 0x62}, {{HL, 0x1234}, {F, 0x00}}, {}, {{HL, 0}, {F, 0x42}}},
        {"SBC HL,DE overflow",
         {0xED, 0x52},
         {{HL, 0x8000}, {DE, 0x0001}, {F, 0}},
         {},
         {{HL, 0x7FFF}, {F, 0x3E}}},
        {"ADC HL,DE overflow",
         {0xED, 0x5A},
         {{HL, 0x7FFF}, {DE, 0x0001}, {F, 0}},
         {},
         {{HL, 0x8000}, {F, 0x94}}},
        {"ADC HL,SP to zero",
         {0xED, 0x7A},
         {{HL, 0xFFFF}, {SP, 0x0000}, {F, 0x01}},
         {},
         {{HL, 0}, {F, 0x51}}},
        {"LD (nn),BC",
         {0xED, 0x43, 0x00, 0x90},
         {{BC, 0x1234}},
         {},
         {{T, 20}, {PC, 0x8004}},
         {{0x9000, 0x34}, {0x9001, 0x12}}},
        {"LD SP,(nn)",
         {0xED, 0x7B, 0x00, 0x90},
         {},
         {{0x9000, 0x78}, {0x9001, 0x56}},
         {{SP, 0x5678}, {T, 20}}},
        {"ED 63 stores HL",
         {0xED, 0x63, 0x00, 0x90},
         {{HL, 0xBEEF}},
         {},
         {{T, 20}},
         {{0x9000, 0xEF}, {0x9001, 0xBE}}},
        {"ED 6B loads HL",
         {0xED, 0x6B, 0x00, 0x90},
         {},
         {{0x9000, 0xEF}, {0x9001, 0xBE}},
         {{HL, 0xBEEF}, {T, 20}}},
        {"RETN copies IFF2",
         {0xED, 0x45},
         {{SP, 0x9000}, {IFF1, 0}, {IFF2, 1}},
         {{0x9000, 0x34}, {0x9001, 0x12}},
         {{PC, 0x1234}, {IFF1, 1}, {IFF2, 1}, {SP, 0x9002}, {T, 14}}},
        {"RETI leaves IFF alone",
         {0xED, 0x4D},
         {{SP, 0x9000}, {IFF1, 0}, {IFF2, 1}},
         {{0x9000, 0x34}, {0x9001, 0x12}},
         {{PC, 0x1234}, {IFF1, 0}, {IFF2, 1}, {T, 14}}},
        {"IM 1", {0xED, 0x56}, {}, {}, {{IM, 1}, {T, 8}}},
        {"IM 2", {0xED, 0x7E}, {}, {}, {{IM, 2}}},
        {"IM 0 at 4E", {0xED, 0x4E}, {{IM, 2}}, {}, {{IM, 0}}},
        {"LD I,A", {0xED, 0x47}, {{A, 0x3F}}, {}, {{I, 0x3F}, {T, 9}}},
        {"LD A,I copies IFF2",
         {0xED, 0x57},
         {{I, 0}, {IFF1, 0}, {IFF2, 1}, {F, 0x01}},
         {},
         {{A, 0}, {F, 0x45}}},
        {"LD A,I ignores IFF1",
         {0xED, 0x57},
         {{I, 0x80}, {IFF1, 1}, {IFF2, 0}, {F, 0}},
         {},
         {{A, 0x80}, {F, 0x80}}},
        {"LD R,A then LD A,R with 80",
         {0xED, 0x4F, 0xED, 0x5F},
         {{A, 0x80}},
         {},
         {{A, 0x82}, {F, 0x80}, {R7, 0x80}},
         {},
         2},
        {"LD R,A then LD A,R with 7F", {0xED, 0x4F, 0xED, 0x5F}, {{A, 0x7F}}, {}, {{A, 0x01}}, {}, 2},
        {"RLD",
         {0xED, 0x6F},
         {{A, 0x12}, {HL, 0x9000}, {F, 0x01}},
         {{0x9000, 0x34}},
         {{A, 0x13}, {F, 0x01}, {T, 18}},
         {{0x9000, 0x42}}},
        {"RRD",
         {0xED, 0x67},
         {{A, 0x12}, {HL, 0x9000}, {F, 0}},
         {{0x9000, 0x34}},
         {{A, 0x14}, {F, 0x04}},
         {{0x9000, 0x23}}},
    });
}

// IN r,(C) and OUT (C),r use all of BC as the port, and IN sets flags, unlike IN A,(n). The four
// instructions run one after another on the same machine, so each step starts from what the
// previous one left.
TEST(EdInstructions, PortInstructionsThroughC) {
    bare_machine();
    for (auto& row : spectrum.ula.keyboard_rows) row = 0xFF;
    spectrum.ula.keyboard_rows[7] = 0xAA;
    // The pairs are IN (C), IN A,(C), OUT (C),0 and OUT (C),A. Register code 6 in 0x70 and 0x71
    // does not mean (HL) here: the input is dropped and the output is zero.
    poke(CODE, {0xED, 0x70, 0xED, 0x78, 0xED, 0x71, 0xED, 0x79});
    spectrum.cpu.regs.pc = CODE;
    spectrum.cpu.regs.bc = 0x7FFE;
    spectrum.cpu.regs.af = 0x0001;
    spectrum.cpu.regs.hl = 0x1234;
    z80::instruction_step();  // IN (C): flags only, 5 and 3 from the byte
    // The byte 0xAA gives S (0x80), bits 5 and 3 (0x28) and even parity (0x04), and the carry
    // already in F stays: 0xAD. A remains 0.
    EXPECT_EQ(spectrum.cpu.regs.af, 0x00ADu);
    // HL would change if register code 6 were treated as a real destination.
    EXPECT_EQ(spectrum.cpu.regs.hl, 0x1234u);
    EXPECT_EQ(spectrum.cpu.regs.bc, 0x7FFEu);
    EXPECT_EQ(spectrum.cpu.tstates, 12);
    z80::instruction_step();  // IN A,(C)
    EXPECT_EQ(spectrum.cpu.regs.af, 0xAAADu);
    // A border other than 0 beforehand, since otherwise an OUT (C),0 that did nothing would pass
    // as well.
    spectrum.ula.border_colour = 0x07070707;
    spectrum.cpu.regs.bc = 0x00FE;
    z80::instruction_step();  // OUT (C),0
    EXPECT_EQ(spectrum.ula.border_colour, 0u);
    spectrum.cpu.regs.af = 0x0300;
    z80::instruction_step();  // OUT (C),A
    EXPECT_EQ(spectrum.ula.border_colour, 0x03030303u);
}

// One step of each kind of block instruction, plus the repeating forms. A repeating form that has
// not finished puts PC back on itself and costs 21 T-states; its last pass costs 16 and moves PC
// on. P/V tells whether BC is still above 0 after the step in the LD and CP groups, and in the IN
// and OUT groups Z tells that B reached 0.
TEST(EdInstructions, BlockSteps) {
    // In LDI, bit 3 of A plus the byte goes to flag 3 and bit 1 to flag 5: 0x5A has both set, so
    // 0xFF becomes 0xED with H and N cleared. CPD takes them from the difference less the half
    // borrow: 0x10 - 0x01 = 0x0F, less 1 is 0x0E, giving 0x3A. INI reads 0xBF, and 0xBF + 0xFF
    // passes 0xFF, so H and C are set, with N from bit 7 of the byte. LDIR over three bytes costs
    // 21 + 21 + 16 = 58 and counts R six times.
    run_cases({
        {"LDI keeps S Z C, 5 and 3 from A plus the byte",
         {0xED, 0xA0},
         {{HL, 0x9000}, {DE, 0xA000}, {BC, 2}, {F, 0xFF}},
         {{0x9000, 0x5A}},
         {{HL, 0x9001}, {DE, 0xA001}, {BC, 1}, {F, 0xED}, {T, 16}},
         {{0xA000, 0x5A}}},
        {"LDD to zero count",
         {0xED, 0xA8},
         {{HL, 0x9000}, {DE, 0xA000}, {BC, 1}, {F, 0x16}},
         {},
         {{HL, 0x8FFF}, {DE, 0x9FFF}, {BC, 0}, {F, 0x00}}},
        {"CPI match",
         {0xED, 0xA1},
         {{A, 0x42}, {HL, 0x9000}, {BC, 2}, {F, 0x01}},
         {{0x9000, 0x42}},
         {{HL, 0x9001}, {BC, 1}, {F, 0x47}, {T, 16}}},
        {"CPD half borrow",
         {0xED, 0xA9},
         {{A, 0x10}, {HL, 0x9000}, {BC, 1}, {F, 0}},
         {{0x9000, 0x01}},
         {{HL, 0x8FFF}, {BC, 0}, {F, 0x3A}}},
        {"INI: H and C from the byte plus C + 1",
         {0xED, 0xA2},
         {{BC, 0x01FE}, {HL, 0x9000}, {F, 0xFF}},
         {},
         {{B, 0}, {HL, 0x9001}, {F, 0x57}, {T, 16}},
         {{0x9000, 0xBF}}},
        {"IND",
         {0xED, 0xAA},
         {{BC, 0x02FE}, {HL, 0x9000}, {F, 0x00}},
         {},
         {{B, 1}, {HL, 0x8FFF}, {F, 0x17}},
         {{0x9000, 0xBF}}},
        {"LDIR one pass",
         {0xED, 0xB0},
         {{HL, 0x9000}, {DE, 0xA000}, {BC, 3}},
         {{0x9000, 1}},
         {{PC, 0x8000}, {BC, 2}, {T, 21}, {R_DELTA, 2}},
         {{0xA000, 1}}},
        {"LDIR over three bytes",
         {0xED, 0xB0},
         {{HL, 0x9000}, {DE, 0xA000}, {BC, 3}, {F, 0xC1}},
         {{0x9000, 1}, {0x9001, 2}, {0x9002, 3}},
         {{PC, 0x8002}, {BC, 0}, {HL, 0x9003}, {DE, 0xA003}, {F, 0xE1}, {T, 58}, {R_DELTA, 6}},
         {{0xA000, 1}, {0xA001, 2}, {0xA002, 3}},
         3},
        {"LDDR last pass",
         {0xED, 0xB8},
         {{HL, 0x9000}, {DE, 0xA000}, {BC, 1}},
         {{0x9000, 7}},
         {{PC, 0x8002}, {HL, 0x8FFF}, {DE, 0x9FFF}, {T, 16}},
         {{0xA000, 7}}},
        {"CPIR match at the first byte",
         {0xED, 0xB1},
         {{A, 0x55}, {HL, 0x9000}, {BC, 5}, {F, 0}},
         {{0x9000, 0x55}},
         {{PC, 0x8002}, {HL, 0x9001}, {BC, 4}, {F, 0x46}, {T, 16}, {R_DELTA, 2}}},
        // Outside the frame loop each dispatch of CPIR or CPDR is one round (the rounds in place are
        // in block_repeat_test.cpp).
        {"CPIR one round",
         {0xED, 0xB1},
         {{A, 0x55}, {HL, 0x9000}, {BC, 3}, {F, 0}},
         {{0x9000, 1}, {0x9001, 2}, {0x9002, 3}},
         {{PC, 0x8000}, {HL, 0x9001}, {BC, 2}, {F, 0x06}, {T, 21}, {R_DELTA, 2}}},
        {"CPIR runs out",
         {0xED, 0xB1},
         {{A, 0x55}, {HL, 0x9000}, {BC, 1}, {F, 0}},
         {{0x9000, 1}},
         {{PC, 0x8002}, {HL, 0x9001}, {BC, 0}, {F, 0x02}, {T, 16}, {R_DELTA, 2}}},
        {"CPIR byte matches",
         {0xED, 0xB1},
         {{A, 0x03}, {HL, 0x9000}, {BC, 3}, {F, 0}},
         {{0x9000, 3}},
         {{PC, 0x8002}, {BC, 2}, {F, 0x46}, {T, 16}}},
        {"CPDR match",
         {0xED, 0xB9},
         {{A, 0x55}, {HL, 0x9002}, {BC, 10}, {F, 0x01}},
         {{0x9002, 0x55}},
         {{PC, 0x8002}, {HL, 0x9001}, {BC, 9}, {F, 0x47}, {T, 16}, {R_DELTA, 2}}},
        {"INIR one pass", {0xED, 0xB2}, {{BC, 0x02FE}, {HL, 0x9000}}, {}, {{PC, 0x8000}, {B, 1}, {T, 21}}},
        {"OTDR last pass",
         {0xED, 0xBB},
         {{BC, 0x01FE}, {HL, 0x9000}},
         {{0x9000, 0x02}},
         {{PC, 0x8002}, {B, 0}, {HL, 0x8FFF}, {F, 0x51}, {T, 16}}},
    });
}

// The paging latch serves as a witness for the port address: it answers at 0x7FFD and 0x00FD,
// where bit 15 is clear, but not at 0x80FD. The two runs fail in opposite directions if the order
// of decrement and output changes.
TEST(EdInstructions, OutiAddressesThePortWithBBeforeTheDecrement) {
    // With B = 0x80 the port 0x80FD is not the paging latch; after the decrement it would be 0x7FFD.
    run_case({"OUTI",
              {0xED, 0xA3},
              {{BC, 0x80FD}, {HL, 0x9000}},
              {{0x9000, 0x07}},
              {{B, 0x7F}, {HL, 0x9001}, {F, 0x28}, {T, 16}}});
    // An output to 0x7FFD would have selected page 7 from the byte 0x07.
    EXPECT_EQ(spectrum.memory.paging_ram_page, 0);
    // With B = 0x00 the port is 0x00FD, which is the latch.
    run_case({"OUTI", {0xED, 0xA3}, {{BC, 0x00FD}, {HL, 0x9000}}, {{0x9000, 0x03}}, {{B, 0xFF}, {F, 0xA8}}});
    // Here a decrement made first would turn the port into 0xFFFD, which misses the latch, and the
    // page would not become 3.
    EXPECT_EQ(spectrum.memory.paging_ram_page, 3);
}

// Runs the instruction at 0x8000 again and again until PC leaves it; returns the dispatches.
int dispatch_until_done() {
    // Counts calls of the step function. That equals the passes of the block instruction only as
    // long as each call does one pass, as it does outside the frame loop.
    int dispatches = 0;
    // The bound of 70000 lies above the longest legitimate run, 65536 passes, so an instruction
    // that never finishes shows up as a wrong count instead of a hang.
    do {
        // The clock starts from 0 at each pass, so the T-states of up to 65536 passes never add up
        // in it.
        spectrum.cpu.tstates = 0;
        z80::instruction_step();
        ++dispatches;
    } while (spectrum.cpu.regs.pc == CODE && dispatches < 70000);
    return dispatches;
}

// The counter is decremented before it is tested, so 0 stands for the full range: 65536 passes for
// BC and 256 for B.
TEST(EdInstructions, RepeatingWithAZeroCounterRunsTheWholeRange) {
    bare_machine();
    poke(CODE, {0xED, 0xB0});  // LDIR with BC = 0, copying in place so the code survives
    spectrum.cpu.regs.pc = CODE;
    // With source equal to destination each byte is written back over itself. The run passes
    // through all 64 KB, including the two code bytes at 0x8000, which any other distance could
    // overwrite midway.
    spectrum.cpu.regs.hl = spectrum.cpu.regs.de = 0x9000;
    spectrum.cpu.regs.bc = 0;
    // The first pass takes BC from 0 to 0xFFFF, and 65535 more bring it back to 0. HL makes one
    // full turn and ends where it began.
    EXPECT_EQ(dispatch_until_done(), 65536);
    EXPECT_EQ(spectrum.cpu.regs.bc, 0u);
    EXPECT_EQ(spectrum.cpu.regs.hl, 0x9000u);

    // INIR and OTIR count HL upwards, INDR and OTDR downwards. 256 steps from 0x9F00 end at
    // 0xA000, and 256 steps down from 0x9000 end at 0x8F00.
    struct {
        uint8_t op;
        int32_t hl_end;
    } cases[] = {{0xB2, 0xA000}, {0xB3, 0xA000}, {0xBA, 0x8F00}, {0xBB, 0x8F00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        bare_machine();
        poke(CODE, {0xED, c.op});
        spectrum.cpu.regs.pc = CODE;
        // B = 0 is the counter and C = 0xFE the port. B changes the high byte of the port from
        // pass to pass, but the low byte 0xFE keeps the outputs away from the paging latch, so
        // memory does not switch under the run.
        spectrum.cpu.regs.bc = 0x00FE;
        spectrum.cpu.regs.hl = 0x9F00;
        // The opcodes from 0xBA up are the two that count down, and they start at 0x9000. Both
        // ranges stay clear of the code at 0x8000, which INIR and INDR would otherwise overwrite
        // with port data.
        if (c.op >= 0xBA) spectrum.cpu.regs.hl = 0x9000;
        EXPECT_EQ(dispatch_until_done(), 256);
        // B has gone once round to 0 again and C is untouched.
        EXPECT_EQ(spectrum.cpu.regs.bc, 0x00FEu);
        EXPECT_EQ(static_cast<int32_t>(spectrum.cpu.regs.hl), c.hl_end);
    }
}

// Inside the frame loop one dispatch of CPIR may run several passes, until the clock reaches the
// run limit. The interrupted search must leave registers, flags and PC as after single passes, so
// that the next dispatch carries on from there.
TEST(EdInstructions, CpirStopsAtTheEndOfTheFrameAndResumes) {
    bare_machine();
    poke(CODE, {0xED, 0xB1});
    // The match is the sixth byte of the search, so it lies beyond the first two dispatches, which
    // cover three bytes between them.
    spectrum.memory.ram[0x9005] = 0x55;
    spectrum.cpu.regs.pc = CODE;
    spectrum.cpu.regs.af = 0x5500;
    spectrum.cpu.regs.hl = 0x9000;
    spectrum.cpu.regs.bc = 100;
    // R is a running counter, so its advance is measured as a difference from this value.
    const uint32_t r0 = spectrum.cpu.regs.r;
    // From 30 T-states before the end, the first pass of 21 leaves 9, which is still below the
    // limit. The second ends 12 past the frame, and there the loop stops.
    spectrum.cpu.tstates = spectrum.cpu.frame_tstates - 30;
    spectrum.cpu.run_limit =
        spectrum.cpu.frame_tstates - 1;  // as the frame loop sets it for the frame's last line
    z80::instruction_step();             // two passes: the second one ends past the frame
    EXPECT_EQ(spectrum.cpu.tstates, spectrum.cpu.frame_tstates + 12);
    // PC stays on the instruction, because the search is neither matched nor exhausted.
    EXPECT_EQ(spectrum.cpu.regs.pc, CODE);
    EXPECT_EQ(spectrum.cpu.regs.hl, 0x9002u);
    EXPECT_EQ(spectrum.cpu.regs.bc, 98u);
    EXPECT_EQ(spectrum.cpu.regs.r - r0, 4u);
    EXPECT_EQ(spectrum.cpu.regs.af & 0xFF, 0x06u);  // not found yet: Z clear, P/V set

    // The clock now stands exactly at the limit. A loop that tested the limit before its first
    // pass would make no progress here.
    spectrum.cpu.tstates = spectrum.cpu.frame_tstates - 1;
    z80::instruction_step();  // at least one pass even this close to the end
    EXPECT_EQ(spectrum.cpu.regs.hl, 0x9003u);

    spectrum.cpu.tstates = 0;
    z80::instruction_step();  // the next frame finds it
    // Back to a limit that is always passed already, so that later tests again get one pass per
    // dispatch.
    spectrum.cpu.run_limit = INT32_MIN;
    EXPECT_EQ(spectrum.cpu.regs.pc, CODE + 2);
    EXPECT_EQ(spectrum.cpu.regs.hl, 0x9006u);
    // Six of the 100 bytes have been examined over the three dispatches: two, one and three.
    EXPECT_EQ(spectrum.cpu.regs.bc, 94u);
    // Two passes without a match at 21 and the matching one at 16, since it does not repeat.
    EXPECT_EQ(spectrum.cpu.tstates, 21 + 21 + 16);
    EXPECT_EQ(spectrum.cpu.regs.af & 0x40, 0x40u);
}

// The displacement is a signed byte added to IX or IY, and the sum is reduced to 16 bits. When an
// instruction uses (IX+d), register codes 4 and 5 in it mean the real H and L, not the halves of
// the index register.
TEST(IndexInstructions, IndexedAddressing) {
    // 0x80 is -128, so 0x9000 leads to 0x8F80, and 0x7F leads to 0x907F. 0xFFF0 + 0x20 wraps to
    // 0x0010, and 0x0005 with 0xF0, which is -16, wraps down to 0xFFF5. In LD (IX+d),n the
    // displacement comes before the value: 0x05, 0xAA stores 0xAA at 0x9005.
    run_cases({
        {"LD IX,nn", {0xDD, 0x21, 0x34, 0x12}, {}, {}, {{IX, 0x1234}, {T, 14}, {R_DELTA, 2}, {PC, 0x8004}}},
        {"LD IY,(nn)",
         {0xFD, 0x2A, 0x00, 0x90},
         {},
         {{0x9000, 0x34}, {0x9001, 0x12}},
         {{IY, 0x1234}, {T, 20}}},
        {"LD (IX+d),n reads d first",
         {0xDD, 0x36, 0x05, 0xAA},
         {{IX, 0x9000}},
         {},
         {{PC, 0x8004}, {T, 19}},
         {{0x9005, 0xAA}}},
        {"d = 80", {0xDD, 0x7E, 0x80}, {{IX, 0x9000}}, {{0x8F80, 0x11}}, {{A, 0x11}, {T, 19}}},
        {"d = 7F", {0xDD, 0x7E, 0x7F}, {{IX, 0x9000}}, {{0x907F, 0x22}}, {{A, 0x22}}},
        {"address wraps upwards", {0xDD, 0x7E, 0x20}, {{IX, 0xFFF0}}, {{0x0010, 0x33}}, {{A, 0x33}}},
        {"address wraps downwards", {0xFD, 0x7E, 0xF0}, {{IY, 0x0005}}, {{0xFFF5, 0x44}}, {{A, 0x44}}},
        {"LD H,(IX+d) loads the real H",
         {0xDD, 0x66, 0x01},
         {{IX, 0x9000}, {HL, 0x1234}},
         {{0x9001, 0x77}},
         {{HL, 0x7734}, {IX, 0x9000}, {T, 19}}},
        {"LD L,(IY+d) loads the real L",
         {0xFD, 0x6E, 0x00},
         {{IY, 0x9000}},
         {{0x9000, 0x77}},
         {{HL, 0x0077}, {IY, 0x9000}}},
        {"LD (IX+d),H stores the real H",
         {0xDD, 0x74, 0x00},
         {{IX, 0x9000}, {HL, 0x1234}},
         {},
         {{T, 19}},
         {{0x9000, 0x12}}},
        {"INC (IY+d)",
         {0xFD, 0x34, 0xFF},
         {{IY, 0x9001}, {F, 0}},
         {{0x9000, 0x7F}},
         {{F, 0x94}, {T, 23}},
         {{0x9000, 0x80}}},
        {"ADD A,(IX+d)", {0xDD, 0x86, 0x02}, {{IX, 0x9000}, {A, 1}}, {{0x9002, 2}}, {{A, 3}, {T, 19}}},
        {"CP (IY+d)",
         {0xFD, 0xBE, 0x00},
         {{IY, 0x9000}, {A, 0x10}},
         {{0x9000, 0x20}},
         {{A, 0x10}, {F, 0xA3}}},
    });
}

// Without a memory operand the prefix turns H, L and HL into the halves and the whole of the index
// register, and HL itself stays untouched. Each form costs 4 T-states more than its HL
// counterpart.
TEST(IndexInstructions, RegisterHalvesAndWholeRegister) {
    // The halves do not carry into each other: DEC of the low half takes 0x1200 to 0x12FF, not
    // 0x11FF. In ADD IX,IX both operands are replaced, so 0x8000 doubles to 0 with carry while Z
    // stays as it was. JP (IX) loads PC with IX itself and reads no memory.
    run_cases({
        {"LD IXh,B", {0xDD, 0x60}, {{IX, 0x1234}, {B, 0x55}}, {}, {{IX, 0x5534}, {T, 8}}},
        {"LD IYl,A", {0xFD, 0x6F}, {{IY, 0x1234}, {A, 0x55}}, {}, {{IY, 0x1255}}},
        {"LD IXh,IXl", {0xFD, 0x65}, {{IY, 0x1234}}, {}, {{IY, 0x3434}}},
        {"LD E,IXh", {0xDD, 0x5C}, {{IX, 0xAB00}, {HL, 0x1111}}, {}, {{E, 0xAB}, {HL, 0x1111}, {T, 8}}},
        {"LD IXh,n costs 11", {0xDD, 0x26, 0x99}, {{IX, 0x0011}}, {}, {{IX, 0x9911}, {T, 11}, {PC, 0x8003}}},
        {"INC IXh of 7F", {0xDD, 0x24}, {{IX, 0x7F00}, {F, 0}}, {}, {{IX, 0x8000}, {F, 0x94}, {T, 8}}},
        {"DEC IYl wraps", {0xFD, 0x2D}, {{IY, 0x1200}, {F, 0x01}}, {}, {{IY, 0x12FF}, {F, 0xBB}}},
        {"SUB IXl", {0xDD, 0x95}, {{IX, 0x0001}, {A, 0x80}}, {}, {{A, 0x7F}, {F, 0x3E}, {T, 8}}},
        {"XOR IYh", {0xFD, 0xAC}, {{IY, 0xFF00}, {A, 0x0F}}, {}, {{A, 0xF0}, {F, 0xA4}}},
        {"ADD IX,IX", {0xDD, 0x29}, {{IX, 0x8000}, {F, 0x40}}, {}, {{IX, 0}, {F, 0x41}, {T, 15}}},
        {"ADD IY,SP", {0xFD, 0x39}, {{IY, 0x0FFF}, {SP, 1}, {F, 0}}, {}, {{IY, 0x1000}, {F, 0x10}}},
        {"INC IX", {0xDD, 0x23}, {{IX, 0xFFFF}}, {}, {{IX, 0}, {T, 10}}},
        {"PUSH IX",
         {0xDD, 0xE5},
         {{IX, 0x1234}, {SP, 0x9000}},
         {},
         {{SP, 0x8FFE}, {T, 15}},
         {{0x8FFE, 0x34}, {0x8FFF, 0x12}}},
        {"POP IY", {0xFD, 0xE1}, {{SP, 0x9000}}, {{0x9000, 0x34}, {0x9001, 0x12}}, {{IY, 0x1234}, {T, 14}}},
        {"EX (SP),IX",
         {0xDD, 0xE3},
         {{SP, 0x9000}, {IX, 0xABCD}},
         {{0x9000, 0x34}, {0x9001, 0x12}},
         {{IX, 0x1234}, {T, 23}},
         {{0x9000, 0xCD}, {0x9001, 0xAB}}},
        {"JP (IX)", {0xDD, 0xE9}, {{IX, 0x1234}}, {}, {{PC, 0x1234}, {T, 8}}},
        {"LD SP,IY", {0xFD, 0xF9}, {{IY, 0x4321}}, {}, {{SP, 0x4321}, {T, 10}}},
        {"LD (nn),IX",
         {0xDD, 0x22, 0x00, 0x90},
         {{IX, 0x1234}},
         {},
         {{T, 20}},
         {{0x9000, 0x34}, {0x9001, 0x12}}},
    });
}

// A prefix before an opcode without an index meaning is an instruction of its own: one opcode fetch,
// 4 T-states and one count in R. (It once cost nothing and counted twice.)
TEST(IndexInstructions, PrefixWithoutIndexMeaningPassesThrough) {
    // Most rows need two dispatches, one for the prefix and one for the instruction after it. In a
    // run of prefixes the last one decides: DD DD 21 costs 4 for the first DD and 14 for the
    // indexed load, 18 in all with three counts in R, and FD DD 21 loads IX and leaves IY at 0. DD
    // ED 44 costs 4 + 8 and works on A as usual.
    run_cases({
        {"DD 00", {0xDD, 0x00}, {}, {}, {{PC, 0x8002}, {T, 8}, {R_DELTA, 2}}, {}, 2},
        {"after the prefix alone PC is back on the opcode",
         {0xDD, 0x00},
         {},
         {},
         {{PC, 0x8001}, {T, 4}, {R_DELTA, 1}}},
        {"DD EB exchanges DE and HL",
         {0xDD, 0xEB},
         {{DE, 0x1111}, {HL, 0x2222}, {IX, 0x3333}},
         {},
         {{DE, 0x2222}, {HL, 0x1111}, {IX, 0x3333}},
         {},
         2},
        {"FD D9 is EXX",
         {0xFD, 0xD9},
         {{HL, 1}, {HL_ALT, 2}, {IY, 3}},
         {},
         {{HL, 2}, {HL_ALT, 1}, {IY, 3}},
         {},
         2},
        {"DD 21 after DD",
         {0xDD, 0xDD, 0x21, 0x34, 0x12},
         {},
         {},
         {{IX, 0x1234}, {T, 18}, {R_DELTA, 3}, {PC, 0x8005}},
         {},
         2},
        {"FD DD 21 loads IX", {0xFD, 0xDD, 0x21, 0x34, 0x12}, {}, {}, {{IX, 0x1234}, {IY, 0}}, {}, 2},
        {"DD FD 21 loads IY", {0xDD, 0xFD, 0x21, 0x34, 0x12}, {}, {}, {{IY, 0x1234}, {IX, 0}}, {}, 2},
        {"DD ED 44 is NEG", {0xDD, 0xED, 0x44}, {{A, 1}}, {}, {{A, 0xFF}, {T, 12}, {PC, 0x8003}}, {}, 2},
        {"DD 7E is not passed through but DD 7F is",
         {0xDD, 0x7F},
         {{A, 5}},
         {},
         {{A, 5}, {PC, 0x8002}},
         {},
         2},
        {"DD 09 uses IX but DD 0A does not",
         {0xDD, 0x0A},
         {{BC, 0x9000}, {IX, 0x1234}},
         {{0x9000, 0x66}},
         {{A, 0x66}, {T, 11}},
         {},
         2},
    });
}

// Only with the DD 64/65 breakpoints switched on: real programs run these opcodes too.
TEST(IndexInstructions, Dd64And65OpenTheDebuggerWithTheSwitchOnButFd64DoesNot) {
    // The expected single_step holds only for the runs with the switch on. The index values hold
    // for both, because the opcodes still do their loads: 0x65 copies the low half into the high
    // one, 0x1234 to 0x3434, and 0x64 copies the high half onto itself.
    struct {
        uint8_t prefix, op;
        int single_step_after;
        uint32_t ix_after, iy_after;
    } cases[] = {{0xDD, 0x64, 1, 0x1234, 0x5678},
                 {0xDD, 0x65, 1, 0x3434, 0x5678},
                 {0xFD, 0x64, 0, 0x1234, 0x5678},
                 {0xFD, 0x65, 0, 0x1234, 0x7878}};
    // With the switch off, the same four opcodes must leave single_step at 0.
    for (int on : {1, 0})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.op) + (on ? " with breakpoints" : " without"));
            bare_machine();
            cpu_settings.dd_breakpoints = on != 0;
            poke(CODE, {c.prefix, c.op});
            spectrum.cpu.regs.pc = CODE;
            spectrum.cpu.regs.ix = 0x1234;
            spectrum.cpu.regs.iy = 0x5678;
            z80::instruction_step();
            EXPECT_EQ(spectrum.cpu.single_step, on ? c.single_step_after : 0);
            EXPECT_EQ(spectrum.cpu.regs.ix, c.ix_after);
            EXPECT_EQ(spectrum.cpu.regs.iy, c.iy_after);
            // Both globals go back to their idle state, so that neither a pending stop nor the
            // switch reaches the next case or a later test.
            spectrum.cpu.single_step = 0;
            cpu_settings.dd_breakpoints = false;
        }
}

// The DD CB and FD CB forms put the displacement before the last opcode byte. Four bytes are read,
// but R counts only the two prefix bytes. BIT costs 20 T-states and the forms that write back cost
// 23.
TEST(IndexedBitInstructions, OperateOnTheIndexedByte) {
    // RLC of 0x81 gives 0x03 with carry and even parity, 0x05. 0xFFFE + 5 wraps to 0x0003 in the
    // ROM: the flags follow the rotated value, but the byte stays 0x80 because the write has no
    // effect there. BIT 0 of 0xFE expects 0x54, with bits 5 and 3 clear although the byte has both
    // set; the register form gives 0x7C for the same byte. The register code in BIT makes no
    // difference, and no register changes.
    run_cases({
        {"RLC (IX+5)",
         {0xDD, 0xCB, 0x05, 0x06},
         {{IX, 0x9000}, {F, 0}},
         {{0x9005, 0x81}},
         {{F, 0x05}, {T, 23}, {PC, 0x8004}, {R_DELTA, 2}},
         {{0x9005, 0x03}}},
        {"negative displacement",
         {0xDD, 0xCB, 0xFB, 0x06},
         {{IX, 0x9000}},
         {{0x8FFB, 0x01}},
         {},
         {{0x8FFB, 0x02}}},
        {"address wraps into the ROM",
         {0xDD, 0xCB, 0x05, 0x06},
         {{IX, 0xFFFE}, {F, 0}},
         {{0x0003, 0x80}},
         {{F, 0x01}},
         {{0x0003, 0x80}}},
        {"RL (IY+d)",
         {0xFD, 0xCB, 0x00, 0x16},
         {{IY, 0x9000}, {F, 0x01}},
         {{0x9000, 0x80}},
         {{F, 0x01}},
         {{0x9000, 0x01}}},
        {"SLL (IX+d) of 80",
         {0xDD, 0xCB, 0x00, 0x36},
         {{IX, 0x9000}, {F, 0}},
         {{0x9000, 0x80}},
         {{F, 0x01}},
         {{0x9000, 0x01}}},
        {"SLL (IX+d) of 0",
         {0xDD, 0xCB, 0x00, 0x36},
         {{IX, 0x9000}, {F, 0xFF}},
         {{0x9000, 0x00}},
         {{F, 0x00}},
         {{0x9000, 0x01}}},
        {"SRA (IY+d)",
         {0xFD, 0xCB, 0x01, 0x2E},
         {{IY, 0x9000}},
         {{0x9001, 0x81}},
         {{F, 0x85}},
         {{0x9001, 0xC0}}},
        {"BIT 7 of 80",
         {0xDD, 0xCB, 0x00, 0x7E},
         {{IX, 0x9000}, {F, 0x01}},
         {{0x9000, 0x80}},
         {{F, 0x91}, {T, 20}}},
        {"BIT 7 of 0", {0xDD, 0xCB, 0x00, 0x7E}, {{IX, 0x9000}, {F, 0x00}}, {{0x9000, 0x00}}, {{F, 0x54}}},
        {"BIT with register code 1",
         {0xDD, 0xCB, 0x00, 0x41},
         {{IX, 0x9000}, {BC, 0x1234}, {F, 0}},
         {{0x9000, 0xFE}},
         {{F, 0x54}, {BC, 0x1234}, {T, 20}, {PC, 0x8004}}},
        {"BIT with register code 7",
         {0xFD, 0xCB, 0x00, 0x47},
         {{IY, 0x9000}, {A, 0x01}, {F, 0}},
         {{0x9000, 0xFE}},
         {{F, 0x54}, {A, 0x01}, {T, 20}}},
        {"BIT with register code 6",
         {0xDD, 0xCB, 0x00, 0x46},
         {{IX, 0x9000}, {F, 0}},
         {{0x9000, 0xFE}},
         {{F, 0x54}, {T, 20}}},
        {"SET 0 keeps F",
         {0xDD, 0xCB, 0x00, 0xC6},
         {{IX, 0x9000}, {F, 0xFF}},
         {{0x9000, 0x00}},
         {{F, 0xFF}, {T, 23}},
         {{0x9000, 0x01}}},
        {"RES 7", {0xFD, 0xCB, 0x00, 0xBE}, {{IY, 0x9000}}, {{0x9000, 0xFF}}, {}, {{0x9000, 0x7F}}},
    });
}

// With a register code other than 6, the rotates, shifts, RES and SET write their result to the
// byte and into the register too (H and L themselves, not the index halves); they cost what the
// forms on the byte alone cost.
TEST(IndexedBitInstructions, RegisterFormsAlsoCopyTheResultIntoTheRegister) {
    // IX and IY point at the same address, so one setup serves both prefixes. B, A and H hold
    // values different from the results, so a copy that is missing or goes to the wrong register
    // shows. F starts at 0xFF, which separates the forms that compute flags from RES and SET,
    // which keep them.
    const Settings start = {{IX, 0x9000}, {IY, 0x9000}, {BC, 0x1111}, {AF, 0x22FF}, {HL, 0x3333}};
    // The byte 0x81 at 0x9002 rotates to 0x03, and the same 0x03 appears in the register: BC goes
    // from 0x1111 to 0x0311. SRL gives 0x40 with carry and puts it into L, so HL becomes 0x3340
    // while IX stays at 0x9000.
    run_cases({
        {"RLC (IX+d),B",
         {0xDD, 0xCB, 0x02, 0x00},
         start,
         {{0x9002, 0x81}},
         {{BC, 0x0311}, {AF, 0x2205}, {HL, 0x3333}, {T, 23}, {PC, 0x8004}, {R_DELTA, 2}},
         {{0x9002, 0x03}}},
        {"RLC (IY+d),A", {0xFD, 0xCB, 0x02, 0x07}, start, {{0x9002, 0x81}}, {{AF, 0x0305}}, {{0x9002, 0x03}}},
        {"RLC (IX+d),H is the real H",
         {0xDD, 0xCB, 0x02, 0x04},
         start,
         {{0x9002, 0x81}},
         {{HL, 0x0333}, {IX, 0x9000}},
         {{0x9002, 0x03}}},
        {"SRL (IX+d),L",
         {0xDD, 0xCB, 0x02, 0x3D},
         start,
         {{0x9002, 0x81}},
         {{HL, 0x3340}, {F, 0x01}},
         {{0x9002, 0x40}}},
        {"RES 0,(IY+d),B keeps F",
         {0xFD, 0xCB, 0x02, 0x80},
         start,
         {{0x9002, 0x81}},
         {{BC, 0x8011}, {AF, 0x22FF}, {T, 23}},
         {{0x9002, 0x80}}},
        {"SET 7,(IX+d),A",
         {0xDD, 0xCB, 0x02, 0xFF},
         start,
         {{0x9002, 0x01}},
         {{AF, 0x81FF}},
         {{0x9002, 0x81}}},
    });
}

TEST(CoreReset, ClearsTheRegisterBlock) {
    bare_machine();
    // Every member starts with a value other than 0, so one that the reset skips cannot pass by
    // chance.
    spectrum.cpu.regs = Z80Regs{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 1, 1, 2, 13, 14, 15, 16, 17};
    spectrum.cpu.tstates = 500;
    z80_reset(spectrum);
    // No instruction has computed the flags: the count of the last that did stands before R's.
    const Z80Regs expected{0, 0, 0, 0, 0, 0, 0, 0xF000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF};
    // Comparing the raw block covers every member at once, including any added later. It relies on
    // Z80Regs having no padding, since padding bytes have no defined value.
    EXPECT_EQ(0, std::memcmp(&spectrum.cpu.regs, &expected, sizeof spectrum.cpu.regs));
    EXPECT_EQ(spectrum.cpu.tstates, 0);
}

// Values within range survive a set followed by a get, bit for bit. The two entries wider than 16
// bits, 0x12345 and 0x12340, must also come back whole, so a mask over the entire block would fail
// here.
TEST(CoreReset, RegisterBlockCopiesWhole) {
    const Z80Regs in{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 0, 1, 2, 13, 0x12345, 15, 0x1234, 0x12340};
    z80_set_regs(spectrum, in);
    Z80Regs out{};
    z80_get_regs(spectrum, out);
    EXPECT_EQ(0, std::memcmp(&in, &out, sizeof in));
}

// The reduction happens when the record is stored, so the instructions that run afterwards can use
// the registers as addresses without masking them first.
TEST(CoreReset, RegistersFromARecordStayWithinTheirRange) {
    // A record built from a hostile file must not carry addresses beyond 64 KB into the accessors.
    bare_machine();
    Z80Regs in{};
    // The low 16 bits are 0x8000 and the upper half is all ones, so each pair must lose exactly
    // the upper half.
    in.af = in.bc = in.de = in.hl = in.ix = in.iy = in.sp = in.af_alt = in.bc_alt = in.de_alt = in.hl_alt =
        0xFFFF8000;
    in.pc = 0x18000;
    in.i = 0x1FF;
    in.r = 0x12345;
    z80_set_regs(spectrum, in);
    for (uint32_t w :
         {spectrum.cpu.regs.af, spectrum.cpu.regs.bc, spectrum.cpu.regs.de, spectrum.cpu.regs.hl,
          spectrum.cpu.regs.ix, spectrum.cpu.regs.iy, spectrum.cpu.regs.sp, spectrum.cpu.regs.af_alt,
          spectrum.cpu.regs.bc_alt, spectrum.cpu.regs.de_alt, spectrum.cpu.regs.hl_alt})
        EXPECT_EQ(w, 0x8000u);
    EXPECT_EQ(spectrum.cpu.regs.pc, 0x8000u);
    EXPECT_EQ(spectrum.cpu.regs.i, 0xFFu);
    EXPECT_EQ(spectrum.cpu.regs.r, 0x12345u);  // a plain counter, only its low 7 bits are ever read
    // PC and HL both come down to 0x8000, so the opcode reads itself as data and A ends as 0x7E.
    // Had either kept its upper bits, this step would have gone outside the 64 KB.
    spectrum.memory.ram[0x8000] = 0x7E;        // LD A,(HL) runs from the reduced PC and reads the reduced HL
    spectrum.memory.ram[0x8001] = 0x00;
    z80::instruction_step();
    EXPECT_EQ(spectrum.cpu.regs.pc, 0x8001u);
    EXPECT_EQ(spectrum.cpu.regs.af >> 8, 0x7Eu);
}

}  // namespace
