// The window's own scaling of the picture: the rectangle for a table of window sizes, every output
// pixel one picture pixel at whole steps, a smooth scale elsewhere that keeps flat colours flat and
// leaves out the dark lines, only the rows asked for written, and the output rows a changed
// picture row needs drawn again.
#include "host/picture_scale.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t UNTOUCHED = 0xDEADBEEF;

struct LayoutCase {
    int out_w, out_h;   // the window
    int width, height;  // the picture
    PictureLayout want;
};

TEST(PictureLayout, LargestFourByThreeInWholeStepsWhereTheyFit) {
    const LayoutCase cases[] = {
        // The default mode's 376x564 picture (282 scan lines).
        {752, 564, 376, 564, {0, 0, 752, 564, false, 2, 1}},       // one to one, dark lines kept
        {1504, 1128, 376, 564, {0, 0, 1504, 1128, false, 4, 2}},   // twice: the dark lines twice as thick
        {1128, 846, 376, 564, {0, 0, 1128, 846, true, 3, 3}},      // three lines a line: no dark lines
        {1280, 1024, 376, 564, {0, 32, 1280, 960, true, 4, 4}},    // full screen, sharp then smooth
        {1920, 1080, 376, 564, {240, 0, 1440, 1080, true, 4, 4}},  // the same, wide
        {800, 600, 376, 564, {0, 0, 800, 600, true, 3, 3}},
        {376, 282, 376, 564, {0, 0, 376, 282, true, 1, 1}},      // the smallest window: a row a line
        {300, 200, 376, 564, {17, 0, 266, 200, true, 1, 1}},     // smaller still: shrunk
        {1000, 564, 376, 564, {124, 0, 752, 564, false, 2, 1}},  // black at the sides
        // 360x480 (240 lines) and 360x540 (270 lines).
        {640, 480, 360, 480, {0, 0, 640, 480, false, 2, 1}},
        {960, 720, 360, 480, {0, 0, 960, 720, true, 3, 3}},
        {720, 540, 360, 540, {0, 0, 720, 540, false, 2, 1}},
        {0, 0, 376, 564, {}},
        {752, 564, 0, 0, {}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.out_w) + "x" + std::to_string(c.out_h) + " for " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        const PictureLayout l = picture_layout(c.out_w, c.out_h, c.width, c.height);
        EXPECT_EQ(l.x, c.want.x);
        EXPECT_EQ(l.y, c.want.y);
        EXPECT_EQ(l.w, c.want.w);
        EXPECT_EQ(l.h, c.want.h);
        EXPECT_EQ(l.even_rows, c.want.even_rows);
        EXPECT_EQ(l.step_x, c.want.step_x);
        EXPECT_EQ(l.step_y, c.want.step_y);
    }
    int w = 0, h = 0;
    picture_minimum_window(376, 564, w, h);
    EXPECT_EQ(w, 376);
    EXPECT_EQ(h, 282);
    picture_minimum_window(360, 480, w, h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

// The target sits at (2, 1) of an image with a margin all round.
struct Image {
    int pitch, rows;
    std::vector<uint32_t> pixels;
    Image(int w, int h) : pitch(w + 5), rows(h + 3), pixels(static_cast<size_t>(pitch * rows), UNTOUCHED) {}
    uint32_t* origin() { return pixels.data() + pitch + 2; }
    uint32_t at(int ox, int oy) const { return pixels[static_cast<size_t>((oy + 1) * pitch + ox + 2)]; }
};

std::vector<uint32_t> numbered_picture(int width, int height) {
    std::vector<uint32_t> picture(static_cast<size_t>(width * height));
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint32_t>(0x010203 * (i + 1)) & 0xFFFFFF;
    return picture;
}

TEST(PictureScale, WholeStepsShowOnePicturePixelEachWithinTheRowsAsked) {
    struct Case {
        int width, height, out_w, out_h;
    };
    for (const Case& c : {Case{4, 6, 8, 6}, Case{4, 6, 16, 12}, Case{6, 6, 12, 9}, Case{3, 6, 12, 9}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " onto " +
                     std::to_string(c.out_w) + "x" + std::to_string(c.out_h));
        const std::vector<uint32_t> picture = numbered_picture(c.width, c.height);
        const PictureLayout l = picture_layout(c.out_w, c.out_h, c.width, c.height);
        ASSERT_EQ(l.w, c.out_w);
        ASSERT_EQ(l.h, c.out_h);
        PictureScaler scaler;
        scaler.set(l, c.width, c.height);
        // Rows made from every picture row or from the even ones only.
        const int source_rows = l.even_rows ? c.height / 2 : c.height;
        for (const auto& [from, to] : {std::pair{0, l.h}, std::pair{1, l.h - 1}, std::pair{l.h - 1, l.h}}) {
            Image image(l.w, l.h);
            scaler.scale_rows(picture.data(), image.origin(), image.pitch, from, to);
            for (int y = -1; y < image.rows - 1; ++y)
                for (int x = -2; x < image.pitch - 2; ++x) {
                    const bool inside = x >= 0 && x < l.w && y >= from && y < to;
                    const int row = (y * source_rows / l.h) * (l.even_rows ? 2 : 1);
                    const uint32_t want =
                        inside ? picture[static_cast<size_t>(row * c.width + x * c.width / l.w)] : UNTOUCHED;
                    ASSERT_EQ(image.at(x, y), want)
                        << "x " << x << " y " << y << " rows " << from << "-" << to;
                }
        }
    }
}

// A picture of the LINES modes: lit even rows, each row a grey of its own, and black odd rows.
std::vector<uint32_t> lines_picture(int width, int height) {
    std::vector<uint32_t> picture(static_cast<size_t>(width * height), 0);
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; ++x)
            picture[static_cast<size_t>(y * width + x)] = 0x010101u * (40 + y % 200);
    return picture;
}

TEST(PictureScale, DarkLinesOnlyWhereTheyStayEven) {
    const int width = 376, height = 564;
    const std::vector<uint32_t> picture = lines_picture(width, height);
    for (const auto& [out_w, out_h] : {std::pair{752, 564}, std::pair{1504, 1128}, std::pair{1128, 846},
                                       std::pair{1280, 1024}, std::pair{800, 600}}) {
        SCOPED_TRACE(std::to_string(out_w) + "x" + std::to_string(out_h));
        const PictureLayout l = picture_layout(out_w, out_h, width, height);
        PictureScaler scaler;
        scaler.set(l, width, height);
        std::vector<uint32_t> out(static_cast<size_t>(l.w * l.h), UNTOUCHED);
        scaler.scale_rows(picture.data(), out.data(), l.w, 0, l.h);
        int dark = 0;
        for (int y = 0; y < l.h; ++y) {
            const uint32_t first = out[static_cast<size_t>(y * l.w)];
            for (int x = 0; x < l.w; ++x)
                ASSERT_EQ(out[static_cast<size_t>(y * l.w + x)], first) << "a flat row stays flat";
            if (first == 0) ++dark;
        }
        const int times = l.h / height;
        if (!l.even_rows) {
            // Each dark line as thick as its lit line.
            EXPECT_EQ(dark, height / 2 * times);
            for (int y = 0; y < l.h; ++y)
                EXPECT_EQ(out[static_cast<size_t>(y * l.w)] == 0, (y / times) % 2 == 1) << "row " << y;
        } else {
            // Not even blended in: every row is as light as the darkest lit line at least.
            for (int y = 0; y < l.h; ++y)
                EXPECT_GE(out[static_cast<size_t>(y * l.w)], 0x010101u * 40) << "row " << y;
        }
    }
}

// The rows output_rows_showing names for a run of changed picture rows are all that change when
// only those picture rows do.
TEST(PictureScale, OutputRowsShowingAChangedRunAreAllThatChange) {
    for (const auto& [width, height, out_w, out_h] :
         {std::tuple{376, 564, 752, 564}, std::tuple{376, 564, 1280, 1024}, std::tuple{360, 480, 640, 480},
          std::tuple{376, 564, 1128, 846}, std::tuple{7, 10, 30, 13}}) {
        const PictureLayout l = picture_layout(out_w, out_h, width, height);
        PictureScaler scaler;
        scaler.set(l, width, height);
        const std::vector<uint32_t> before = numbered_picture(width, height);
        std::vector<uint32_t> old_out(static_cast<size_t>(l.w * l.h));
        scaler.scale_rows(before.data(), old_out.data(), l.w, 0, l.h);
        for (int y = 0; y < height; y += 1 + height / 7) {
            for (const int n : {1, 2, 5}) {
                if (y + n > height) continue;
                SCOPED_TRACE(std::to_string(out_w) + "x" + std::to_string(out_h) + " run " +
                             std::to_string(y) + "+" + std::to_string(n));
                std::vector<uint32_t> after = before;
                for (int r = y; r < y + n; ++r)
                    for (int x = 0; x < width; ++x) after[static_cast<size_t>(r * width + x)] ^= 0x808080;
                std::vector<uint32_t> new_out(static_cast<size_t>(l.w * l.h));
                scaler.scale_rows(after.data(), new_out.data(), l.w, 0, l.h);
                const OutputRows rows = scaler.output_rows_showing(y, n);
                for (int oy = 0; oy < l.h; ++oy) {
                    const bool changed =
                        !std::equal(old_out.begin() + oy * l.w, old_out.begin() + (oy + 1) * l.w,
                                    new_out.begin() + oy * l.w);
                    if (changed) {
                        EXPECT_TRUE(oy >= rows.first && oy < rows.end) << "output row " << oy;
                    }
                }
                EXPECT_LE(rows.end - rows.first, (n + 2) * l.h / height + 2) << "and few more";
            }
        }
    }
}

}  // namespace
