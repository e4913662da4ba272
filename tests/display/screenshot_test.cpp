// End to end: the runner boots the 48K machine and writes a screenshot; its screen area must be
// the screen bank as this test renders it, and its border the border colour.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/png_writer.h"
#include "tests/support/test_support.h"

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
};

bool read_png(const std::string& path, Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return false;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
    return true;
}

// The Spectrum colours as the monitor shows them (6-bit DAC levels 0, 48 and 63 widened to 8 bits).
uint32_t spectrum_rgb(int colour) {
    const uint32_t level = (colour & 8) ? 255 : 195;
    const uint32_t r = (colour & 2) ? level : 0, g = (colour & 4) ? level : 0, b = (colour & 1) ? level : 0;
    return (r << 16) | (g << 8) | b;
}

int json_number(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return -1;
    return std::stoi(json.substr(at + key.size() + 3));
}

TEST(Screenshot, PngHoldsThePictureAsGiven) {
    RomWorkdir dir;
    PcPicture picture;
    picture.width = 3;
    picture.height = 2;
    picture.text_mode = false;
    picture.pixels = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF};
    ASSERT_EQ(write_png("p.png", picture), 1);
    Image image;
    ASSERT_TRUE(read_png("p.png", image));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels, picture.pixels);

    PcPicture closed;  // text mode: nothing to write
    EXPECT_EQ(write_png("q.png", closed), 0);
    EXPECT_EQ(write_png("no-such-dir/p.png", picture), 0);
}

TEST(Screenshot, BootedScreenMatchesTheScreenBank) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    RomWorkdir dir;
    std::string out, err;
    const int status = run_headless(
        dir.path(), "--model 48 --frames 200 --screenshot shot.png --dump-ram ram.bin --regs", &out, &err);
    ASSERT_EQ(status, 0) << err;
    Image image;
    ASSERT_TRUE(read_png(dir.path() + "/shot.png", image));
    const std::string ram = read_file(dir.path() + "/ram.bin");
    ASSERT_EQ(ram.size(), 8u * 16384);
    const int border = json_number(out, "border");
    ASSERT_GE(border, 0) << out;

    // Default mode 5: 376x564, scanline s of the picture on row 2 (s - 19), 12 pixels in; every
    // odd row dark.
    ASSERT_EQ(image.width, 376);
    ASSERT_EQ(image.height, 564);
    const unsigned char* bank5 = reinterpret_cast<const unsigned char*>(ram.data()) + 5 * 16384;
    int wrong = 0;
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x) {
            const int address = ((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2) | (x >> 3);
            const int attr = bank5[6144 + (y / 8) * 32 + x / 8];
            const bool set = (bank5[address] >> (7 - (x & 7))) & 1;
            const int bright = (attr & 0x40) ? 8 : 0;
            const int ink = (attr & 7) + bright, paper = ((attr >> 3) & 7) + bright;
            const uint32_t shown = image.pixels[(2 * (64 + y - 19)) * 376 + 12 + 48 + x];
            const uint32_t expected = spectrum_rgb(set ? ink : paper);
            // FLASH cells may be in either phase.
            const bool flash_ok = (attr & 0x80) && shown == spectrum_rgb(set ? paper : ink);
            if (shown != expected && !flash_ok) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    int border_wrong = 0, dark_wrong = 0;
    for (int s = 19; s <= 300; ++s)
        for (int x = 0; x < 352; ++x) {
            const bool screen = s >= 64 && s < 256 && x >= 48 && x < 304;
            if (!screen && image.pixels[2 * (s - 19) * 376 + 12 + x] != spectrum_rgb(border)) ++border_wrong;
            if (image.pixels[(2 * (s - 19) + 1) * 376 + 12 + x] != 0) ++dark_wrong;
        }
    EXPECT_EQ(border_wrong, 0);
    EXPECT_EQ(dark_wrong, 0);
    // The booted ROM has put something on the screen.
    int ink_pixels = 0;
    for (int i = 0; i < 6144; ++i) ink_pixels += bank5[i] != 0;
    EXPECT_GT(ink_pixels, 0);
}

}  // namespace
