// Full-screen file selector.
#pragma once
#include <string>

// The kind is the first byte of a list entry, so strcmp in sort_entries puts directories before
// files.
constexpr int ENTRY_DIRECTORY = 1;
constexpr int ENTRY_FILE = 2;
constexpr int ENTRY_DRIVE = 3;

int select_file(char* result, char* directory, const char* extensions, const char* title, int& cursor,
                int& top);
void draw_entry(int kind, const char* text, int row, int highlighted);
// The text shown for a name of the list: a line feed as a character without a glyph, and a name
// wider than `room` pixels (when room > 0) cut to its start and its last four characters (the
// extension) with ".." between. entry_room() is the room of the list's panel.
std::string entry_text(const char* name, int room);
int entry_room();
void sort_entries(char** list, int first, int last);
