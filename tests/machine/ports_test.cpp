// Port decoding of the emulated machine and the keyboard matrix.
#include "machine/ports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "machine/joystick.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "sound/ay.h"
#include "tests/support/fresh_machine.h"
#include "ui/keyboard.h"

namespace {

// A fresh machine each test; the test sets its model up.
class Ports : public FreshMachineTest {};
class PortTable : public FreshMachineTest {};

void hold_keys(std::initializer_list<uint8_t> codes) {
    for (auto& k : key_state) k = 0;
    for (uint8_t c : codes) key_state[c] = 1;
    update_keyboard_matrix(spectrum);
}

struct ReadCase {
    std::initializer_list<uint8_t> held;
    uint32_t port;
    int expected;
};

TEST_F(Ports, KeyboardReadsAndTheOtherInputPorts) {
    machine_reset(spectrum, MODEL_PENTAGON);
    spectrum.ula.floating_bus = 0x5A;
    spectrum.ay.selected = 3;
    spectrum.ay.regs[3] = 0xC4;
    const ReadCase cases[] = {
        {{}, 0xFEFE, 0xBF},
        {{}, 0x00FE, 0xBF},
        {{0x01}, 0xFEFE, 0xBE},              // Esc: CAPS SHIFT ...
        {{0x01}, 0x7FFE, 0xBE},              // ... and SPACE
        {{0x1E, 0x2C}, 0xFCFE, 0xBC},        // A and Z, two rows selected
        {{0x1E}, 0xFEFE, 0xBF},              // A is not in the CAPS SHIFT row
        {{0x0E}, 0xEFFE, 0xBE},              // Backspace: 0 ...
        {{0x0E}, 0xFEFE, 0xBE},              // ... with CAPS SHIFT
        {{0x34}, 0x7FFE, 0xB9},              // full stop: SYMBOL SHIFT + M
        {{0x33}, 0x7FFE, 0xB5},              // comma: SYMBOL SHIFT + N
        {{0x48}, 0xEFFE, 0xB7},              // cursor up: 7
        {{0x3A}, 0xF7FE, 0xBD},              // Caps Lock: 2
        {{0x36, 0x38, 0x3B}, 0x00FE, 0xBF},  // right Shift, Alt, F1 press nothing
        {{0x1C}, 0xBFFE, 0xBE},
        {{}, 0x001F, 0},
        {{}, 0x00FF, 0xFF},  // the Pentagon's bus idles at 0xFF (it once read the per-line value)
        {{}, 0xFFFD, 0xC4},
    };
    for (const auto& c : cases) {
        hold_keys(c.held);
        EXPECT_EQ(port_in(spectrum, c.port), c.expected) << std::hex << "port " << c.port;
    }
    hold_keys({});
}

TEST_F(Ports, KeyboardReadChargesContentionButOddPortsDoNot) {
    // An uncontended high byte: N:1, C:3 for the ULA's even ports, N:4 for the odd ones.
    machine_reset(spectrum, MODEL_48K);
    hold_keys({});
    spectrum.cpu.tstates = spectrum.beam.access = 14334;
    (void)port_in(spectrum, 0xFEFE);
    EXPECT_EQ(spectrum.cpu.tstates, 14340);  // checked at 14335
    EXPECT_EQ(spectrum.beam.io_moment, 14343);
    spectrum.cpu.tstates = spectrum.beam.access = 14334;
    (void)port_in(spectrum, 0x00FF);
    EXPECT_EQ(spectrum.cpu.tstates, 14334);
    EXPECT_EQ(spectrum.beam.io_moment, 14337);
}

TEST_F(Ports, BorderAndBeeper) {
    machine_reset(spectrum, MODEL_PENTAGON);
    spectrum.ula.beeper_toggled = 0;
    port_out(spectrum, 0x00FE, 0x15);
    EXPECT_EQ(spectrum.ula.border_colour, 0x05050505u);
    EXPECT_EQ(spectrum.ula.beeper_toggled, 1);
    port_out(spectrum, 0x12FE, 0x15);
    EXPECT_EQ(spectrum.ula.beeper_toggled, 0);
    port_out(spectrum, 0x00FE, 0x05);
    EXPECT_EQ(spectrum.ula.beeper_toggled, 0);
    port_out(spectrum, 0x00FC, 0x02);  // not the border port: only the latch decodes it
    EXPECT_EQ(spectrum.ula.border_colour, 0x05050505u);
}

TEST_F(Ports, PagingAndAyDecoding) {
    machine_reset(spectrum, MODEL_128K);
    port_out(spectrum, 0x00FC, 0x07);  // A15 and A1 low: the latch
    EXPECT_EQ(spectrum.memory.paging_ram_page, 7);
    spectrum.cpu.tstates = spectrum.beam.access = 14361;
    port_out(spectrum, 0xFFFC, 3);  // AY select, and an even port whose high byte is in bank 7: C:1, C:3
    EXPECT_EQ(spectrum.ay.selected, 3);
    EXPECT_EQ(spectrum.cpu.tstates, 14367);
    port_out(spectrum, 0xBFFD, 0xAB);
    EXPECT_EQ(spectrum.ay.regs[3], 0xAB);
    EXPECT_EQ(port_in(spectrum, 0xFFFD), 0xAB);
    port_out(spectrum, 0x7FFD, 0x28);
    EXPECT_EQ(spectrum.memory.paging_screen, 1);
    EXPECT_EQ(spectrum.memory.paging_lock, 1);
    port_out(spectrum, 0x7FFD, 0x00);
    EXPECT_EQ(spectrum.memory.paging_screen, 1);
}

// A read of a port that the 128K decodes as its latch strobes the latch too, with the byte on the
// bus: the idle 0xFF in the border (page 7, shadow screen, ROM 1, locked), the byte the ULA is
// fetching during the picture. Not once the latch is locked, nor on the 48K or the Pentagon.
TEST_F(Ports, ReadingTheLatchPortOnThe128kWritesTheBusByteIntoIt) {
    machine_reset(spectrum, MODEL_128K);
    spectrum.cpu.tstates = spectrum.beam.access = 100;
    EXPECT_EQ(port_in(spectrum, 0x7FFD), 0xFF);
    EXPECT_EQ(spectrum.memory.paging_ram_page, 7);
    EXPECT_EQ(spectrum.memory.paging_screen, 1);
    EXPECT_EQ(spectrum.memory.paging_rom, 1);
    EXPECT_EQ(spectrum.memory.paging_lock, 1);

    machine_reset(spectrum, MODEL_128K);
    ram_bank(spectrum.memory, 5)[0] = 0x13;  // the pixel byte of the screen's first cell, fetched at 14364
    spectrum.cpu.tstates = spectrum.beam.access =
        14361;  // 0x3FFD: an uncontended high byte, N:4, sampled 3 T-states in
    EXPECT_EQ(port_in(spectrum, 0x3FFD), 0x13);
    EXPECT_EQ(spectrum.memory.paging_ram_page, 3);
    EXPECT_EQ(spectrum.memory.paging_rom, 1);
    EXPECT_EQ(spectrum.memory.paging_screen, 0);
    EXPECT_EQ(spectrum.memory.paging_lock, 0);
    EXPECT_EQ(port_in(spectrum, 0x7FFE), 0xBF);  // A1 set: the keyboard, not the latch
    EXPECT_EQ(spectrum.memory.paging_ram_page, 3);

    port_out(spectrum, 0x7FFD, 0x21);  // locked with page 1
    spectrum.cpu.tstates = spectrum.beam.access = 100;
    (void)port_in(spectrum, 0x7FFD);
    EXPECT_EQ(spectrum.memory.paging_ram_page, 1);

    for (int model : {MODEL_48K, MODEL_PENTAGON}) {
        machine_reset(spectrum, model);
        const int page = spectrum.memory.paging_ram_page, rom = spectrum.memory.paging_rom;
        spectrum.cpu.tstates = spectrum.beam.access = 100;
        (void)port_in(spectrum, 0x7FFD);
        EXPECT_EQ(spectrum.memory.paging_ram_page, page) << model;
        EXPECT_EQ(spectrum.memory.paging_rom, rom) << model;
    }
}

}  // namespace

