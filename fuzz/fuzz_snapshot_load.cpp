// libFuzzer harness for snapshot_load, the choice of reader by the file name: the input is a name
// (up to its first newline, at most 255 bytes) and the file's bytes after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "snapshot/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start_machine_once();
    const void* newline = std::memchr(data, '\n', size < 256 ? size : 256);
    if (!newline) return 0;
    const size_t name_length = static_cast<size_t>(static_cast<const uint8_t*>(newline) - data);
    char name[256];
    std::memcpy(name, data, name_length);
    name[name_length] = '\0';
    const size_t rest = name_length + 1;
    const int loaded = snapshot_load(spectrum, name, fuzz_bytes(data + rest, size - rest));
    // Only a name with a dot in its last part names a snapshot; every such name loads, or is
    // refused with the reason (contents of another kind, a header or a 128K SNA cut short).
    const char* slash = std::strrchr(name, '/');
    const bool has_dot = std::strchr(slash ? slash + 1 : name, '.') != nullptr;
    if (has_dot ? !fuzz_loaded_or_refused(loaded) : loaded != 0) std::abort();
    if (loaded) fuzz_check_machine();
    return 0;
}
