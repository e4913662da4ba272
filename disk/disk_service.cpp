// The disk interface joined to the running machine.
#include "disk/disk_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/fetch_watch.h"
#include "core/z80.h"
#include "disk/beta.h"
#include "disk/wd1793.h"
#include "machine/beam.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "machine/rom_files.h"
#include "machine/save_files.h"
#include "pc/dos_file.h"

DiskDrives disk_drives;
TrdosRom trdos_rom;
bool beta_option = false;
bool disk_instant = true;

namespace {

// One second of frames without a write before a written disk goes back to its file.
constexpr int FLUSH_AFTER_FRAMES = 50;
int frames_since_write = 0;
// Whether the controller was at work in this frame, and in the last one ended (the light).
bool busy_this_frame = false;
bool busy_last_frame = false;

// The boot of a disk: frames counted since the reset, until the ROM has started.
constexpr int BOOT_SETTLE_FRAMES = 50;
constexpr int BOOT_LIMIT_FRAMES = 250;
constexpr uint32_t TRDOS_ENTRY = 0x3D00;
int boot_frames = -1;  // -1: no boot waiting

const uint8_t* basic_rom(const Spectrum& m) {
    return m.model == MODEL_48K ? memory_tables.rom48_image : memory_tables.rom1_image;
}

// While TR-DOS is in, it is the ROM whichever of the two ROMs the 128K's latch selects; the 48K
// has only the one.
void map_rom(const Spectrum& m) {
    std::memcpy(memory_tables.rom_slot1, m.beta.paged ? memory_tables.trdos_image : basic_rom(m),
                sizeof memory_tables.rom_slot1);
    if (m.model != MODEL_48K)
        std::memcpy(memory_tables.rom_slot0,
                    m.beta.paged ? memory_tables.trdos_image : memory_tables.rom0_image,
                    sizeof memory_tables.rom_slot0);
}

std::string joined(const std::string& dir, const char* name) {
    if (dir == ".") return name;
    return dir + (dir.back() == '/' ? "" : "/") + name;
}

}  // namespace

int trdos_rom_load() {
    trdos_rom = TrdosRom{};
    for (const std::string& dir : rom_search_directories()) {
        const std::string path = joined(dir, TRDOS_ROM_NAME);
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            trdos_rom.tried.push_back(path + " (" + std::strerror(errno) + ")");
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            trdos_rom.tried.push_back(path + " (not a regular file)");
            continue;
        }
        if (st.st_size != ROM_IMAGE_SIZE) {
            trdos_rom.tried.push_back(path + " (" + std::to_string(st.st_size) + " bytes, not 16384)");
            continue;
        }
        std::memset(memory_tables.trdos_image, 0xFF, sizeof memory_tables.trdos_image);
        if (!rom_read(path, memory_tables.trdos_image)) {
            trdos_rom.tried.push_back(path + " (cannot be read)");
            continue;
        }
        trdos_rom.loaded = true;
        trdos_rom.path = path;
        return 1;
    }
    return 0;
}

void trdos_rom_use(std::span<const uint8_t> image) {
    trdos_rom = TrdosRom{};
    std::memset(memory_tables.trdos_image, 0xFF, sizeof memory_tables.trdos_image);
    std::memcpy(memory_tables.trdos_image, image.data(),
                std::min(image.size(), sizeof memory_tables.trdos_image));
    trdos_rom.loaded = true;
    trdos_rom.path = "(in memory)";
}

void trdos_rom_forget() { trdos_rom = TrdosRom{}; }

std::string trdos_rom_missing() {
    std::string places;
    for (const std::string& t : trdos_rom.tried) places += (places.empty() ? "" : ", ") + printable(t);
    return std::string("no TR-DOS ROM for the disk interface: \"") + TRDOS_ROM_NAME +
           "\" not found; looked at " + places;
}

bool beta_wanted(int model) { return trdos_rom.loaded && (model == MODEL_PENTAGON || beta_option); }

namespace {

// The fetch watch as the paging stands: TR-DOS's entry pages while it is out, everything from
// 0x4000 up while it is in, nothing without the interface.
void watch_fetches(const Spectrum& m) {
    const bool in = m.beta.present && m.beta.paged;
    const bool out = m.beta.present && !m.beta.paged;
    z80::fetch_watch_set(0x3C, out && m.model == MODEL_48K);
    z80::fetch_watch_set(0x3D, out);
    for (int page = 0x40; page <= 0xFF; ++page) z80::fetch_watch_set(page, in);
}

void machine_reset_done(Spectrum& m) {
    // The ROM is looked for once, at the first reset (start-up's), unless one is given already.
    static bool looked = false;
    if (!looked && !trdos_rom.loaded) trdos_rom_load();
    looked = true;
    disk_flush_all();
    boot_frames = -1;  // a boot waiting was meant for the machine that is going
    m.beta = BetaInterface{};
    m.beta.present = beta_wanted(m.model);
    m.beta.fdc.instant = disk_instant;
    wd_set_clock(m.beta.fdc, model_clock_hz(m.model));
    watch_fetches(m);
}

void state_taken_back(Spectrum& m) {
    if (m.beta.paged && !trdos_rom.loaded) m.beta.paged = false;
    map_rom(m);
    watch_fetches(m);
}

// The controller's registers by the port's low byte (bits 5 and 6 choose the register), and the
// system register at 0xFF.
bool paged_in(const Spectrum& m) { return m.beta.present && m.beta.paged; }
uint8_t port_read(Spectrum& m, uint16_t port) {
    uint8_t value = 0xFF;
    beta_port_in(m.beta, disk_drives, port, m.beam.io_moment, value);
    return value;
}
void port_write(Spectrum& m, uint16_t port, uint8_t value) {
    const bool was_busy = m.beta.fdc.busy;
    beta_port_out(m.beta, disk_drives, port, value, m.beam.io_moment);
    if (was_busy || m.beta.fdc.busy) {
        frames_since_write = 0;
        busy_this_frame = true;
    }
}

constexpr PortEntry beta_entries[] = {
    {.mask = 0x00FF, .value = 0x001F, .read = port_read, .write = port_write, .active = paged_in},
    {.mask = 0x00FF, .value = 0x003F, .read = port_read, .write = port_write, .active = paged_in},
    {.mask = 0x00FF, .value = 0x005F, .read = port_read, .write = port_write, .active = paged_in},
    {.mask = 0x00FF, .value = 0x007F, .read = port_read, .write = port_write, .active = paged_in},
    {.mask = 0x00FF, .value = 0x00FF, .read = port_read, .write = port_write, .active = paged_in},
};

}  // namespace

