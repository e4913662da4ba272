// Where the programs find their ROM files: the working directory, then $XDG_DATA_HOME/qorvan (or
// ~/.local/share/qorvan), then the system's ROM directory with its free set; QORVAN_ROM_PATH
// replaces the list. Only regular files count, and a ROM of the wrong size is used with a warning.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A 48K ROM that loads A with 0x5A and loops there (DI; LD A,0x5A; JR $), told apart from the free
// ROM by the registers after one frame.
std::string marked_rom(size_t size = 16384) {
    std::string rom = "\xF3\x3E\x5A\x18\xFE";
    rom.resize(size, '\0');
    return rom;
}
const std::string marked = marked_rom();

struct Place {
    std::string path;
    explicit Place(const std::string& p) : path(p) { fs::create_directories(p); }
};

class RomSearch : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
        char templ[] = "/tmp/qorvan-roms-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root = templ;
    }
    void TearDown() override {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
    // Runs the 48K for one frame in work; status, and whether the marked ROM is in use.
    int run(bool& marked_in_use, std::string* err = nullptr) {
        std::string out;
        const int status = run_headless(work.path, "--model 48 --frames 1 --regs", &out, err);
        marked_in_use = out.find("\"af\": 23040,") != std::string::npos;
        return status;
    }
    std::string root;
    Place work{"/tmp"};  // replaced in each test
};

TEST_F(RomSearch, WorkingDirectoryThenDataHomeThenSystem) {
    Place cwd(root + "/cwd"), data(root + "/data");
    work = cwd;
    ScopedEnv data_home("XDG_DATA_HOME", data.path);
    ScopedEnv no_path("QORVAN_ROM_PATH", nullptr);
    fs::create_directories(data.path + "/qorvan");
    bool marked_used = false;

    // Neither holds a ROM: the free set from the system directory.
    ASSERT_EQ(run(marked_used), 0);
    EXPECT_FALSE(marked_used);
    // The user's data directory comes before the system's.
    write_file(data.path + "/qorvan/rom.48", marked);
    ASSERT_EQ(run(marked_used), 0);
    EXPECT_TRUE(marked_used);
    // The working directory comes first.
    write_file(data.path + "/qorvan/rom.48", read_file(QORVAN_ROM_DIR "/opense.rom"));
    write_file(cwd.path + "/rom.48", marked);
    ASSERT_EQ(run(marked_used), 0);
    EXPECT_TRUE(marked_used);
}

TEST_F(RomSearch, HomeDataDirectoryWhenXdgDataHomeIsUnset) {
    Place cwd(root + "/cwd"), home(root + "/home/.local/share/qorvan");
    work = cwd;
    ScopedEnv no_data_home("XDG_DATA_HOME", nullptr);
    ScopedEnv no_path("QORVAN_ROM_PATH", nullptr);
    ScopedEnv home_env("HOME", root + "/home");
    write_file(home.path + "/rom.48", marked);
    bool marked_used = false;
    ASSERT_EQ(run(marked_used), 0);
    EXPECT_TRUE(marked_used);
}

TEST_F(RomSearch, RomPathReplacesTheList) {
    Place cwd(root + "/cwd"), mine(root + "/mine"), empty(root + "/empty");
    work = cwd;
    write_file(cwd.path + "/rom.48", marked);
    bool marked_used = false;
    {
        // The working directory is not searched: the free ROM from the second directory listed.
        ScopedEnv path("QORVAN_ROM_PATH", empty.path + ":" + QORVAN_ROM_DIR);
        ASSERT_EQ(run(marked_used), 0);
        EXPECT_FALSE(marked_used);
    }
    {
        write_file(mine.path + "/rom.48", marked);
        ScopedEnv path("QORVAN_ROM_PATH", mine.path + "::" + QORVAN_ROM_DIR);
        ASSERT_EQ(run(marked_used), 0);
        EXPECT_TRUE(marked_used);
    }
    {
        // Nothing found: the programs stop, naming every place they looked.
        ScopedEnv path("QORVAN_ROM_PATH", empty.path);
        std::string err;
        EXPECT_EQ(run(marked_used, &err), 1);
        for (const char* name : {"rom.48", "48.rom", "opense.rom", "rom0.128", "128-0.rom", "opense-stub.rom",
                                 "rom1.128", "128-1.rom"})
            EXPECT_NE(err.find(empty.path + "/" + name + " (No such file or directory)"), std::string::npos)
                << name << "\n"
                << err;
    }
}

TEST_F(RomSearch, OnlyRegularFilesCount) {
    Place cwd(root + "/cwd");
    work = cwd;
    ASSERT_EQ(mkfifo((cwd.path + "/rom.48").c_str(), 0600), 0);
    bool marked_used = false;
    {
        // A FIFO does not stall start-up: it is passed over for the next place.
        ScopedEnv path("QORVAN_ROM_PATH", cwd.path + ":" + QORVAN_ROM_DIR);
        EXPECT_EQ(run(marked_used), 0);
    }
    {
        ScopedEnv path("QORVAN_ROM_PATH", cwd.path);
        std::string err;
        EXPECT_EQ(run(marked_used, &err), 1);
        EXPECT_NE(err.find(cwd.path + "/rom.48 (not a regular file)"), std::string::npos) << err;
    }
}

TEST_F(RomSearch, WrongSizeIsUsedWithOneWarningLine) {
    Place cwd(root + "/cwd");
    work = cwd;
    write_file(cwd.path + "/rom.48", marked_rom(100));
    ScopedEnv path("QORVAN_ROM_PATH", cwd.path + ":" + QORVAN_ROM_DIR);
    bool marked_used = false;
    std::string err;
    ASSERT_EQ(run(marked_used, &err), 0);
    EXPECT_TRUE(marked_used) << "the start of the image is the file's";
    EXPECT_EQ(err, "qorvan: warning: the ROM file \"" + cwd.path +
                       "/rom.48\" is 100 bytes, not 16384; using it as it is\n");
}

}  // namespace
