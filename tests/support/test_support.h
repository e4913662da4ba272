// Shared helpers of the tests.
#pragma once
#include <initializer_list>
#include <string>

// A fresh temporary directory holding the free ROM set under the names the emulator reads
// ("rom.48", "rom0.128", "rom1.128") and empty "tape" and "snap" directories. The constructor
// makes it the current directory; the destructor goes back and removes it.
class RomWorkdir {
   public:
    RomWorkdir();
    ~RomWorkdir();
    RomWorkdir(const RomWorkdir&) = delete;
    RomWorkdir& operator=(const RomWorkdir&) = delete;
    const std::string& path() const { return path_; }

   private:
    std::string path_;
    std::string previous_;
};

// Sets an environment variable, or unsets it for a null value (the runners started by run_headless
// inherit it), and puts back what was there when it goes.
class ScopedEnv {
   public:
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

   private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// True when the free ROM set is installed.
bool free_roms_available();

// Runs the headless runner with the given arguments (a shell-quoted string) in the directory dir.
// Returns its exit status; stdout and stderr are captured into the two strings when given.
int run_headless(const std::string& dir, const std::string& args, std::string* out = nullptr,
                 std::string* err = nullptr);

// Whole-file helpers.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// The characters of one text row (0-23) of the screen in bank 5 of a RAM dump (eight banks in
// bank order), read by matching each cell against the font that the CHARS system variable points
// to in rom. Cells that match no character read as '?'.
std::string read_screen_row(const std::string& ram, const std::string& rom, int row);

namespace test_support {

// The string of the given byte values, for file contents built in a test.
inline std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

}  // namespace test_support
