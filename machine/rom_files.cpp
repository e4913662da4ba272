// ROM files found where they are kept.
#include "machine/rom_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/models.h"
#include "machine/save_files.h"
#include "pc/environment.h"

namespace {

constexpr const char* SYSTEM_ROM_DIR = "/usr/share/spectrum-roms";

// Opens path for reading only if it is a regular file. Opening without blocking first means a FIFO
// never waits for a writer; the type is then checked on the descriptor itself.
int open_regular(const std::string& path, std::string& why, long long& size) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        close(fd);
        return -1;
    }
    size = static_cast<long long>(st.st_size);
    return fd;
}

std::string join(const std::string& directory, const std::string& name) {
    if (directory == ".") return name;
    if (!directory.empty() && directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

}  // namespace

std::vector<std::string> rom_search_directories() {
    std::vector<std::string> list;
    const char* replaced = pc_getenv("QORVAN_ROM_PATH");
    if (replaced && replaced[0]) {
        const std::string all = replaced;
        size_t start = 0;
        while (start <= all.size()) {
            const size_t colon = all.find(':', start);
            const std::string dir =
                all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!dir.empty()) list.push_back(dir);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        return list;
    }
    list.push_back(".");
    const std::string data = user_data_directory();
    if (!data.empty()) list.push_back(data);
    list.push_back(SYSTEM_ROM_DIR);
    return list;
}

std::vector<std::string> rom_candidate_names(int rom) {
    switch (rom) {
        case 0:
            return {rom_file_names[0], "48.rom", "opense.rom"};
        case 1:
            return {rom_file_names[1], "128-0.rom", "opense-stub.rom"};
        default:
            return {rom_file_names[2], "128-1.rom", "opense.rom"};
    }
}

RomLookup rom_find(int rom) {
    RomLookup found;
    for (const std::string& dir : rom_search_directories()) {
        for (const std::string& name : rom_candidate_names(rom)) {
            const std::string path = join(dir, name);
            std::string why;
            long long size = 0;
            const int fd = open_regular(path, why, size);
            if (fd < 0) {
                found.tried.push_back(path + " (" + why + ")");
                continue;
            }
            close(fd);
            found.path = path;
            found.size = size;
            return found;
        }
    }
    return found;
}

int rom_read(const std::string& path, uint8_t* image) {
    std::string why;
    long long size = 0;
    const int fd = open_regular(path, why, size);
    if (fd < 0) return 0;
    size_t got = 0;
    while (got < ROM_IMAGE_SIZE) {
        const ssize_t n = read(fd, image + got, ROM_IMAGE_SIZE - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return 1;
}
