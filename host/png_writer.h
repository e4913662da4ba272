// Writes the monitor's picture as an 8-bit RGB PNG file.
#pragma once
#include "pc/vga.h"

// Returns 1 on success, 0 if the file cannot be written or the picture is empty.
int write_png(const char* path, const PcPicture& picture);
