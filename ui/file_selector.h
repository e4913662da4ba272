// Full-screen file selector.
#pragma once

// The kind is the first byte of a list entry, so strcmp in sort_entries puts directories before
// files.
constexpr int ENTRY_DIRECTORY = 1;
constexpr int ENTRY_FILE = 2;
constexpr int ENTRY_DRIVE = 3;

int select_file(char* result, char* directory, const char* extensions, const char* title, int& cursor,
                int& top);
void draw_entry(int kind, const char* text, int row, int highlighted);
void sort_entries(char** list, int first, int last);