namespace {

// A device registered by the test behind the machine's own: it answers port 0x00F7 (odd, A5 and
// A1 set: no other device decodes it) while `present` is set, and counts the writes it takes.
bool present = false;
int writes_seen = 0;
uint8_t probe_read(Spectrum&, uint16_t) { return 0x3C; }
void probe_write(Spectrum&, uint16_t, uint8_t value) { writes_seen += value; }
bool probe_present(const Spectrum&) { return present; }
constexpr PortEntry probe_entries[] = {
    {.mask = 0x00FF, .value = 0x00F7, .read = probe_read, .write = probe_write, .active = probe_present},
};
const PortModule probe_module = {.name = "probe", .entries = probe_entries, .entry_count = 1};

TEST_F(PortTable, AnEntryAnswersOnlyWhileActiveAndARepeatedRegistrationIsIgnored) {
    const int modules = port_module_count();
    port_register_module(probe_module);
    port_register_module(probe_module);
    EXPECT_EQ(port_module_count(), modules + 1);
    machine_reset(spectrum, MODEL_PENTAGON);
    present = false;
    writes_seen = 0;
    EXPECT_EQ(port_in(spectrum, 0x12F7), 0xFF);  // the idle bus
    port_out(spectrum, 0x12F7, 5);
    EXPECT_EQ(writes_seen, 0);
    present = true;
    EXPECT_EQ(port_in(spectrum, 0x12F7), 0x3C);
    port_out(spectrum, 0x12F7, 5);
    EXPECT_EQ(writes_seen, 5);
    EXPECT_EQ(port_in(spectrum, 0x12F5), 0xFF);  // not its port
    present = false;
}

// Where decodes overlap, the device registered first drives the bus: the AY before the ULA and the
// Kempston interface, the Kempston interface before the ULA, and the ULA only while no interface
// is chosen.
TEST_F(PortTable, OverlappingDecodesGoToTheFirstDevice) {
    machine_reset(spectrum, MODEL_128K);
    hold_keys({0x1E});  // A, in the row of A9 low
    spectrum.ay.selected = 2;
    spectrum.ay.regs[2] = 0x5D;
    spectrum.joystick.kempston = 0x11;
    const struct {
        uint32_t port;
        int interface;
        int expected;
    } cases[] = {
        {0xFDDC, JOYSTICK_KEMPSTON, 0x5D},  // AY, Kempston and ULA decode it
        {0xFDDE, JOYSTICK_KEMPSTON, 0x11},  // Kempston and ULA
        {0xFDDE, JOYSTICK_NONE, 0xBE},      // the ULA alone
        {0xFDFE, JOYSTICK_KEMPSTON, 0xBE},  // A5 high: the ULA alone
    };
    for (const auto& c : cases) {
        frontend.settings.joystick_interface = c.interface;
        EXPECT_EQ(port_in(spectrum, c.port), c.expected) << std::hex << c.port;
    }
    frontend.settings.joystick_interface = JOYSTICK_KEMPSTON;
    hold_keys({});
}

struct Playback {
    uint16_t port;
    uint8_t value;
    int supplied = 0;
};
bool supply(void* context, uint16_t port, uint8_t& value) {
    auto* p = static_cast<Playback*>(context);
    if (port != p->port) return false;
    value = p->value;
    ++p->supplied;
    return true;
}
std::vector<std::pair<uint16_t, uint8_t>> recorded;
void record(void*, uint16_t port, uint8_t value) { recorded.emplace_back(port, value); }

// A playback supplies the byte of the reads it knows and leaves the others to the devices; the
// recorder sees every read's final byte; the 128K's latch takes the byte supplied.
TEST_F(PortTable, APlaybackSuppliesReadsAndARecorderSeesEachByte) {
    machine_reset(spectrum, MODEL_128K);
    hold_keys({});
    Playback playback{.port = 0x7FFD, .value = 0x14};
    recorded.clear();
    port_set_read_source(supply, &playback);
    port_set_read_observer(record, nullptr);
    spectrum.cpu.tstates = spectrum.beam.access = 100;
    EXPECT_EQ(port_in(spectrum, 0x7FFD), 0x14);
    EXPECT_EQ(port_in(spectrum, 0xFEFE), 0xBF);
    port_set_read_source(nullptr, nullptr);
    port_set_read_observer(nullptr, nullptr);
    (void)port_in(spectrum, 0xFEFE);
    EXPECT_EQ(playback.supplied, 1);
    EXPECT_EQ(spectrum.memory.paging_ram_page, 4);
    EXPECT_EQ(spectrum.memory.paging_rom, 1);
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {{0x7FFD, 0x14}, {0xFEFE, 0xBF}};
    EXPECT_EQ(recorded, expected);
}

}  // namespace
