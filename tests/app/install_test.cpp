// cmake --install into a temporary prefix gives the programs, the desktop entry with its file
// types (checked by the desktop's own tools where they are installed), the icon and the man page,
// which describes every option the programs list; in a fresh build directory, building only the
// programs (as tools/start.sh does) is enough for the install.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a prefix of its own under /tmp and removes it afterwards with all that was
// installed.
class Install : public ::testing::Test {
   protected:
    void SetUp() override {
        // An array, not a pointer to the literal, because mkdtemp writes the chosen name over the
        // X's.
        char templ[] = "/tmp/qorvan-install-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        prefix = templ;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(prefix, ec);
    }
    std::string prefix;
};

// The value of key in the [Desktop Entry] group of a desktop file.
std::string desktop_value(const std::string& text, const std::string& key) {
    // The newline ties the key to the start of a line, so "Name" does not match inside
    // "GenericName=". A key on the very first line is not found, so the group header has to come
    // first.
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    // The 2 covers the newline and the "=": for "Type" the value starts 4 + 2 = 6 characters after
    // at.
    const size_t from = at + key.size() + 2;
    return text.substr(from, text.find('\n', from) - from);
}

// Every kind of file the program opens, and those it is being taught to open, under the names the
// desktop's shared-mime-info database gives them.
struct FileType {
    const char* extension;
    const char* type;
};
constexpr FileType file_types[] = {
    {"tap", "application/x-spectrum-tap"}, {"tzx", "application/x-spectrum-tzx"},
    {"csw", "audio/x-spectrum-csw"},       {"pzx", "application/x-spectrum-pzx"},
    {"z80", "application/x-spectrum-z80"}, {"sna", "application/x-spectrum-sna"},
    {"szx", "application/x-spectrum-szx"}, {"rzx", "application/x-spectrum-rzx"},
    {"trd", "application/x-spectrum-trd"}, {"scl", "application/x-spectrum-scl"},
};

bool have(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string command_output(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// With only the prefix's share directory as the desktop's data, the desktop's tools accept the
// entry, name each file by our types and offer QORVAN for them.
void check_with_desktop_tools(const std::string& prefix) {
    const std::string share = prefix + "/share";
    if (have("desktop-file-validate")) {
        EXPECT_EQ(command_output("desktop-file-validate '" + share + "/applications/qorvan.desktop' 2>&1"),
                  "");
    }
    if (!have("xdg-mime") || !have("update-mime-database") || !have("update-desktop-database")) return;
    ASSERT_EQ(std::system(("update-mime-database '" + share +
                           "/mime' >/dev/null 2>&1 && update-desktop-database '" + share +
                           "/applications' 2>/dev/null")
                              .c_str()),
              0);
    const std::string env =
        "env -u XDG_CURRENT_DESKTOP XDG_DATA_HOME='" + share + "' XDG_DATA_DIRS='" + share + "' ";
    for (const FileType& t : file_types) {
        SCOPED_TRACE(t.extension);
        const std::string file = prefix + "/GAME." + t.extension;
        write_file(file, "x");
        EXPECT_EQ(command_output(env + "xdg-mime query filetype '" + file + "' 2>/dev/null"),
                  std::string(t.type) + "\n");
        EXPECT_EQ(command_output(env + "xdg-mime query default " + t.type + " 2>/dev/null"),
                  "qorvan.desktop\n");
    }
}

// The long options a program's --help lists.
std::set<std::string> options_in_help(const std::string& program) {
    const std::string help = command_output("'" + program + "' --help");
    std::set<std::string> options;
    // "--" and a lower-case letter, then letters, digits and dashes.
    for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        size_t end = at + 2;
        if (end >= help.size() || help[end] < 'a' || help[end] > 'z') continue;
        while (end < help.size() && (std::islower(static_cast<unsigned char>(help[end])) ||
                                     std::isdigit(static_cast<unsigned char>(help[end])) || help[end] == '-'))
            ++end;
        options.insert(help.substr(at, end - at));
        at = end - 2;
    }
    return options;
}

TEST(ManPage, DescribesEveryOptionOfHelp) {
    const std::string page = read_file(std::string(QORVAN_SOURCE_DIR) + "/app/qorvan.6");
    for (const char* program : {QORVAN_WINDOW_BIN, QORVAN_HEADLESS_BIN}) {
        const std::set<std::string> options = options_in_help(program);
        EXPECT_GE(options.size(), program == std::string(QORVAN_WINDOW_BIN) ? 1u : 20u) << program;
        for (const std::string& o : options) {
            // groff writes a dash of an option as \-.
            std::string typeset;
            for (char c : o) typeset += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(page.find(typeset), std::string::npos) << o << " of " << program;
        }
    }
}

// The build's own record of its targets (CMake's file API) for a build directory just configured:
// building the two programs builds the icon too, which is the only installed file the build makes
// besides them.
TEST(InstallAfterStart, BuildingTheProgramsBuildsEverythingInstalled) {
    char templ[] = "/tmp/qorvan-fresh-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string build = templ;
    fs::create_directories(build + "/.cmake/api/v1/query");
    write_file(build + "/.cmake/api/v1/query/codemodel-v2", "");
    const std::string cmd = std::string("'") + QORVAN_CMAKE_COMMAND + "' -S '" + QORVAN_SOURCE_DIR +
                            "' -B '" + build + "' -DQORVAN_BENCH=OFF >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(build + "/.cmake/api/v1/reply")) {
        const std::string name = entry.path().filename().string();
        const bool program =
            name.rfind("target-qorvan-Release-", 0) == 0 || name.rfind("target-qorvan-headless-", 0) == 0;
        if (!program) continue;
        ++checked;
        EXPECT_NE(read_file(entry.path().string()).find("\"id\" : \"qorvan_icon::"), std::string::npos)
            << name;
    }
    EXPECT_EQ(checked, 2);
    std::error_code ec;
    fs::remove_all(build, ec);
}

