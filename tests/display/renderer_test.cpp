// The renderer, checked against a reading of the capture buffers made here pixel by pixel.
#include "display/renderer.h"

#include <cstring>
#include <random>

#include "display/vga_modes.h"
#include "machine/beam.h"
#include "machine/frame.h"
#include "pc/clock.h"
#include "pc/io.h"
#include "tests/display/display_fixture.h"
#include "ui/dialogs.h"

namespace {

class Renderer : public DisplayTest {
   protected:
    void SetUp() override {
        DisplayTest::SetUp();
        use_mode(5);
    }
    void use_mode(int mode) {
        set_video_mode(mode);
        set_palette();
    }
    void render() { render_frame(spectrum); }
};

// Colour number in video memory of pixel x (0-351) of the drawn row of scanline s.
int drawn_pixel(int s, int x) {
    return vga_plane_byte(
        x & 3,
        static_cast<uint32_t>(frontend.screen.picture_origin +
                              (s - frontend.screen.first_border_line) * frontend.screen.vga_stride + x / 4));
}

// Colour of Spectrum screen pixel (x, y), 0-255 by 0-191, from the capture.
int screen_colour(int x, int y, int flash_phase) {
    const uint8_t a = spectrum.ula.capture.attrs[y][x / 8];
    const bool set = (spectrum.ula.capture.pixels[y][x / 8] >> (7 - x % 8)) & 1;
    int ink = (a & 7) + ((a & 0x40) ? 8 : 0);
    int paper = ((a >> 3) & 7) + ((a & 0x40) ? 8 : 0);
    if ((a & 0x80) && flash_phase) std::swap(ink, paper);
    return set ? ink : paper;
}

TEST_F(Renderer, PictureMatchesCaptureAndBorderOfEveryScanline) {
    std::mt19937 random(12345);
    for (int mode : {2, 3, 4, 5}) {
        SCOPED_TRACE(mode);
        use_mode(mode);
        for (int y = 0; y < 192; ++y)
            for (int j = 0; j < 32; ++j) {
                spectrum.ula.capture.pixels[y][j] = static_cast<uint8_t>(random());
                spectrum.ula.capture.attrs[y][j] = static_cast<uint8_t>(random() & 0x7F);
            }
        for (int s = 0; s < 312; ++s) spectrum.ula.border_colours[s] = (random() % 8) * 0x01010101u;
        render();
        int wrong = 0;
        for (int s = frontend.screen.first_border_line; s <= frontend.screen.last_border_line; ++s)
            for (int x = 0; x < 352; ++x) {
                const bool screen = s >= 64 && s < 256 && x >= 48 && x < 304;
                const int expected =
                    screen ? screen_colour(x - 48, s - 64, 0) : int(spectrum.ula.border_colours[s] & 0xFF);
                if (drawn_pixel(s, x) != expected && ++wrong < 5)
                    ADD_FAILURE() << "scanline " << s << " x " << x << ": " << drawn_pixel(s, x) << " not "
                                  << expected;
            }
        EXPECT_EQ(wrong, 0);
        // Nothing is drawn left or right of the 352 picture pixels.
        for (int s = frontend.screen.first_border_line; s <= frontend.screen.last_border_line; ++s) {
            const uint32_t row =
                static_cast<uint32_t>((s - frontend.screen.first_border_line) * frontend.screen.vga_stride);
            for (int p = 0; p < 4; ++p) {
                EXPECT_EQ(vga_plane_byte(p, row + frontend.screen.picture_origin - 1), 0);
                EXPECT_EQ(vga_plane_byte(p, row + frontend.screen.picture_origin + 88), 0);
            }
        }
    }
}

TEST_F(Renderer, BorderChangeMidFrameSplitsAtThatScanline) {
    for (int s = 0; s < 312; ++s) spectrum.ula.border_colours[s] = (s < 150 ? 2 : 5) * 0x01010101u;
    render();
    EXPECT_EQ(drawn_pixel(149, 0), 2);
    EXPECT_EQ(drawn_pixel(149, 351), 2);
    EXPECT_EQ(drawn_pixel(150, 0), 5);
    EXPECT_EQ(drawn_pixel(150, 351), 5);
    EXPECT_EQ(drawn_pixel(frontend.screen.first_border_line, 100), 2);
    EXPECT_EQ(drawn_pixel(frontend.screen.last_border_line, 100), 5);
}

TEST_F(Renderer, AttributeColours) {
    struct Case {
        uint8_t attr;
        int mono;
        int set_colour, clear_colour;
    };
    const Case cases[] = {
        {0x47, 0, 15, 8},                                                      // BRIGHT, paper 0, ink 7
        {0x07, 0, 7, 0},  {0x38, 0, 0, 7}, {0x16, 0, 6, 2}, {0x16, 1, 0, 15},  // mono: black on bright white
        {0xC7, 1, 0, 15},  // mono ignores BRIGHT and FLASH
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "attr " << int(c.attr) << " mono " << c.mono);
        frontend.screen.mono_display = c.mono;
        spectrum.ula.flash_phase = 20;  // a FLASH attribute would be inverted now
        std::memset(spectrum.ula.capture.attrs, c.attr, sizeof spectrum.ula.capture.attrs);
        std::memset(spectrum.ula.capture.pixels, 0xF0, sizeof spectrum.ula.capture.pixels);
        render();
        EXPECT_EQ(drawn_pixel(64 + 100, 48 + 8 * 7), c.set_colour);
        EXPECT_EQ(drawn_pixel(64 + 100, 48 + 8 * 7 + 4), c.clear_colour);
    }
}

