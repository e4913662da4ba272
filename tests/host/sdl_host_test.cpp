// The window drawn without a graphics driver (SDL's dummy video driver: the picture goes into the
// window's own image), checked pixel by pixel: after a change of the picture's size (a video mode
// change), after the text screen of a menu and after a resize, the whole window shows the new
// picture and black around it, however few rows the picture marks as changed; and a frame's
// changed rows alone are drawn where nothing else changed.
#include "host/sdl_host.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

PcPicture flat_picture(int width, int height, uint32_t colour, int changed_from, int changed_to) {
    PcPicture p;
    p.width = width;
    p.height = height;
    p.text_mode = false;
    p.changed = true;
    p.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), colour);
    p.changed_rows.assign(static_cast<size_t>(height), 0);
    for (int y = changed_from; y < changed_to; ++y) p.changed_rows[static_cast<size_t>(y)] = 1;
    return p;
}

// Every pixel of the window's image: `inside` within the 4:3 rectangle the picture fills
// (x0, y0, w, h), black around it; the first wrong pixel is named.
::testing::AssertionResult window_shows(SdlHost& host, int x0, int y0, int w, int h, uint32_t inside) {
    SDL_Surface* s = SDL_GetWindowSurface(host.window());
    if (!s) return ::testing::AssertionFailure() << "no window image";
    if (s->format->BytesPerPixel != 4) return ::testing::AssertionFailure() << "not 32 bits a pixel";
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            const uint32_t got =
                static_cast<const uint32_t*>(s->pixels)[static_cast<size_t>(y) * (s->pitch / 4) + x] &
                0xFFFFFF;
            const uint32_t want = (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h) ? inside : 0;
            if (got != want)
                return ::testing::AssertionFailure() << std::hex << "pixel " << std::dec << x << "," << y
                                                     << " is " << std::hex << got << " instead of " << want;
        }
    return ::testing::AssertionSuccess();
}

TEST(SdlHostWindow, ModeChangeMenuAndResizeLeaveNothingOfTheOldPicture) {
    ScopedEnv video("SDL_VIDEODRIVER", "dummy");
    ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
    SdlHost host;
    std::string error;
    if (!host.open(error)) GTEST_SKIP() << "no dummy video driver: " << error;
    int w = 0, h = 0;
    SDL_GetWindowSize(host.window(), &w, &h);
    ASSERT_EQ(w, 752);
    ASSERT_EQ(h, 564);

    host.show(flat_picture(376, 564, 0xFF0000, 0, 564));
    EXPECT_TRUE(window_shows(host, 0, 0, 752, 564, 0xFF0000));
    // A new mode: another size, of which the picture says only a few rows changed.
    host.show(flat_picture(360, 540, 0x00FF00, 0, 10));
    EXPECT_TRUE(window_shows(host, 0, 0, 752, 564, 0x00FF00));
    // The menu's text screen, then the picture again with no row marked.
    host.text_mode();
    EXPECT_TRUE(window_shows(host, 0, 0, 0, 0, 0));
    host.show(flat_picture(376, 564, 0x0000FF, 0, 0));
    EXPECT_TRUE(window_shows(host, 0, 0, 752, 564, 0x0000FF));
    // A wider window: black at the sides.
    SDL_SetWindowSize(host.window(), 1000, 564);
    host.show(flat_picture(376, 564, 0xFF0000, 0, 1));
    EXPECT_TRUE(window_shows(host, 124, 0, 752, 564, 0xFF0000));
    // One changed row alone: only its window row is drawn anew.
    PcPicture p = flat_picture(376, 564, 0xFF0000, 10, 11);
    for (int x = 0; x < 376; ++x) p.pixels[static_cast<size_t>(10 * 376 + x)] = 0xFFFFFF;
    host.show(p);
    SDL_Surface* s = SDL_GetWindowSurface(host.window());
    const auto pixel = [s](int x, int y) {
        return static_cast<const uint32_t*>(s->pixels)[static_cast<size_t>(y) * (s->pitch / 4) + x] &
               0xFFFFFF;
    };
    EXPECT_EQ(pixel(500, 10), 0xFFFFFFu);
    EXPECT_EQ(pixel(500, 9), 0xFF0000u);
    EXPECT_EQ(pixel(500, 11), 0xFF0000u);
    EXPECT_EQ(pixel(100, 10), 0u);
}

}  // namespace
