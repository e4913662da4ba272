// The per-scanline sampling and the frame-end work of the emulated machine.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/vga_modes.h"
#include "host/headless_host.h"
#include "machine/beam.h"
#include "machine/frame.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "machine/services.h"
#include "pc/clock.h"
#include "pc/io.h"
#include "pc/pc.h"
#include "pc/vga.h"
#include "sound/devices.h"
#include "tests/support/fresh_machine.h"

namespace {

// A fresh machine each test; the test sets its model up.
class ScanlineWork : public FreshMachineTest {};
class FrameEnd : public FreshMachineTest {};

std::vector<uint8_t> speaker_writes;
void record_speaker(uint16_t, uint8_t v) { speaker_writes.push_back(v); }

void fill_screen_bank(int bank) {
    uint8_t* b = ram_bank(spectrum.memory, bank);
    for (int i = 0; i < 6912; ++i) b[i] = static_cast<uint8_t>(i * 7 + bank);
}

int interleaved(int y) { return (y & 0xC0) + 8 * (y & 7) + ((y >> 3) & 7); }

// The tick of boundary n at the T-state at which the frame loop makes it.
void tick_at(int n) {
    spectrum.cpu.tstates = n * spectrum.cpu.line_tstates - spectrum.cpu.first_line_phase;
    scanline_tick(spectrum, n);
}

// The same, then the capture as a reader at that moment finds it: on the 48K and 128K the cells
// fetched by then are copied in when something asks for them (a screen write, a screen switch, the
// frame's end), here at once; the Pentagon's tick copies its line itself.
void caught_up_at(int n) {
    tick_at(n);
    beam_catch_up(spectrum, spectrum.cpu.tstates);
}

TEST_F(ScanlineWork, CapturesTheScreenLinesOfEachModel) {
    // Every model fetches each line's cells during the line (their ticks find it whole one tick
    // later than a line-end capture would). The Pentagon fetches from 17989 on: line 0's cells are
    // not all in by tick 81 (at 18104), but by tick 82. (The Pentagon once copied each line at its
    // end.)
    struct Case {
        int model;
        int first_tick;  // the tick that finds line 0 captured
    } cases[] = {{MODEL_48K, 65}, {MODEL_128K, 64}, {MODEL_PENTAGON, 82}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        machine_reset(spectrum, c.model);
        std::memset(&spectrum.ula.capture, 0, sizeof spectrum.ula.capture);
        fill_screen_bank(5);
        for (int n = 1; n < c.first_tick; ++n) caught_up_at(n);
        EXPECT_NE(0, std::memcmp(spectrum.ula.capture.pixels[0], ram_bank(spectrum.memory, 5), 32));
        for (int n = c.first_tick; n < c.first_tick + 192; ++n) caught_up_at(n);
        for (int y : {0, 1, 8, 64, 191}) {
            EXPECT_EQ(0, std::memcmp(spectrum.ula.capture.pixels[y],
                                     ram_bank(spectrum.memory, 5) + 32 * interleaved(y), 32))
                << y;
            EXPECT_EQ(0, std::memcmp(spectrum.ula.capture.attrs[y],
                                     ram_bank(spectrum.memory, 5) + 6144 + 32 * (y / 8), 32))
                << y;
        }
    }
}

// The Pentagon's cells at their moments: the first pixel fetch of line y at 17989 + 224 y, then one
// cell every 4 T-states. (They were once fetched two in each 8 T-states from 17988, as the
// Spectrums' ULA fetches them.)
TEST_F(ScanlineWork, PentagonFetchesEachCellAtItsMoment) {
    machine_reset(spectrum, MODEL_PENTAGON);
    EXPECT_EQ(beam_fetch_moment(0, 0), 17989);
    EXPECT_EQ(beam_fetch_moment(0, 1), 17993);
    EXPECT_EQ(beam_fetch_moment(0, 2), 17997);
    EXPECT_EQ(beam_fetch_moment(1, 0), 17989 + 224);
    EXPECT_EQ(beam_fetch_moment(191, 31), 17989 + 191 * 224 + 31 * 4);
    std::memset(&spectrum.ula.capture, 0, sizeof spectrum.ula.capture);
    fill_screen_bank(5);
    beam_catch_up(spectrum, 17988);
    EXPECT_EQ(spectrum.ula.capture.pixels[0][0], 0);
    beam_catch_up(spectrum, 17989);
    EXPECT_EQ(spectrum.ula.capture.pixels[0][0], ram_bank(spectrum.memory, 5)[0]);
    EXPECT_EQ(spectrum.ula.capture.attrs[0][0], ram_bank(spectrum.memory, 5)[6144]);
    EXPECT_EQ(spectrum.ula.capture.pixels[0][1], 0);
    beam_catch_up(spectrum, 17992);
    EXPECT_EQ(spectrum.ula.capture.pixels[0][1], 0);
    beam_catch_up(spectrum, 17993);
    EXPECT_EQ(spectrum.ula.capture.pixels[0][1], ram_bank(spectrum.memory, 5)[1]);
    EXPECT_EQ(spectrum.ula.capture.pixels[0][2], 0);
    beam_catch_up(spectrum, 17989 + 124);
    EXPECT_EQ(spectrum.ula.capture.pixels[0][31], ram_bank(spectrum.memory, 5)[31]);
    EXPECT_EQ(spectrum.ula.capture.pixels[1][0], 0);
}

TEST_F(ScanlineWork, BorderEntriesFollowTheLineOffset) {
    machine_reset(spectrum, MODEL_128K);
    std::memset(spectrum.ula.border_colours, 0, sizeof spectrum.ula.border_colours);
    spectrum.ula.border_colour = 0x03030303;
    scanline_tick(spectrum, 63);
    EXPECT_EQ(spectrum.ula.border_colours[64], 0x03030303u);
    EXPECT_EQ(spectrum.ula.border_colours[63], 0u);
    machine_reset(spectrum, MODEL_48K);
    spectrum.ula.border_colour = 0x06060606;
    scanline_tick(spectrum, 64);
    EXPECT_EQ(spectrum.ula.border_colours[64], 0x06060606u);
    machine_reset(spectrum, MODEL_PENTAGON);
    spectrum.ula.border_colour = 0x01010101;
    std::memset(spectrum.ula.border_colours, 0, sizeof spectrum.ula.border_colours);
    for (int n = 1; n <= 320; ++n) scanline_tick(spectrum, n);
    EXPECT_EQ(spectrum.ula.border_colours[310], 0x01010101u);
    EXPECT_EQ(spectrum.ula.border_colours[311], 0u);
}

TEST_F(ScanlineWork, ShadowScreenIsCapturedWhenDisplayed) {
    machine_reset(spectrum, MODEL_128K);
    fill_screen_bank(5);
    fill_screen_bank(7);
    port_out(spectrum, 0x7FFD, 0x08 | 0x05);  // bank 7 displayed, bank 5 paged in
    caught_up_at(64);
    EXPECT_EQ(0, std::memcmp(spectrum.ula.capture.pixels[0], ram_bank(spectrum.memory, 7), 32));
}

TEST_F(ScanlineWork, AttributeChangedBetweenLinesShowsFromTheNextLine) {
    machine_reset(spectrum, MODEL_48K);
    ram_bank(spectrum.memory, 5)[6144] = 0x07;
    tick_at(65);
    spectrum.beam.access = spectrum.cpu.tstates;
    mem_write(spectrum, 0x5800, 0x38);  // the processor's write, between the two lines' fetches
    caught_up_at(66);
    EXPECT_EQ(spectrum.ula.capture.attrs[0][0], 0x07);
    EXPECT_EQ(spectrum.ula.capture.attrs[1][0], 0x38);
}

TEST_F(ScanlineWork, BeeperStatePerScanlineOnTheSpeakerDevices) {
    pc_register_ports(0x61, 0x61, nullptr, record_speaker);
    const int saved_device = frontend.settings.sound_device;
    struct Case {
        int device;
        int toggles;
        std::vector<uint8_t> expected;
    } cases[] = {
        {5, 3, {0xFF}}, {5, 2, {0x00}}, {2, 1, {0xFF}}, {3, 0, {0x00}}, {4, 1, {}}, {6, 1, {}},
    };
    machine_reset(spectrum, MODEL_48K);
    for (const auto& c : cases) {
        frontend.settings.sound_device = c.device;
        speaker_writes.clear();
        for (int i = 0; i < c.toggles; ++i) port_out(spectrum, 0xFE, 0x10);
        scanline_tick(spectrum, 10);
        EXPECT_EQ(speaker_writes, c.expected) << "device " << c.device << " toggles " << c.toggles;
        EXPECT_EQ(spectrum.ula.beeper_toggled, 0);
    }
    frontend.settings.sound_device = saved_device;
    pc_unregister_ports(0x61, 0x61);
}

}  // namespace

