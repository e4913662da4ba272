// Where F4 saves a snapshot when the working directory has no snap/ of its own (a program started
// from the desktop in the home directory): the user's data directory, made by the save; and a
// save that fails there is named with its reason and ends the headless run with status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct SaveCase {
    const char* what;
    const char* xdg_data_home;  // under the test's directory; nullptr: unset
    const char* home;           // under the test's directory
    const char* saved;          // where the snapshot lands, nullptr when the save fails
};

TEST(SavePlaces, F4WithoutASnapDirectory) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    const SaveCase cases[] = {
        {"XDG_DATA_HOME", "data", "home", "data/qorvan/snap/GAME.Z80"},
        {"HOME without XDG_DATA_HOME", nullptr, "home", "home/.local/share/qorvan/snap/GAME.Z80"},
        {"a relative XDG_DATA_HOME is ignored", "rel", "home", "home/.local/share/qorvan/snap/GAME.Z80"},
        {"a data directory that cannot be made", "plain", "home", nullptr},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        RomWorkdir dir;
        fs::remove(dir.path() + "/snap");
        fs::create_directory(dir.path() + "/run");
        write_file(dir.path() + "/plain", "");
        const std::string relative = c.xdg_data_home ? c.xdg_data_home : "";
        const std::string data = relative == "rel" ? relative : dir.path() + "/" + relative;
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home ? data.c_str() : nullptr);
        ScopedEnv home("HOME", dir.path() + "/" + c.home);
        ScopedEnv roms("QORVAN_ROM_PATH", dir.path());
        std::string err;
        const int status = run_headless(dir.path() + "/run",
                                        "--frames 60 --keys 'wait:20 f4 text:GAME enter'", nullptr, &err);
        if (c.saved) {
            EXPECT_EQ(status, 0) << err;
            EXPECT_GT(fs::file_size(dir.path() + "/" + c.saved), 100u);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(err, "qorvan-headless: cannot write '" + dir.path() +
                               "/plain/qorvan/snap/GAME.Z80': Not a directory\n");
        }
        EXPECT_FALSE(fs::exists(dir.path() + "/run/snap")) << "nothing made in the working directory";
    }
}

}  // namespace