// The ULA's FLASH phase (counted at each frame end, machine/frame.cpp) swaps a FLASH cell's ink
// and paper while its bit 4 is set.
TEST_F(Renderer, FlashSwapsInkAndPaperInTheSecondHalfOfThePhase) {
    std::memset(spectrum.ula.capture.attrs, 0x81,
                sizeof spectrum.ula.capture.attrs);  // FLASH, paper 0, ink 1
    std::memset(spectrum.ula.capture.pixels, 0xFF, sizeof spectrum.ula.capture.pixels);
    const struct {
        uint8_t phase;
        int colour;
    } cases[] = {{0, 1}, {1, 1}, {15, 1}, {16, 0}, {31, 0}, {32, 1}};
    for (const auto& c : cases) {
        spectrum.ula.flash_phase = c.phase;
        render();
        EXPECT_EQ(drawn_pixel(64, 48), c.colour) << "phase " << int{c.phase};
    }
}

TEST_F(Renderer, LinesModesLeaveTheRowsBetweenAtColourZero) {
    for (int mode : {4, 5, 7}) {
        SCOPED_TRACE(mode);
        use_mode(mode);
        std::memset(spectrum.ula.capture.attrs, 0x7F, sizeof spectrum.ula.capture.attrs);
        std::memset(spectrum.ula.capture.pixels, 0xAA, sizeof spectrum.ula.capture.pixels);
        for (int s = 0; s < 312; ++s) spectrum.ula.border_colours[s] = 0x06060606u;
        frontend.ui.message_frames = 10;
        std::strcpy(frontend.ui.message_text, "LINES");
        frontend.ui.message_colour = 12;
        render();
        const int hardware_row = frontend.screen.vga_stride / 2;
        int nonzero = 0;
        for (int r = 0; r <= frontend.screen.last_border_line - frontend.screen.first_border_line; ++r)
            for (int b = 0; b < hardware_row; ++b)
                for (int p = 0; p < 4; ++p)
                    nonzero += vga_plane_byte(p, static_cast<uint32_t>(r * frontend.screen.vga_stride +
                                                                       hardware_row + b)) != 0;
        EXPECT_EQ(nonzero, 0);
        EXPECT_EQ(drawn_pixel(frontend.screen.first_border_line, 0), 6);
    }
}

