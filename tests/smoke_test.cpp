#include <gtest/gtest.h>

#include "machine/memory.h"

TEST(Smoke, BankOffsetsCoverRamOnce) {
    bool seen[8] = {};
    for (int b = 0; b < 8; ++b) seen[bank_offset[b] / 16384] = true;
    for (bool s : seen) EXPECT_TRUE(s);
}
