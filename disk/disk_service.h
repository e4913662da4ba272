// The disk interface in the running machine: the disks in the drives, the TR-DOS ROM, the calls by
// which the machine reaches the interface (its ports, the ROM paging at an opcode fetch, the frame
// end), and the user's actions (insert, eject, boot a disk).
//
// Written disks are flushed back to their .TRD files one second after the controller last wrote
// (so a crash of the program loses at most that second's writes), and at eject, at a reset and at
// exit.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/disk_image.h"
#include "machine/port_table.h"

extern DiskDrives disk_drives;

// The TR-DOS ROM: found as the other ROM files are, under the name "trdos.rom".
constexpr const char* TRDOS_ROM_NAME = "trdos.rom";
struct TrdosRom {
    bool loaded = false;
    std::string path;
    std::vector<std::string> tried;  // every place looked, each with why it was passed over
};
extern TrdosRom trdos_rom;
// Looks for the ROM and reads it into the machine's ROM images. 1 when it is there.
int trdos_rom_load();
// Uses the bytes as the TR-DOS ROM (a ROM of the program's own, as the tests have), from the next
// reset on; trdos_rom_forget drops it again.
void trdos_rom_use(std::span<const uint8_t> image);
void trdos_rom_forget();
// The one line that says what is missing and where it was looked for.
std::string trdos_rom_missing();

// Whether the machine of `model` has the interface: the Pentagon always, the 48K and 128K when
// the user turned it on (--beta, the menu); and only with the TR-DOS ROM there.
bool beta_wanted(int model);
// The user's choice for the 48K and the 128K.
extern bool beta_option;
// Whether the controller serves sectors at once (on by default) or at the disk's own speed.
extern bool disk_instant;

// The interface on the machine's bus: its five ports (answering while TR-DOS is paged in), its
// reset (disk_machine_reset) and what taking a machine state back does to it (the ROM slot and
// the fetch watch follow the paging of the state).
extern const PortModule beta_disk_module;

// An opcode fetch from an address the interface watches (the fetch watch of core/fetch_watch.h):
// the entry pages of the TR-DOS ROM while it is out, every page from 0x4000 up while it is in.
void disk_fetch(Spectrum& m, uint32_t pc);
// The frame has lasted `length` T-states: the controller moves on, written disks are flushed a
// second after the last write, a boot waiting for the ROM to start goes on.
void disk_frame_end(Spectrum& m, int32_t length);

// Puts the image at path into drive (0-3), first writing back the disk that was there (the file
// to read may be its own). 1, or 0 with the reason in dos_file_state (the drive then holds the
// disk it held).
int disk_insert(int drive, const char* path);
// Takes the disk out of the drive, writing it back first. 1, or 0 when that write failed (the disk
// stays in).
int disk_eject(int drive);
// Writes the disk in drive as a .TRD image to path, which it is written back to from then on (an
// SCL archive's disk so becomes one that keeps what TR-DOS writes). 1, or 0 with the reason in
// dos_file_state.
int disk_save_as_trd(int drive, const char* path);
// Writes every written disk back. 1 when all were written.
int disk_flush_all();

// Opens a disk image as the user's one action: the image goes into drive A, the machine resets into
// the Pentagon (or the current model when it has the interface), TR-DOS is started and boots the
// disk. 1, or 0 with the reason in `reason` (the ROM missing, the image refused).
int disk_open_and_boot(Spectrum& m, const char* path, std::string& reason);
// Whether a boot is still waiting for the ROM to start.
bool disk_boot_pending();

// The interface's NMI button (the "magic button"): TR-DOS pages in and the processor takes a
// non-maskable interrupt, to TR-DOS's own handler at 0x0066; the NMI runs through the frame loop's
// handlers, on the one machine, which `m` is. 0 without the interface.
int disk_magic_button(Spectrum& m);

// Whether the controller was at work in the last frame (the activity light): a command was given
// or one was under way at its end.
bool disk_active(const Spectrum& m);
