// The window program names the display it cannot open, instead of saying that none is set.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

// Runs the window program in dir with the environment settings given; its status and stderr. A
// window that opens after all (on a console's own display) is ended instead of waited for.
int run_window(const std::string& dir, const std::string& environment, std::string& err) {
    const std::string err_file = dir + "/.window-stderr";
    const std::string cmd = "cd '" + dir + "' && env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY " +
                            environment + " timeout 30 '" + QORVAN_WINDOW_BIN + "' >/dev/null 2>'" +
                            err_file + "' </dev/null";
    const int status = std::system(cmd.c_str());
    err = read_file(err_file);
    std::remove(err_file.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WindowProgram, DisplayThatDoesNotAnswerIsNamed) {
    if (!free_roms_available()) GTEST_SKIP() << "the free ROM set is not installed";
    RomWorkdir dir;
    std::string err;
    // A display number with no X server socket on this machine (a virtual server that another
    // program started may hold any one of them).
    int display = 87;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(display))) ++display;
    std::string name = ":";
    name += std::to_string(display);
    EXPECT_EQ(run_window(dir.path(), "DISPLAY=" + name + " XDG_RUNTIME_DIR=/nonexistent", err), 1);
    EXPECT_NE(err.find("cannot open the display '" + name + "' that DISPLAY names"), std::string::npos)
        << err;
    EXPECT_EQ(run_window(dir.path(), "", err), 1);
    EXPECT_NE(err.find("DISPLAY and WAYLAND_DISPLAY are not set"), std::string::npos) << err;
}

}  // namespace
