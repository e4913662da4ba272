// VGA adapter: registers behind its ports, 256 KB of planar video memory behind the 64 KB window
// at 0xA0000, the DAC, the beam timing that follows from the registers, and the BIOS mode sets.
#pragma once
#include <cstdint>
#include <vector>

void vga_init();

// The 64 KB window at 0xA0000; offsets are taken mod 65536. A write lands in every plane enabled
// in the sequencer's map mask.
void pc_video_write8(uint32_t offset, uint8_t value);
void pc_video_write32(uint32_t offset, uint32_t value);
uint8_t pc_video_read8(uint32_t offset);

// BIOS video service, function 00h (13h and 03h are the modes this program uses).
void vga_bios_set_mode(int mode);

// The picture the monitor shows: one pixel per VGA pixel across, one row per scanline down, as
// 0x00RRGGBB. Empty in text mode.
struct PcPicture {
    int width = 0;
    int height = 0;
    double refresh_hz = 0;
    bool text_mode = true;
    std::vector<uint32_t> pixels;
};
void vga_picture(PcPicture& picture);
double vga_refresh_hz();