const PortModule beta_disk_module = {
    .name = "Beta 128 disk interface",
    .entries = beta_entries,
    .entry_count = 5,
    .reset = machine_reset_done,
    .state_in = state_taken_back,
};

void disk_fetch(Spectrum& m, uint32_t pc) {
    BetaInterface& beta = m.beta;
    if (!beta.present) return;
    const bool paged = beta_paged_after_fetch(beta.paged, pc, m.memory.paging_rom == 1, m.model == MODEL_48K);
    if (paged == beta.paged) return;
    beta.paged = paged;
    map_rom(m);
    watch_fetches(m);
}

void disk_frame_end(Spectrum& m, int32_t length) {
    BetaInterface& beta = m.beta;
    Z80Regs& r = m.cpu.regs;
    if (beta.present) wd_frame_end(beta.fdc, disk_drives, length);
    if (beta.fdc.busy) frames_since_write = 0;
    busy_last_frame = busy_this_frame || beta.fdc.busy;
    busy_this_frame = false;
    if (++frames_since_write == FLUSH_AFTER_FRAMES) disk_flush_all();
    if (boot_frames < 0) return;
    // The ROM has started when it first enables interrupts; its first screen takes a moment more.
    ++boot_frames;
    if (r.iff1 && boot_frames < BOOT_LIMIT_FRAMES - BOOT_SETTLE_FRAMES)
        boot_frames = BOOT_LIMIT_FRAMES - BOOT_SETTLE_FRAMES;
    if (boot_frames < BOOT_LIMIT_FRAMES) return;
    boot_frames = -1;
    // As RANDOMIZE USR 15616 enters TR-DOS: a call of its entry, which pages it in.
    if (r.halted) r.pc = (r.pc + 1) & 0xFFFF;  // back after the HALT, as an interrupt would
    r.sp = (r.sp - 2) & 0xFFFF;
    mem_write(m, r.sp, r.pc & 0xFF);
    mem_write(m, (r.sp + 1) & 0xFFFF, r.pc >> 8);
    r.pc = TRDOS_ENTRY;
    r.halted = 0;
}

bool disk_boot_pending() { return boot_frames >= 0; }

int disk_insert(int drive, const char* path) {
    DiskImage& slot = disk_drives.drive[drive & 3];
    // The disk in the drive goes back to its file first: the file to read may be that one.
    if (!disk_flush(slot)) return 0;
    DiskImage read;
    if (!disk_read_file(path, read)) return 0;
    slot = std::move(read);
    return 1;
}

int disk_eject(int drive) {
    DiskImage& slot = disk_drives.drive[drive & 3];
    if (!disk_flush(slot)) return 0;
    slot = DiskImage{};
    return 1;
}

int disk_save_as_trd(int drive, const char* path) {
    DiskImage& disk = disk_drives.drive[drive & 3];
    if (!disk.inserted) return dos_fail(ENOENT);
    if (!trd_write_file(disk, path)) return 0;
    disk.source = DISK_FROM_TRD;
    disk.path = path;
    disk.dirty = false;
    return 1;
}

int disk_flush_all() {
    int ok = 1;
    for (DiskImage& d : disk_drives.drive) {
        if (disk_flush(d)) continue;
        report_failed_save(d.path.c_str());
        ok = 0;
    }
    frames_since_write = FLUSH_AFTER_FRAMES;
    return ok;
}

int disk_open_and_boot(Spectrum& m, const char* path, std::string& reason) {
    if (!trdos_rom.loaded && !trdos_rom_load()) {
        reason = trdos_rom_missing();
        return 0;
    }
    if (!disk_insert(0, path)) {
        reason = dos_last_error_text();
        if (dos_file_state.last_error == DOS_ERROR_UNUSABLE && dos_file_state.unusable_detail[0])
            reason = dos_file_state.unusable_detail;
        return 0;
    }
    const int model = beta_wanted(m.model) ? m.model : MODEL_PENTAGON;
    machine_reset(m, model);
    // The 128K machines start their BASIC ROM as the 48K does (no menu), where TR-DOS is entered.
    if (model != MODEL_48K) port_out(m, 0x7FFD, 0x10);
    boot_frames = 0;
    return 1;
}

int disk_magic_button(Spectrum& m) {
    if (!m.beta.present) return 0;
    if (!m.beta.paged) {
        m.beta.paged = true;
        map_rom(m);
        watch_fetches(m);
    }
    z80_nmi();
    return 1;
}

bool disk_active(const Spectrum& m) { return m.beta.present && busy_last_frame; }
