#include "host/picture_scale.h"

#include <algorithm>
#include <cstring>

namespace {

// The whole step of the sharp part: out / source when it is whole, else the next one up, so that
// the linear part only ever shrinks (at least 1).
int sharp_step(int source, int out) { return std::max(1, (out + source - 1) / source); }

// a and b mixed, b by wb / 256, each channel on its own.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t wb) {
    const uint32_t wa = 256 - wb;
    const uint32_t rb = ((a & 0xFF00FF) * wa + (b & 0xFF00FF) * wb) >> 8;
    const uint32_t g = ((a & 0x00FF00) * wa + (b & 0x00FF00) * wb) >> 8;
    return (rb & 0xFF00FF) | (g & 0x00FF00);
}

}  // namespace

PictureLayout picture_layout(int out_w, int out_h, int width, int height) {
    PictureLayout l;
    if (width <= 0 || height <= 0 || out_w <= 0 || out_h <= 0) return l;
    l.h = std::min(out_h, out_w * 3 / 4);
    l.w = l.h * 4 / 3;
    if (l.h <= 0 || l.w <= 0) return PictureLayout{};
    l.x = (out_w - l.w) / 2;
    l.y = (out_h - l.h) / 2;
    const int lines = height / 2;
    l.even_rows = l.h % height != 0 && height % 2 == 0 && lines > 0;
    l.step_y = l.even_rows ? sharp_step(lines, l.h) : sharp_step(height, l.h);
    l.step_x = sharp_step(width, l.w);
    return l;
}

void picture_minimum_window(int width, int height, int& min_w, int& min_h) {
    (void)width;
    min_h = height >= 2 ? height / 2 : height;
    min_w = (min_h * 4 + 2) / 3;
}

std::vector<PictureScaler::Tap> PictureScaler::taps(int source, int out, int step) {
    std::vector<Tap> t(static_cast<size_t>(out));
    const int64_t stepped = static_cast<int64_t>(source) * step;
    for (int o = 0; o < out; ++o) {
        // The centre of output pixel o on the stepped picture, in 1/256 of its pixels.
        int64_t u = ((2 * o + 1) * stepped * 256) / (2 * static_cast<int64_t>(out)) - 128;
        u = std::clamp<int64_t>(u, 0, (stepped - 1) * 256);
        const int64_t i = u >> 8;
        const int a = static_cast<int>(i / step);
        const int b = static_cast<int>(std::min(i + 1, stepped - 1) / step);
        t[static_cast<size_t>(o)] = {a, b, a == b ? 0u : static_cast<uint32_t>(u & 255)};
    }
    return t;
}

void PictureScaler::set(const PictureLayout& layout, int width, int height) {
    if (made_ && layout == layout_ && width == width_ && height == height_) return;
    layout_ = layout;
    width_ = width;
    height_ = height;
    made_ = true;
    if (layout.w <= 0 || layout.h <= 0 || width <= 0 || height <= 0) {
        columns_.clear();
        rows_.clear();
        return;
    }
    columns_ = taps(width, layout.w, layout.step_x);
    rows_ = taps(layout.even_rows ? height / 2 : height, layout.h, layout.step_y);
    if (layout.even_rows)
        for (Tap& t : rows_) t.a *= 2, t.b *= 2;
    exact_columns_ = std::all_of(columns_.begin(), columns_.end(), [](const Tap& t) { return t.wb == 0; });
    row_a_.resize(static_cast<size_t>(layout.w));
    row_b_.resize(static_cast<size_t>(layout.w));
}

// Picture row `row` scaled across into out (layout.w pixels).
const uint32_t* PictureScaler::source_row(const uint32_t* picture, int row, uint32_t* out) {
    const uint32_t* src = picture + static_cast<size_t>(row) * static_cast<size_t>(width_);
    const int w = layout_.w;
    if (exact_columns_) {
        if (w == width_) {
            std::memcpy(out, src, static_cast<size_t>(w) * sizeof(uint32_t));
        } else if (w == 2 * width_) {
            for (int sx = 0; sx < width_; ++sx) out[2 * sx] = out[2 * sx + 1] = src[sx];
        } else {
            for (int ox = 0; ox < w; ++ox) out[ox] = src[columns_[static_cast<size_t>(ox)].a];
        }
    } else {
        for (int ox = 0; ox < w; ++ox) {
            const Tap& t = columns_[static_cast<size_t>(ox)];
            out[ox] = mix(src[t.a], src[t.b], t.wb);
        }
    }
    return out;
}

void PictureScaler::scale_rows(const uint32_t* picture, uint32_t* origin, int pitch, int from, int to) {
    if (rows_.empty() || columns_.empty()) return;
    from = std::max(from, 0);
    to = std::min(to, layout_.h);
    const int w = layout_.w;
    const size_t row_bytes = static_cast<size_t>(w) * sizeof(uint32_t);
    const Tap* last = nullptr;
    const uint32_t* last_out = nullptr;
    int have_a = -1, have_b = -1;  // the source rows in row_a_ and row_b_
    for (int oy = from; oy < to; ++oy) {
        const Tap& t = rows_[static_cast<size_t>(oy)];
        uint32_t* out = origin + static_cast<size_t>(oy) * static_cast<size_t>(pitch);
        if (last && last->a == t.a && last->b == t.b && last->wb == t.wb) {
            // The same as the output row above.
            std::memcpy(out, last_out, row_bytes);
        } else if (t.wb == 0) {
            source_row(picture, t.a, out);
        } else {
            if (have_a != t.a) {
                if (have_b == t.a) {
                    row_a_.swap(row_b_);
                    have_b = -1;
                } else {
                    source_row(picture, t.a, row_a_.data());
                }
                have_a = t.a;
            }
            if (have_b != t.b) {
                source_row(picture, t.b, row_b_.data());
                have_b = t.b;
            }
            for (int ox = 0; ox < w; ++ox)
                out[ox] = mix(row_a_[static_cast<size_t>(ox)], row_b_[static_cast<size_t>(ox)], t.wb);
        }
        last = &t;
        last_out = out;
    }
}

OutputRows PictureScaler::output_rows_showing(int y, int n) const {
    // Output rows use their source rows a <= b, both growing with the row: those showing a row of
    // [y, y + n) are those from the first with b >= y to the last with a < y + n. A source row
    // that is never used (an odd row, made from the even rows) shows nowhere.
    const auto first =
        std::partition_point(rows_.begin(), rows_.end(), [y](const Tap& t) { return t.b < y; });
    const auto end = std::partition_point(first, rows_.end(), [y, n](const Tap& t) { return t.a < y + n; });
    OutputRows out{static_cast<int>(first - rows_.begin()), static_cast<int>(end - rows_.begin())};
    // Skip the rows that use neither a nor b from inside the run (their sources straddle it).
    while (out.first < out.end) {
        const Tap& t = rows_[static_cast<size_t>(out.first)];
        if ((t.a >= y && t.a < y + n) || (t.wb != 0 && t.b >= y && t.b < y + n)) break;
        ++out.first;
    }
    return out;
}
