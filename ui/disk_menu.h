// The main menu's DISK DRIVES: the disks in the drives A to D (insert, eject, write protect, the
// catalogue), the interface on the 48K and 128K, and the controller's speed; and the disk activity
// light on the picture.
#pragma once

struct Spectrum;

void menu_disk_drives(Spectrum& m);
// At a frame end: while the controller is busy, the status line names the drive at work.
void disk_activity_light(const Spectrum& m);
