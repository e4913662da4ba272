// cmake --install into a temporary prefix gives the programs, the desktop entry with its file
// types, the icon and the man page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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
    for (const char* type :
         {"application/x-spectrum-tap", "application/x-spectrum-z80", "application/x-spectrum-sna"}) {
        EXPECT_NE(mime.find(std::string(type) + ";"), std::string::npos) << type;
        // The desktop entry only names the types and the MIME package defines them, so both files
        // must list the same three.
        EXPECT_NE(types.find(std::string("type=\"") + type + "\""), std::string::npos) << type;
    }

    // A 128x128 PNG.
    const std::string icon = read_file(prefix + "/share/icons/hicolor/128x128/apps/qorvan.png");
    // Signature, chunk length and type, then width and height take 8 + 8 + 8 = 24 bytes; in a
    // shorter file substr(16, 8) would return too little or throw.
    ASSERT_GE(icon.size(), 24u);
    EXPECT_EQ(icon.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Width and height are big-endian 32-bit numbers at offsets 16 and 20, 0x80 being 128. The
    // length 8 is given because the literal starts with a zero byte, at which the string would
    // otherwise end.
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
        // groff can warn and still exit with 0, so the empty stderr file is what shows that there
        // were no warnings.
        EXPECT_EQ(read_file(warnings), "");
    }
}

}  // namespace
