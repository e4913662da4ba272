// Writes the monitor's picture as an 8-bit RGB PNG file.
#pragma once
#include "pc/vga.h"

// Returns 1 on success, 0 if the file cannot be written (the reason in dos_file_state) or the
// picture is empty. What path named before stays as it was unless the whole picture was written.
int write_png(const char* path, const PcPicture& picture);

// The picture scaled to the 4:3 shape the window shows, as a window of its height shows it: as
// many rows, and four columns for every three rows.
PcPicture picture_4x3(const PcPicture& picture);
