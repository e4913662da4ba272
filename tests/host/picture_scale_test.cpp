// The window's own scaling of the picture: every output pixel shows the picture pixel nearest to
// its place, only the rows asked for are written, and a picture row's output rows are the ones
// that scaling shows it in.
#include "host/picture_scale.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t UNTOUCHED = 0xDEADBEEF;

struct ScaleCase {
    const char* name;
    int width, height;  // the picture
    int w, h;           // the target rectangle
};

TEST(PictureScale, OutputPixelsShowTheNearestPicturePixelWithinTheRowsAsked) {
    const ScaleCase cases[] = {
        {"same size", 5, 3, 5, 3},
        {"twice as wide, rows once (the 4:3 window)", 6, 4, 12, 4},
        {"three times, rows twice", 4, 3, 12, 6},
        {"a window smaller than the picture", 7, 5, 3, 2},
        {"steps that are not whole", 5, 4, 13, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> picture(static_cast<size_t>(c.width * c.height));
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint32_t>(0x010203 * (i + 1));
        // The target sits at (2, 1) in an image with a margin all round.
        const int pitch = c.w + 5, rows = c.h + 3;
        for (const auto& [from, to] : {std::pair{0, c.h}, std::pair{1, c.h - 1}, std::pair{c.h - 1, c.h}}) {
            std::vector<uint32_t> image(static_cast<size_t>(pitch * rows), UNTOUCHED);
            scale_picture_rows(picture.data(), c.width, c.height,
                               ScaleTarget{image.data(), pitch, 2, 1, c.w, c.h}, from, to);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < pitch; ++x) {
                    const int ox = x - 2, oy = y - 1;
                    const bool inside = ox >= 0 && ox < c.w && oy >= from && oy < to;
                    const uint32_t want =
                        inside
                            ? picture[static_cast<size_t>(oy * c.height / c.h * c.width + ox * c.width / c.w)]
                            : UNTOUCHED;
                    ASSERT_EQ(image[static_cast<size_t>(y * pitch + x)], want)
                        << "x " << x << " y " << y << " rows " << from << "-" << to;
                }
        }
    }
}

// A changed picture row is sent as the output rows that show it: each output row belongs to
// exactly the run of picture rows that holds the row it shows.
TEST(PictureScale, OutputRowsShowingAPictureRunAreExactlyThoseThatShowItsRows) {
    for (const auto& [height, h] : {std::pair{564, 564}, std::pair{282, 564}, std::pair{564, 400},
                                    std::pair{200, 576}, std::pair{7, 13}}) {
        for (int y = 0; y < height; y += 1 + height / 9) {
            for (const int n : {1, 2, 5}) {
                if (y + n > height) continue;
                const OutputRows out = output_rows_showing(y, n, height, h);
                for (int oy = 0; oy < h; ++oy) {
                    const int shown = oy * height / h;
                    EXPECT_EQ(oy >= out.first && oy < out.end, shown >= y && shown < y + n)
                        << height << " rows onto " << h << ": run " << y << "+" << n << ", output row " << oy;
                }
            }
        }
    }
}

}  // namespace
