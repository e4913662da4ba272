// VGA adapter: registers behind its ports, 256 KB of planar video memory behind the 64 KB window
// at 0xA0000, the DAC, the beam timing that follows from the registers, and the BIOS mode sets.
//
// Ports: 0x3C0/0x3C1 attribute controller (index/data flip-flop, reset by reading 0x3DA), 0x3C2
// miscellaneous output (write; read back at 0x3CC), 0x3C4/0x3C5 sequencer, 0x3C6 DAC pixel mask,
// 0x3C7 DAC read index (reads give the DAC state), 0x3C8 DAC write index, 0x3C9 DAC data (three
// 6-bit values per entry, auto-increment), 0x3CE/0x3CF graphics controller, 0x3D4/0x3D5 CRT
// controller (registers 0-7 write-protected by bit 7 of register 0x11), 0x3DA input status 1.
//
// The memory window models the plain write path that the 256-colour modes use: a byte lands
// unchanged in every plane the map mask enables (in chain-4 mode, in plane offset mod 4 only); the
// graphics controller's write modes, set/reset, logic functions and bit mask are not modelled.
//
// Time: the beam position is derived from pc_clock_ns(). Reading 0x3DA in a spin (consecutive reads
// with no other VGA access between) moves the clock on to the next retrace start; each retrace
// start the clock passes calls the host's refresh().
#pragma once
#include <cstdint>
#include <vector>

void vga_init();
// The VGA's record was put back (pc_load_state): what follows from its registers is worked out
// again, the next picture is drawn whole, and the memory counts as changed.
void vga_state_loaded();

// The 64 KB window at 0xA0000; offsets are taken mod 65536. A write lands in every plane enabled
// in the sequencer's map mask.
void pc_video_write8(uint32_t offset, uint8_t value);
void pc_video_write32(uint32_t offset, uint32_t value);
// A string move into the window: count bytes to consecutive offsets (as rep movsd does).
void pc_video_write_block(uint32_t offset, const uint8_t* bytes, uint32_t count);
// rows string moves of count bytes each, from consecutive stretches of bytes to offsets stride
// apart: the same as one pc_video_write_block per row.
void pc_video_write_rows(uint32_t offset, uint32_t stride, const uint8_t* bytes, uint32_t count,
                         uint32_t rows);
uint8_t pc_video_read8(uint32_t offset);

// BIOS video service, function 00h (13h and 03h are the modes this program uses).
void vga_bios_set_mode(int mode);

// The picture the monitor shows: one pixel per VGA pixel across, one row per scanline down, as
// 0x00RRGGBB. Empty in text mode.
//
// A picture handed to vga_picture again, unchanged since its last call, is only brought up to
// date in the rows whose video memory changed (if no register or colour that shapes the picture
// changed either); `vga_token` tells vga_picture which picture it filled last.
struct PcPicture {
    int width = 0;
    int height = 0;
    double refresh_hz = 0;
    bool text_mode = true;
    std::vector<uint32_t> pixels;
    uint64_t vga_token = 0;
    // Set by vga_picture: whether any pixel may differ from what the picture held before.
    bool changed = true;
    // Set by vga_picture: one entry a row, non-zero where the row may differ from what the
    // picture held before (every row when it was filled anew).
    std::vector<uint8_t> changed_rows;
};
void vga_picture(PcPicture& picture);
double vga_refresh_hz();

// Direct views for tests and tools (no side effects on the port state or the time model).
uint8_t vga_plane_byte(int plane, uint32_t offset);

// How many times the VGA memory has changed so far: equal counts mean nothing new was drawn between.
uint64_t vga_memory_changes();
// Whether the memory is in chain-4 mode (writes land in plane offset mod 4).
bool vga_chain4();

// Start of the first vertical retrace that begins after time t (ns of the PC clock).
int64_t vga_next_retrace_start(int64_t t);
// Whether the beam is in the vertical retrace at time t.
bool vga_in_retrace(int64_t t);
