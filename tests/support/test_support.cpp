/*
 * Gives the tests a throwaway working directory, temporary environment settings, whole-file
 * access, a way to run the headless program and a reader of the emulated screen. The directory and
 * environment classes change state of the whole process and undo it in their destructors, so
 * nested objects must go in the reverse order of their making. The runner is started through the
 * shell, inherits the environment as it is at that moment, and hands its output back through two
 * files in the directory it ran in.
 */
#include "tests/support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

bool free_roms_available() {
    return fs::exists(fs::path(QORVAN_ROM_DIR) / "opense.rom") &&
           fs::exists(fs::path(QORVAN_ROM_DIR) / "opense-stub.rom");
}

RomWorkdir::RomWorkdir() {
    previous_ = fs::current_path().string();
    // mkdtemp writes the chosen name over the X's, so this must be an array of its own and not a
    // pointer to a literal.
    char templ[] = "/tmp/qorvan-test-XXXXXX";
    if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
    const fs::path roms(QORVAN_ROM_DIR);
    // Without the ROM set the directory is still made, just with no ROM files in it. One image
    // serves both as the 48K ROM and as ROM 1 of the 128K.
    if (free_roms_available()) {
        fs::copy_file(roms / "opense.rom", fs::path(path_) / "rom.48");
        fs::copy_file(roms / "opense.rom", fs::path(path_) / "rom1.128");
        fs::copy_file(roms / "opense-stub.rom", fs::path(path_) / "rom0.128");
    }
    fs::create_directory(fs::path(path_) / "tape");
    fs::create_directory(fs::path(path_) / "snap");
    fs::current_path(path_);
}

RomWorkdir::~RomWorkdir() {
    // The error_code forms do not throw on a file-system error, which would end the program if it
    // left a destructor. The directory is left before it is removed.
    std::error_code ec;
    fs::current_path(previous_, ec);
    fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // The value is copied before setenv or unsetenv, which may invalidate the pointer getenv gave.
    // had_ tells a variable that was set but empty from one that was not set.
    if (old) old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::string read_file(const std::string& path) {
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int run_headless(const std::string& dir, const std::string& args, std::string* out, std::string* err) {
    const std::string out_file = dir + "/.headless-stdout";
    const std::string err_file = dir + "/.headless-stderr";
    // The arguments stand outside the quotes so that the shell splits them. Input comes from
    // /dev/null, so a program that reads it meets the end of file and does not wait.
    const std::string cmd = "cd '" + dir + "' && '" + std::string(QORVAN_HEADLESS_BIN) + "' " + args + " >'" +
                            out_file + "' 2>'" + err_file + "' </dev/null";
    const int status = std::system(cmd.c_str());
    if (out) *out = read_file(out_file);
    if (err) *err = read_file(err_file);
    std::remove(out_file.c_str());
    std::remove(err_file.c_str());
    if (status == -1) return -1;
    // An end by signal is told apart from an exit status by adding 128: signal 6 gives 134.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string read_screen_row(const std::string& ram, const std::string& rom, int row) {
    const std::string bank5 = ram.substr(5 * 16384, 16384);
    // Bank 5 is seen by the CPU at 16384, so the variable at 23606 lies at offset 7222 of the
    // bank, low byte first.
    const int chars =
        static_cast<uint8_t>(bank5[23606 - 16384]) | (static_cast<uint8_t>(bank5[23607 - 16384]) << 8);
    std::string text;
    for (int col = 0; col < 32; ++col) {
        char found = '?';
        for (int code = 32; code < 128; ++code) {
            bool match = true;
            for (int line = 0; line < 8 && match; ++line) {
                const int y = row * 8 + line;
                const int offset = ((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2) | col;
                // The variable points 256 bytes below the glyph of the space, because codes are
                // counted from 0: with 15360 the space is at 15616. If a glyph would lie outside
                // the ROM, the text read so far is returned.
                const int glyph_address = chars + code * 8 + line;
                if (glyph_address < 0 || glyph_address >= 16384) return text;
                match = bank5[offset] == rom[glyph_address];
            }
            if (match) {
                found = static_cast<char>(code);
                break;
            }
        }
        text += found;
    }
    return text;
}
