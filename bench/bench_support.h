// Set-up shared by the benchmarks that need the booted machine: the free ROM set in a temporary
// working directory, a headless host, and the benchmark skipped when the ROMs are missing.
// Header-only, as every bench/*.cpp links into the one benchmark binary.
#pragma once
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/z80.h"
#include "host/headless_host.h"
#include "machine/models.h"
#include "pc/pc.h"

namespace bench {

// Boots the 48K machine on a headless host and runs `frames` frames of it (through the ROM's
// start-up), in a temporary directory made from `dir_template` (ending in XXXXXX) that holds the
// free ROM set under the names the emulator reads. The directory is removed again once the ROMs
// are loaded. False when the ROM set is not installed or the directory cannot be made.
inline bool boot_48k(const char* dir_template, int frames) {
    namespace fs = std::filesystem;
    static HeadlessHost host;
    const fs::path roms(QORVAN_ROM_DIR);
    if (!fs::exists(roms / "opense.rom") || !fs::exists(roms / "opense-stub.rom")) return false;
    std::string templ(dir_template);
    if (!mkdtemp(templ.data())) return false;
    const fs::path dir(templ);
    fs::copy_file(roms / "opense.rom", dir / "rom.48");
    fs::copy_file(roms / "opense.rom", dir / "rom1.128");
    fs::copy_file(roms / "opense-stub.rom", dir / "rom0.128");
    fs::create_directory(dir / "tape");
    fs::create_directory(dir / "snap");
    fs::current_path(dir);
    pc_init(&host);
    emulator_startup(spectrum);
    machine_reset(spectrum, MODEL_48K);
    spectrum.cpu.emulator_running = 1;
    for (int i = 0; i < frames; ++i) run_frame();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return true;
}

// Whether the machine is booted; when not, the benchmark is marked skipped.
inline bool booted_or_skip(benchmark::State& state, bool booted) {
    if (!booted) state.SkipWithError("free ROM set not installed");
    return booted;
}

}  // namespace bench
