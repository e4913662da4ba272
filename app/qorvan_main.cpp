// qorvan: the emulator in a window. It takes no arguments: the ROM files and the tape and snap
// directories are taken from the current directory.
#include <cstdio>
#include <string>

#include "core/z80.h"
#include "host/sdl_host.h"
#include "machine/models.h"
#include "pc/pc.h"

int main(int argc, char**) {
    if (argc > 1) std::fprintf(stderr, "qorvan: takes no arguments; ignoring them\n");
    if (!check_rom_files()) return 1;
    SdlHost host;
    std::string error;
    if (!host.open(error)) {
        std::fprintf(stderr, "qorvan: no display available: %s\n", error.c_str());
        return 1;
    }
    pc_init(&host);
    emulator_startup();
    run_emulation();
    emulator_shutdown();
    pc_shutdown();
    return 0;
}
