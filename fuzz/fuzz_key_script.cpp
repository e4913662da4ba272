// libFuzzer harness for the headless runner's key-script parser: any text is either taken as a
// script or refused with a message, never read outside its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/headless_host.h"

namespace {
// Scripts given on a command line are short; longer inputs only cost memory.
constexpr size_t MAX_SCRIPT_BYTES = 8192;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MAX_SCRIPT_BYTES) return 0;
    static HeadlessHost host;
    std::string error;
    const std::string script(reinterpret_cast<const char*>(data), size);
    const bool taken = host.set_key_script(script, error);
    if (taken != error.empty()) std::abort();
    if (taken && script.find_first_not_of(" \t\n\v\f\r") == std::string::npos && !host.script_done())
        std::abort();
    return 0;
}
