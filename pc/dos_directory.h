// DOS directory services over the host's file system: change directory, current directory,
// find first / find next with DOS attribute filtering, and keeping the working directory aside.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t DOS_ATTR_READ_ONLY = 0x01;
constexpr uint8_t DOS_ATTR_HIDDEN = 0x02;
constexpr uint8_t DOS_ATTR_SYSTEM = 0x04;
constexpr uint8_t DOS_ATTR_DIRECTORY = 0x10;

// One search in progress (the DOS disk transfer area of find first / find next).
struct DosFind {
    void* handle = nullptr;  // the open directory
    int phase = 0;           // "." and ".." come first, as DOS lists them
    bool root = false;       // a root has no "." or ".."
    int attributes = 0;      // the search's attribute mask
    char pattern[256] = {};  // the name part of the search pattern
    char directory[4096] = {};
    // The entry found.
    char name[256] = {};
    uint8_t attribute = 0;
};

// 1 on success, 0 if the directory cannot be entered.
int dos_change_directory(const char* path);
// The absolute current directory with forward slashes; 0 if it does not fit in size bytes.
int dos_current_directory(char* buffer, size_t size);

// Searches for "dir/pattern" (pattern "*.*" or "*" lists every name; other patterns are matched
// with ? and * wildcards). An entry is found when it is a normal or read-only file, or when each of
// its hidden, system and directory attributes is in the mask. Names beginning with "." other than
// "." and ".." are hidden; entries that are neither files nor directories are system entries.
// Returns 1 with the first entry in find, 0 when nothing is found (the search is then closed).
int dos_find_first(const char* pattern, int attributes, DosFind& find);
// The next entry: 1, or 0 at the end (the search is then closed).
int dos_find_next(DosFind& find);
// Ends a search early.
void dos_find_close(DosFind& find);

// Keeps the working directory aside and goes back to it; a kept directory is returned once.
int dos_keep_directory();
void dos_return_to_directory(int kept);
