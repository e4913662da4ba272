// Where the monitor's picture (0x00RRGGBB pixels) goes in a window, and the scaling that puts it
// there, for the window's own drawing.
//
// The picture fills the largest 4:3 rectangle that fits the window. Where that is a whole number
// of times the picture (or of its scan lines: each of the Spectrum's lines is two picture rows),
// every output pixel is one picture pixel. Elsewhere the picture is scaled sharp, then smooth:
// each pixel becomes a block of whole steps (the smallest that is at least the window's size),
// and that is stretched linearly to the rectangle, so that no row or column is doubled unevenly.
// The dark lines between the lines of the LINES modes (the odd picture rows) are kept only at
// whole multiples of the picture's rows, where each stays as thick as its lit line; at any other
// scale the picture is made from its even rows.
#pragma once
#include <cstdint>
#include <vector>

struct PictureLayout {
    int x = 0, y = 0, w = 0, h = 0;  // where the picture goes, in pixels of the window
    bool even_rows = false;          // made from the even picture rows only
    int step_x = 1, step_y = 1;      // the whole steps of the sharp part
    bool operator==(const PictureLayout&) const = default;
};

// The layout of a picture `width` x `height` in a window out_w x out_h (all 0 when nothing fits).
PictureLayout picture_layout(int out_w, int out_h, int width, int height);

// The smallest window that shows the picture at the size of its scan lines (one window row a
// Spectrum line), at 4:3.
void picture_minimum_window(int width, int height, int& min_w, int& min_h);

// The output rows [first, end) of the layout's rectangle (0 its top row).
struct OutputRows {
    int first, end;
};

// The tables of one layout: each output column and row as two neighbouring source pixels and the
// weight of the second.
class PictureScaler {
   public:
    // Makes the tables for the layout of a picture of this size; nothing is done when they are
    // those of the last call.
    void set(const PictureLayout& layout, int width, int height);
    // Fills the output rows [from, to) of the layout's rectangle, whose top left pixel is at
    // `origin` in an image of rows `pitch` pixels apart. Nothing else of the image is written.
    void scale_rows(const uint32_t* picture, uint32_t* origin, int pitch, int from, int to);
    // The output rows that show anything of the picture rows [y, y + n).
    OutputRows output_rows_showing(int y, int n) const;

   private:
    struct Tap {
        int a, b;     // the source pixels
        uint32_t wb;  // the weight of b, of 256
    };
    static std::vector<Tap> taps(int source, int out, int step);
    const uint32_t* source_row(const uint32_t* picture, int row, uint32_t* buffer);

    PictureLayout layout_{};
    int width_ = 0, height_ = 0;
    bool made_ = false;
    bool exact_columns_ = true;
    std::vector<Tap> columns_, rows_;
    std::vector<uint32_t> row_a_, row_b_;  // a source row scaled across, for the blend of two rows
};
