// Writes the monitor's picture as an 8-bit RGB PNG file.
#pragma once
#include "pc/vga.h"

// Returns 1 on success, 0 if the file cannot be written or the picture is empty.
int write_png(const char* path, const PcPicture& picture);

// The picture scaled, nearest pixel, to the 4:3 shape the window shows: as many rows, and four
// columns for every three rows.
PcPicture picture_4x3(const PcPicture& picture);
