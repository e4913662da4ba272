// Saving a machine that has booted the free ROM set and loading the file into a fresh run gives
// the same RAM banks, registers, paging and border, in every model.
#include <gtest/gtest.h>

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

TEST(SnapshotRoundTrip, BootedMachineComesBackInEveryModel) {
    if (!free_roms_available()) GTEST_SKIP() << "free ROM set not installed";
    for (const char* model : {"48", "128", "pentagon"}) {
        SCOPED_TRACE(model);
        RomWorkdir dir;
        std::string before, after, err;
        ASSERT_EQ(run_headless(dir.path(),
                               std::string("--model ") + model +
                                   " --frames 150 --save-z80 snap/S.Z80 --regs --dump-ram a.bin",
                               &before, &err),
                  0)
            << err;
        ASSERT_EQ(run_headless(dir.path(), "--snapshot snap/S.Z80 --frames 0 --regs --dump-ram b.bin", &after,
                               &err),
                  0)
            << err;
        const std::string a = read_file(dir.path() + "/a.bin");
        ASSERT_EQ(a.size(), 8u * 16384u);
        EXPECT_TRUE(a == read_file(dir.path() + "/b.bin")) << "RAM banks differ";
        ASSERT_NE(before.find("\"machine_model\""), std::string::npos) << before;
        EXPECT_EQ(without_clock(after), without_clock(before));
    }
}

}  // namespace
