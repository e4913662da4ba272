// A string of rows written into the window lands exactly as the same rows written one by one:
// with one plane or several enabled, rows that run past the end of the window, and chain-4.
#include <algorithm>
#include <cstring>
#include <vector>

#include "display/vga_modes.h"
#include "pc/io.h"
#include "pc/vga.h"
#include "tests/display/display_fixture.h"

namespace {

using VgaRows = DisplayTest;

std::vector<uint8_t> planes_snapshot() {
    std::vector<uint8_t> all(4 * 65536);
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < 65536; ++o) all[p * 65536 + o] = vga_plane_byte(p, o);
    return all;
}

void clear_planes() {
    pc_outw(0x3C4, 0x0F02);
    for (uint32_t o = 0; o < 65536; o += 4) pc_video_write32(o, 0);
}

TEST_F(VgaRows, RowsWriteAsOneBlockEach) {
    struct Case {
        const char* what;
        int bios_mode;  // 0: the unchained picture mode 5
        uint8_t map_mask;
        uint32_t offset, stride, count, rows;
    } cases[] = {
        {"one plane, the renderer's rows", 0, 0x04, 1000, 188, 64, 64},
        {"all planes", 0, 0x0F, 3, 94, 88, 10},
        {"two planes, rows past the end of the window", 0, 0x0A, 65536 - 300, 188, 64, 5},
        {"odd lengths", 0, 0x01, 17, 33, 13, 7},
        {"chain-4", 0x13, 0x0F, 320 * 10, 320, 64, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(c.count * c.rows);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 5);
        std::vector<uint8_t> one_by_one, as_rows;
        for (int pass = 0; pass < 2; ++pass) {
            if (c.bios_mode)
                vga_bios_set_mode(c.bios_mode);
            else
                set_video_mode(5);
            clear_planes();
            pc_outw(0x3C4, static_cast<uint16_t>((c.map_mask << 8) | 0x02));
            if (pass == 0) {
                for (uint32_t r = 0; r < c.rows; ++r)
                    pc_video_write_block(c.offset + r * c.stride, bytes.data() + r * c.count, c.count);
                one_by_one = planes_snapshot();
            } else {
                pc_video_write_rows(c.offset, c.stride, bytes.data(), c.count, c.rows);
                as_rows = planes_snapshot();
            }
        }
        EXPECT_TRUE(one_by_one == as_rows);
        EXPECT_NE(std::count(as_rows.begin(), as_rows.end(), 0), static_cast<long>(as_rows.size()));
    }
}

}  // namespace
