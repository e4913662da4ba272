// Nearest-neighbour scaling of the monitor's picture (0x00RRGGBB pixels) into a 32-bit window
// image with the same pixel layout, for a window drawn without a renderer.
#pragma once
#include <cstdint>

struct ScaleTarget {
    uint32_t* pixels;  // the window image
    int pitch;         // its row length in pixels
    int x, y, w, h;    // where the picture goes, in pixels of the window image
};

// Fills the target's output rows [from, to) (0 the target's top row): output pixel (ox, oy)
// shows picture pixel (ox * width / w, oy * height / h). Nothing outside those rows of the
// target rectangle is written.
void scale_picture_rows(const uint32_t* picture, int width, int height, const ScaleTarget& target, int from,
                        int to);

// The output rows [first, end) of a target h rows high that show the picture rows [y, y + n) of
// a picture `height` rows high.
struct OutputRows {
    int first, end;
};
inline OutputRows output_rows_showing(int y, int n, int height, int h) {
    // Row oy shows picture row oy * height / h: the first is the least oy with oy * height >= y * h.
    const auto first_at = [height, h](int picture_row) {
        return static_cast<int>((static_cast<int64_t>(picture_row) * h + height - 1) / height);
    };
    return {first_at(y), first_at(y + n)};
}
