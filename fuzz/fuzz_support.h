// Helpers shared by the fuzz harnesses. Header-only: every fuzz/*.cpp is built as a fuzzer of its
// own.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "machine/models.h"

// Resets the machine to the 48K model the first time it is called, for harnesses that need a
// machine behind the loaders.
inline void fuzz_start_machine_once() {
    static const bool ready = [] {
        machine_reset(MODEL_48K);
        return true;
    }();
    (void)ready;
}

// The fuzz input written to a fresh temporary file, named after `kind`, which is removed again
// when the object goes. When the file cannot be made, created is false.
struct FuzzInputFile {
    char path[64];
    bool created = false;

    FuzzInputFile(const char* kind, const uint8_t* data, size_t size) {
        std::snprintf(path, sizeof path, "/tmp/qorvan-fuzz-%s-XXXXXX", kind);
        const int fd = mkstemp(path);
        if (fd < 0) return;
        created = true;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = write(fd, data + done, size - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    ~FuzzInputFile() {
        if (created) unlink(path);
    }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;
};
