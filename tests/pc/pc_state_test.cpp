// The emulated PC as one value: a copy of the Pc record brings its devices back, and a fresh
// record puts them back as they start.
#include <gtest/gtest.h>

#include <memory>

#include "pc/bios_keyboard.h"
#include "pc/clock.h"
#include "pc/io.h"
#include "pc/pc.h"
#include "pc/vga.h"
#include "tests/support/test_host.h"

namespace {

struct DacEntry {
    uint8_t r, g, b;
    bool operator==(const DacEntry&) const = default;
};

void set_dac(uint8_t index, DacEntry e) {
    pc_outb(0x3C8, index);
    for (uint8_t c : {e.r, e.g, e.b}) pc_outb(0x3C9, c);
}

DacEntry dac_entry(uint8_t index) {
    pc_outb(0x3C7, index);
    const uint8_t r = pc_inb(0x3C9), g = pc_inb(0x3C9), b = pc_inb(0x3C9);
    return {r, g, b};
}

void set_map_mask(uint8_t planes) {
    pc_outb(0x3C4, 2);
    pc_outb(0x3C5, planes);
}

// Channel 2 loaded with a square wave of the given count, gate and speaker data on.
void start_tone(uint16_t count) {
    pc_outb(0x43, 0xB6);
    pc_outb(0x42, static_cast<uint8_t>(count));
    pc_outb(0x42, static_cast<uint8_t>(count >> 8));
    pc_outb(0x61, 0x03);
}

class PcState : public ::testing::Test {
   protected:
    void SetUp() override { pc_init(&host); }
    void TearDown() override {
        pc_reset_state();
        pc_init(&host);
    }
    TestHost host;
};

TEST_F(PcState, ACopyOfTheRecordBringsTheDevicesBack) {
    set_dac(5, {1, 2, 3});
    set_map_mask(0x01);
    pc_video_write8(100, 0x5A);
    start_tone(1193);
    pc_keyboard_input(0x1E);  // 'a' pressed
    pc_clock_advance(3'000'000);
    const int64_t saved_ns = pc_clock_ns();
    const auto saved = std::make_unique<Pc>(pc_state);

    // Everything moves on: another mode, colours, planes, tone, keys and time.
    vga_bios_set_mode(0x13);
    set_dac(5, {40, 41, 42});
    set_map_mask(0x0F);
    pc_video_write8(100, 0xC3);
    pc_outb(0x61, 0x00);
    pc_keyboard_input(0x30);  // 'b' pressed
    pc_clock_advance(5'000'000);
    ASSERT_NE(dac_entry(5), (DacEntry{1, 2, 3}));

    const uint64_t changes = vga_memory_changes();
    pc_load_state(*saved);
    // The memory was put back: a drawer that remembers what it drew must not trust it.
    EXPECT_NE(vga_memory_changes(), changes);
    EXPECT_EQ(dac_entry(5), (DacEntry{1, 2, 3}));
    EXPECT_EQ(vga_plane_byte(0, 100), 0x5A);
    for (int p = 1; p < 4; ++p) EXPECT_EQ(vga_plane_byte(p, 100), 0) << "plane " << p;
    EXPECT_EQ(pc_inb(0x61) & 0x03, 0x03);
    EXPECT_EQ(pc_clock_ns(), saved_ns);
    EXPECT_EQ(bios_keyboard_pending(), 1);
    EXPECT_EQ(bios_keyboard_read() & 0xFF, 'a');
    EXPECT_EQ(bios_keyboard_pending(), 0);
    // The planes a write lands in follow the restored map mask, not the one set since.
    pc_video_write8(200, 0x77);
    EXPECT_EQ(vga_plane_byte(0, 200), 0x77);
    for (int p = 1; p < 4; ++p) EXPECT_EQ(vga_plane_byte(p, 200), 0) << "plane " << p;
}

TEST_F(PcState, AFreshRecordPutsTheDevicesBackAsTheyStart) {
    set_dac(5, {1, 2, 3});
    pc_video_write8(100, 0x5A);
    start_tone(1193);
    pc_keyboard_input(0x1E);
    pc_set_keyboard_vector(nullptr);
    pc_clock_advance(3'000'000);
    pc_request_quit();

    pc_reset_state();
    EXPECT_EQ(pc_state.vga.dac[5][0], 0);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(vga_plane_byte(p, 100), 0) << "plane " << p;
    EXPECT_EQ(pc_state.timer_speaker.front.port61, 0);
    EXPECT_EQ(pc_state.timer_speaker.front.count, 65536u);
    EXPECT_EQ(pc_state.timer_speaker.event_count, 0);
    EXPECT_EQ(pc_clock_ns(), 0);
    EXPECT_EQ(bios_keyboard_pending(), 0);
    EXPECT_EQ(pc_get_keyboard_vector(), bios_keyboard_irq);
    EXPECT_EQ(pc_quit_requested(), 0);
}

}  // namespace
