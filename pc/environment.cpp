// The environment of the emulated PC. The PC carries a Gravis Ultrasound, so ULTRASND names it
// unless the user's own environment says otherwise (an empty value means no card).
#include "pc/environment.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr const char* DEFAULT_ULTRASND = "220,1,1,5,5";
}

const char* pc_getenv(const char* name) {
    const char* value = std::getenv(name);
    if (std::strcmp(name, "ULTRASND") == 0) {
        if (!value) return DEFAULT_ULTRASND;
        if (value[0] == '\0') return nullptr;
    }
    return value;
}