TEST_F(Renderer, StatusMessageLastsExactlyItsFrames) {
    for (int s = 0; s < 312; ++s) spectrum.ula.border_colours[s] = 0x01010101u;
    std::strcpy(frontend.ui.message_text, "A");
    frontend.ui.message_colour = 12;
    frontend.ui.message_frames = 100;
    // Glyph "A": row 1 is 0x60, so pixel (17, 9) is ink, pixel (16, 9) background.
    auto pixel = [](int x, int y) {
        return vga_plane_byte(x & 3, static_cast<uint32_t>(y * frontend.screen.vga_stride + x / 4));
    };
    for (int frame = 1; frame <= 101; ++frame) {
        render();
        if (frame <= 100) {
            ASSERT_EQ(pixel(17, 9), 12) << "frame " << frame;
            ASSERT_EQ(pixel(16, 9), 1) << "transparent background, frame " << frame;
        } else {
            EXPECT_EQ(pixel(17, 9), 1) << "gone on the 101st frame";
        }
    }
    EXPECT_EQ(frontend.ui.message_frames, 0);
}

TEST_F(Renderer, TimingColoursMarkThePhases) {
    use_mode(2);  // a mode paced on the retraces, whose wait the renderer marks
    frontend.screen.timing_colours = 1;
    host.take_pictures = true;
    for (int s = 0; s < 312; ++s) spectrum.ula.border_colours[s] = 0;
    set_dac_entry(0, 63, 63, 0);  // as after the previous frame
    pc_video_write8(0, 0);
    render();
    // At the retrace the renderer waited for, colour 0 was black.
    ASSERT_GT(host.picture.pixels.size(), 0u);
    EXPECT_EQ(host.picture.pixels[host.picture.width * 2 + 20], 0u);
    pc_outb(0x3C7, 0);
    EXPECT_EQ(pc_inb(0x3C9), 63);
    EXPECT_EQ(pc_inb(0x3C9), 63);
    EXPECT_EQ(pc_inb(0x3C9), 0);
    // Colour 0 is yellow while the emulation runs.
    PcPicture picture;
    vga_picture(picture);
    EXPECT_EQ(picture.pixels[picture.width * 2 + 20], rgb6(63, 63, 0));
}

// In the FASTER SPEED modes each frame waits for its own retrace; in the REAL SPEED modes the
// frame's time has passed before (the frame end's pace) and the renderer draws at once.
TEST_F(Renderer, EachFrameWaitsForItsOwnRetraceUnlessPacedByTheClock) {
    for (int mode : {2, 4}) {
        SCOPED_TRACE(mode);
        use_mode(mode);
        const int64_t start = pc_clock_ns();
        const int refreshes = host.refreshes;
        for (int i = 0; i < 50; ++i) render();
        EXPECT_EQ(host.refreshes, refreshes + 50);
        EXPECT_NEAR(static_cast<double>(pc_clock_ns() - start) / 1e9, 50 / vga_refresh_hz(), 0.021);
    }
    for (int mode : {3, 5, 6, 7}) {
        SCOPED_TRACE(mode);
        use_mode(mode);
        const int64_t start = pc_clock_ns();
        for (int i = 0; i < 50; ++i) render();
        EXPECT_EQ(pc_clock_ns(), start);
    }
}

// The whole picture as the VGA memory holds it: every plane of every drawn row.
std::vector<uint8_t> drawn_rows() {
    std::vector<uint8_t> bytes;
    for (int s = frontend.screen.first_border_line; s <= frontend.screen.last_border_line; ++s)
        for (int p = 0; p < 4; ++p)
            for (int b = 0; b < 88; ++b)
                bytes.push_back(vga_plane_byte(
                    p, static_cast<uint32_t>(
                           frontend.screen.picture_origin +
                           (s - frontend.screen.first_border_line) * frontend.screen.vga_stride + b)));
    return bytes;
}