TEST_F(Install, PutsEverythingUnderThePrefix) {
    const std::string cmd = std::string("'") + QORVAN_CMAKE_COMMAND + "' --install '" + QORVAN_BUILD_DIR +
                            "' --prefix '" + prefix + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    for (const char* program : {"bin/qorvan", "bin/qorvan-headless"}) {
        struct stat st {};
        ASSERT_EQ(stat((prefix + "/" + program).c_str(), &st), 0) << program;
        EXPECT_TRUE(st.st_mode & S_IXUSR) << program;
    }
    // The installed runner works from there.
    EXPECT_EQ(std::system(("'" + prefix + "/bin/qorvan-headless' --disassemble 00 >/dev/null").c_str()), 0);

    const std::string desktop = read_file(prefix + "/share/applications/qorvan.desktop");
    ASSERT_EQ(desktop.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_EQ(desktop_value(desktop, "Type"), "Application");
    EXPECT_EQ(desktop_value(desktop, "Name"), "QORVAN");
    EXPECT_FALSE(desktop_value(desktop, "Comment").empty());
    EXPECT_EQ(desktop_value(desktop, "Exec"), "qorvan %f");
    EXPECT_EQ(desktop_value(desktop, "Icon"), "qorvan");
    EXPECT_EQ(desktop_value(desktop, "Categories"), "Game;Emulator;");
    const std::string mime = desktop_value(desktop, "MimeType");
    const std::string types = read_file(prefix + "/share/mime/packages/qorvan.xml");
    for (const FileType& t : file_types) {
        EXPECT_NE(mime.find(std::string(t.type) + ";"), std::string::npos) << t.type;
        EXPECT_NE(types.find(std::string("type=\"") + t.type + "\""), std::string::npos) << t.type;
    }
    check_with_desktop_tools(prefix);

    // A 128x128 PNG.
    const std::string icon = read_file(prefix + "/share/icons/hicolor/128x128/apps/qorvan.png");
    ASSERT_GE(icon.size(), 24u);
    EXPECT_EQ(icon.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(icon.substr(16, 8), std::string("\0\0\0\x80\0\0\0\x80", 8));

    const std::string man = prefix + "/share/man/man6/qorvan.6";
    const std::string page = read_file(man);
    EXPECT_EQ(page.rfind(".TH QORVAN 6", 0), 0u);
    for (const char* part :
         {".SH KEYS", ".SH FILES", ".SH HEADLESS OPTIONS", "QORVAN_ROM_PATH", "\\-\\-joystick"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    // Typeset without a warning, where groff is installed.
    if (std::system("command -v groff >/dev/null 2>&1") == 0) {
        const std::string warnings = prefix + "/groff.txt";
        EXPECT_EQ(std::system(("groff -man -ww -z '" + man + "' 2>'" + warnings + "'").c_str()), 0);
        EXPECT_EQ(read_file(warnings), "");
    }
}

}  // namespace
