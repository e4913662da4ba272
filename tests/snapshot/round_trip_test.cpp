// Saving a machine that has booted the free ROM set and loading the file into a fresh run gives
// the same RAM banks, registers, paging and border, in every model and format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_support.h"

namespace {

// The runner's register line without the frame clock, which a load starts afresh.
std::string without_clock(std::string json) {
    const size_t at = json.find("\"tstates\":");
    if (at == std::string::npos) return json;
    const size_t end = json.find_first_of(",}", at);
    json.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    return json;
}

// Loads file into a fresh run and expects the registers and RAM banks of the run that saved it.
void expect_loads_back(RomWorkdir& dir, const std::string& file, const std::string& before,
                       const std::string& ram) {
    SCOPED_TRACE(file);
    std::string after, err;
    ASSERT_EQ(
        run_headless(dir.path(), "--snapshot " + file + " --frames 0 --regs --dump-ram b.bin", &after, &err),
        0)
        << err;
    EXPECT_TRUE(ram == read_file(dir.path() + "/b.bin")) << "RAM banks differ";
    ASSERT_NE(before.find("\"machine_model\""), std::string::npos) << before;
    EXPECT_EQ(without_clock(after), without_clock(before));
}

// Boots the model for some frames in a run that saves what saves names; gives its register line
// and RAM banks.
void run_and_save(RomWorkdir& dir, const char* model, const std::string& saves, std::string& regs,
                  std::string& ram) {
    std::string err;
    ASSERT_EQ(
        run_headless(dir.path(),
                     std::string("--model ") + model + " --frames 150 " + saves + " --regs --dump-ram a.bin",
                     &regs, &err),
        0)
        << err;
    ram = read_file(dir.path() + "/a.bin");
    ASSERT_EQ(ram.size(), 8u * 16384u);
}

TEST(SnapshotRoundTrip, BootedMachineComesBackInEveryModel) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    for (const char* model : {"48", "128", "pentagon"}) {
        SCOPED_TRACE(model);
        RomWorkdir dir;
        std::string before, a;
        run_and_save(dir, model, "--save-z80 snap/S.Z80", before, a);
        if (HasFatalFailure()) return;
        expect_loads_back(dir, "snap/S.Z80", before, a);
    }
}

// The same moment saved as SZX and .Z80: our SZX loads back to the same machine, and so do the
// SZX that Debian's snapconv makes of our .Z80 and the .Z80 it makes of our SZX.
TEST(SnapshotRoundTrip, SzxComesBackAndAgreesWithSnapconv) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    const bool oracle = std::system("command -v snapconv >/dev/null 2>&1") == 0;
    for (const char* model : {"48", "128", "pentagon"}) {
        SCOPED_TRACE(model);
        RomWorkdir dir;
        std::string before, a;
        run_and_save(dir, model, "--save-szx S.SZX --save-z80 S.Z80", before, a);
        if (HasFatalFailure()) return;
        expect_loads_back(dir, "S.SZX", before, a);
        if (!oracle) continue;
        const std::string convert =
            "cd '" + dir.path() +
            "' && snapconv S.Z80 C.SZX >/dev/null 2>&1 && snapconv S.SZX D.Z80 >/dev/null 2>&1";
        ASSERT_EQ(std::system(convert.c_str()), 0);
        expect_loads_back(dir, "C.SZX", before, a);
        expect_loads_back(dir, "D.Z80", before, a);
    }
}

}  // namespace
