// Finding and reading the ROM files: the working directory first, then the user's data directory,
// then the system's ROM directory, or the directories QORVAN_ROM_PATH lists instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t ROM_IMAGE_SIZE = 16384;

// The directories searched, in order ("." is the working directory).
std::vector<std::string> rom_search_directories();

// The names a ROM may have in a directory, best first: its own name, then the names of Debian's
// ROM packages (the free opense-basic set last).
std::vector<std::string> rom_candidate_names(int rom);

// The outcome of looking for one ROM file.
struct RomLookup {
    std::string path;                // the file found; empty if none
    long long size = 0;              // its size in bytes
    std::vector<std::string> tried;  // every place looked, each with why it was passed over
};

// Looks for ROM rom (0 "rom.48", 1 "rom0.128", 2 "rom1.128"). Only regular files count: a FIFO or
// a device of that name is passed over as a missing file would be, so it cannot stall start-up.
RomLookup rom_find(int rom);

// Reads up to ROM_IMAGE_SIZE bytes of the regular file path into image; the rest of the image is
// left as it is. Returns 1 if the file opened.
int rom_read(const std::string& path, uint8_t* image);