// A timed border: colour 3, from first_change colour 5, from the start of scanline 200 colour 1.
void timed_border(int32_t first_change) {
    BorderTrace& t = spectrum.beam.shown;
    t.timed = true;
    t.start_colour = 0x03030303u;
    t.line_tstates = 224;
    t.picture_origin = 14336;
    t.count = 2;
    t.changes[0] = {first_change, 0x05050505u};
    t.changes[1] = {t.picture_origin + (200 - 64) * 224 - 24, 0x01010101u};
}

// The first timed change falls in the middle of scanline 100.
constexpr int32_t ROW_100 = 14336 + (100 - 64) * 224;

TEST_F(Renderer, FrameDrawnWhereItDiffersMatchesItDrawnWhole) {
    std::mt19937 random(777);
    for (int y = 0; y < 192; ++y)
        for (int j = 0; j < 32; ++j) {
            spectrum.ula.capture.pixels[y][j] = static_cast<uint8_t>(random());
            spectrum.ula.capture.attrs[y][j] = static_cast<uint8_t>(random() & 0x7F);
        }
    for (int s = 0; s < 312; ++s) spectrum.ula.border_colours[s] = (random() % 8) * 0x01010101u;
    struct Step {
        const char* name;
        void (*change)();
        bool draws;  // whether the frame writes anything
    };
    const Step steps[] = {
        {"the first frame", [] {}, true},
        {"the same frame again", [] {}, false},
        {"one pixel byte", [] { spectrum.ula.capture.pixels[77][5] ^= 0x10; }, true},
        {"one attribute", [] { spectrum.ula.capture.attrs[191][31] ^= 0x09; }, true},
        {"one border row", [] { spectrum.ula.border_colours[40] ^= 0x07070707u; }, true},
        {"a border row the same as the one above",
         [] { spectrum.ula.border_colours[41] = spectrum.ula.border_colours[40]; }, true},
        {"a flashing cell", [] { spectrum.ula.capture.attrs[10][3] |= 0x80; }, true},
        {"the flash phase turns", [] { spectrum.ula.flash_phase = 16; }, true},
        {"the flash phase turns back", [] { spectrum.ula.flash_phase = 0; }, true},
        {"the same frame again, flashing", [] {}, false},
        {"mono", [] { frontend.screen.mono_display = 1; }, true},
        {"mono, the flash phase turns", [] { spectrum.ula.flash_phase = 16; }, false},
        {"colour", [] { frontend.screen.mono_display = 0; }, true},
        {"another drawer wrote into the screen",
         [] {
             pc_outw(0x3C4, 0x0F02);
             pc_video_write8(static_cast<uint32_t>(
                                 frontend.screen.picture_origin +
                                 (70 - frontend.screen.first_border_line) * frontend.screen.vga_stride + 30),
                             0x55);
         },
         true},
        {"another drawer wrote into the border",
         [] {
             pc_outw(0x3C4, 0x0F02);
             pc_video_write8(static_cast<uint32_t>(
                                 frontend.screen.picture_origin +
                                 (30 - frontend.screen.first_border_line) * frontend.screen.vga_stride + 2),
                             0x55);
         },
         true},
        {"a timed border", [] { timed_border(ROW_100 + 40); }, true},
        {"the same timed border again", [] {}, false},
        {"the change later in its row", [] { timed_border(ROW_100 + 60); }, true},
        {"the untimed border again", [] { spectrum.beam.shown.timed = false; }, true},
        {"the screen shifted one scanline down",
         [] {
             frontend.screen.picture_origin += 94;
             frontend.screen.first_border_line += 1;
             frontend.screen.last_border_line += 1;
         },
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const uint64_t changes = vga_memory_changes();
        render();
        const std::vector<uint8_t> drawn = drawn_rows();
        if (!step.draws) {
            EXPECT_EQ(vga_memory_changes(), changes) << "nothing written";
        }
        // The same frame drawn whole: another write makes the renderer draw every row again.
        pc_outw(0x3C4, 0x0F02);
        pc_video_write8(0xFFFF, static_cast<uint8_t>(vga_plane_byte(0, 0xFFFF) + 1));
        render();
        EXPECT_TRUE(drawn == drawn_rows()) << "not as drawn whole";
    }
}

}  // namespace
