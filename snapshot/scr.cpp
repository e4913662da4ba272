// SCR screens: the 6912 bytes of a screen (6144 of pixels, 768 of attributes) as they lie in memory
// from 0x4000. Loading one writes the screen that is shown (bank 5, or bank 7 while the 128K's
// shadow screen is shown); nothing else of the machine changes.
#include <vector>

#include "machine/memory.h"
#include "pc/dos_file.h"
#include "snapshot/file_contents.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_internal.h"

namespace {

// The bank of the screen shown: 7 while the 128K's shadow screen is, else 5.
int shown_bank(const Spectrum& m) { return m.memory.paging_screen ? 7 : 5; }

}  // namespace

int scr_load(Spectrum& m, std::span<const uint8_t> bytes) {
    const std::string mismatch = format_mismatch(FORMAT_SCR, bytes);
    if (!mismatch.empty()) return dos_fail_unusable(mismatch.c_str());
    if (bytes.size() != SCR_BYTES)
        return dos_fail_unusable(("not a screen: " + std::to_string(bytes.size()) +
                                  " bytes, where a .SCR screen has " + std::to_string(SCR_BYTES))
                                     .c_str());
    std::memcpy(ram_bank(m.memory, shown_bank(m)), bytes.data(), SCR_BYTES);
    return 1;
}

int scr_save_stream(const Spectrum& m, std::FILE* stream) {
    return std::fwrite(ram_bank(m.memory, shown_bank(m)), 1, SCR_BYTES, stream) == SCR_BYTES &&
           !std::ferror(stream);
}

int scr_save_file(const Spectrum& m, const char* path) {
    return snapshot_io::save_file(path, [&m](std::FILE* f) { return scr_save_stream(m, f); });
}