namespace {

// The FASTER SPEED modes (2, 4) show one frame per refresh of their 56 and 57 Hz timings; the
// REAL SPEED modes (3, 5, 6, 7) run every model at its own frame rate whatever the refresh rate:
// N frames take N frame lengths at the model's clock, to the nanosecond.
TEST_F(FrameEnd, PacingPerModeAndModel) {
    struct Case {
        int mode;
        int model;
        bool by_refresh;
    } cases[] = {{2, MODEL_48K, true},   {4, MODEL_128K, true},      {3, MODEL_48K, false},
                 {5, MODEL_128K, false}, {5, MODEL_48K, false},      {5, MODEL_PENTAGON, false},
                 {6, MODEL_128K, false}, {7, MODEL_PENTAGON, false}, {3, MODEL_128K, false}};
    HeadlessHost host;
    pc_init(&host);
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " model " + std::to_string(c.model));
        machine_reset(spectrum, c.model);
        frontend.settings.video_mode = c.mode;
        set_video_mode(c.mode);
        set_palette();
        frame_end(spectrum);
        const int64_t start = pc_clock_ns();
        constexpr int FRAMES = 240;
        for (int f = 0; f < FRAMES; ++f) frame_end(spectrum);
        const double elapsed = static_cast<double>(pc_clock_ns() - start);
        if (c.by_refresh) {
            EXPECT_NEAR(elapsed * vga_refresh_hz() / 1e9, FRAMES, 0.01);
        } else {
            const double frame_ns = 1e9 * spectrum.cpu.frame_tstates / model_clock_hz(c.model);
            EXPECT_NEAR(elapsed, FRAMES * frame_ns, 2.0);
        }
    }
    // The rates themselves: 50.080 frames a second on the 48K, 50.021 on the 128K.
    EXPECT_NEAR(model_clock_hz(MODEL_48K) / 69888.0, 50.080, 0.0005);
    EXPECT_NEAR(model_clock_hz(MODEL_128K) / 70908.0, 50.021, 0.0005);
    pc_shutdown();
}

// The FLASH phase is the ULA's: it turns every 16 frame ends, whether the frame is drawn or left
// undrawn (as accelerated loading leaves most of them).
TEST_F(FrameEnd, TheFlashPhaseTurnsEverySixteenFramesDrawnOrNot) {
    const TapeService kept = tape_service;
    for (const bool drawn : {true, false}) {
        SCOPED_TRACE(drawn ? "drawn" : "not drawn");
        machine_reset(spectrum, MODEL_48K);
        tape_service.frame_not_drawn =
            drawn ? [](const Spectrum&) { return 0; } : [](const Spectrum&) { return 1; };
        std::vector<int> runs;
        bool previous = false;
        for (int frame = 0; frame < 80; ++frame) {
            frame_end(spectrum);
            const bool inverted = (spectrum.ula.flash_phase & 16) != 0;
            if (frame == 0 || inverted != previous)
                runs.push_back(1);
            else
                ++runs.back();
            previous = inverted;
        }
        ASSERT_GE(runs.size(), 5u);
        for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], 16) << "run " << i;
    }
    tape_service = kept;
}

}  // namespace
