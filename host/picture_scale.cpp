#include "host/picture_scale.h"

#include <cstring>

void scale_picture_rows(const uint32_t* picture, int width, int height, const ScaleTarget& target, int from,
                        int to) {
    if (width <= 0 || height <= 0 || target.w <= 0 || target.h <= 0) return;
    if (from < 0) from = 0;
    if (to > target.h) to = target.h;
    const int w = target.w;
    const uint32_t* last_source = nullptr;
    const uint32_t* last_row = nullptr;
    for (int oy = from; oy < to; ++oy) {
        const int sy = static_cast<int>(static_cast<int64_t>(oy) * height / target.h);
        const uint32_t* src = picture + static_cast<size_t>(sy) * static_cast<size_t>(width);
        uint32_t* out = target.pixels +
                        static_cast<size_t>(target.y + oy) * static_cast<size_t>(target.pitch) +
                        static_cast<size_t>(target.x);
        if (src == last_source) {
            // The same picture row as the output row above: a copy of that row.
            std::memcpy(out, last_row, static_cast<size_t>(w) * sizeof(uint32_t));
        } else if (w == width) {
            std::memcpy(out, src, static_cast<size_t>(w) * sizeof(uint32_t));
        } else if (w == 2 * width) {
            for (int sx = 0; sx < width; ++sx) out[2 * sx] = out[2 * sx + 1] = src[sx];
        } else {
            // Column ox shows sx = ox * width / w: sx steps on each time ox * width passes a
            // multiple of w.
            int sx = 0, rest = 0;
            for (int ox = 0; ox < w; ++ox) {
                out[ox] = src[sx];
                for (rest += width; rest >= w; rest -= w) ++sx;
            }
        }
        last_source = src;
        last_row = out;
    }
}
