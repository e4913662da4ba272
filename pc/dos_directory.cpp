// DOS directory services on the host's file system.
#include "pc/dos_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Clearing the handle makes a second close harmless and lets dos_find_next see that the search has
// ended.
void close_search(DosFind& find) {
    if (find.handle) closedir(static_cast<DIR*>(find.handle));
    find.handle = nullptr;
}

bool name_matches(const char* pattern, const char* name) {
    // "*.*" needs its own case because fnmatch would insist on a dot and miss a name such as
    // README.
    if (std::strcmp(pattern, "*.*") == 0 || std::strcmp(pattern, "*") == 0) return true;
    // FNM_PERIOD makes a leading dot match only a literal dot, so "*.cfg" skips ".cfg". Matching
    // follows the case of the host's names.
    return fnmatch(pattern, name, FNM_PERIOD) == 0;
}

// The DOS attributes of a directory entry; false when it cannot be looked at (a dangling link).
bool entry_attributes(const DosFind& find, const char* name, uint8_t& attribute) {
    char path[sizeof find.directory + 256 + 2];
    std::snprintf(path, sizeof path, "%s/%s", find.directory, name);
    struct stat st {};
    // stat follows symbolic links, so a link to a directory is listed as a directory.
    if (stat(path, &st) != 0) return false;
    attribute = 0;
    if (S_ISDIR(st.st_mode))
        attribute |= DOS_ATTR_DIRECTORY;
    else if (!S_ISREG(st.st_mode))
        attribute |= DOS_ATTR_SYSTEM;
    if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        attribute |= DOS_ATTR_HIDDEN;
    if (access(path, W_OK) != 0) attribute |= DOS_ATTR_READ_ONLY;
    return true;
}

bool wanted(const DosFind& find, uint8_t attribute) {
    // Read-only is left out here, so it never excludes an entry. With mask 0x10, a hidden
    // directory (0x12) leaves 0x02 and is rejected, while a plain directory (0x10) leaves 0 and
    // passes.
    const uint8_t special = attribute & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
    return (special & ~find.attributes) == 0;
}

// The next name of the directory in DOS order: ".", "..", then the rest.
const char* next_name(DosFind& find) {
    // The phase advances before the return, so the next call resumes after the name just given. At
    // a root both phases pass without yielding one.
    while (find.phase < 2) {
        const int p = find.phase++;
        if (!find.root) return p == 0 ? "." : "..";
    }
    DIR* dir = static_cast<DIR*>(find.handle);
    while (dirent* e = readdir(dir)) {
        // The host's own dot entries are skipped, since the phases above have already dealt with
        // them.
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        return e->d_name;
    }
    return nullptr;
}

}  // namespace

int dos_change_directory(const char* path) { return path && *path && chdir(path) == 0 ? 1 : 0; }

int dos_current_directory(char* buffer, size_t size) {
    if (size == 0) return 0;
    if (!getcwd(buffer, size)) {
        buffer[0] = 0;
        return 0;
    }
    return 1;
}

int dos_find_first(const char* pattern, int attributes, DosFind& find) {
    // An earlier search in the same find is closed first, or its open directory would leak. The
    // handle must therefore be null or valid on entry.
    close_search(find);
    const char* slash = std::strrchr(pattern, '/');
    const char* name_part = slash ? slash + 1 : pattern;
    size_t dir_length = slash ? static_cast<size_t>(slash - pattern) : 0;
    if (std::strlen(name_part) >= sizeof find.pattern || dir_length >= sizeof find.directory) return 0;
    if (slash && dir_length == 0) dir_length = 1;  // "/*.*": the root itself
    if (slash)
        std::snprintf(find.directory, sizeof find.directory, "%.*s", static_cast<int>(dir_length), pattern);
    else
        std::snprintf(find.directory, sizeof find.directory, ".");
    std::snprintf(find.pattern, sizeof find.pattern, "%s", name_part);
    find.attributes = attributes;
    find.phase = 0;

    char real[4096];
    // Resolving the path also recognises a root reached as "." or through "..".
    find.root = realpath(find.directory, real) != nullptr && std::strcmp(real, "/") == 0;
    find.handle = opendir(find.directory);
    if (!find.handle) return 0;
    return dos_find_next(find);
}

int dos_find_next(DosFind& find) {
    if (!find.handle) return 0;
    while (const char* name = next_name(find)) {
        if (!name_matches(find.pattern, name)) continue;
        uint8_t attribute = 0;
        if (!entry_attributes(find, name, attribute) || !wanted(find, attribute)) continue;
        // The name is copied because readdir may overwrite its entry on the next call.
        std::snprintf(find.name, sizeof find.name, "%s", name);
        find.attribute = attribute;
        return 1;
    }
    close_search(find);
    return 0;
}

void dos_find_close(DosFind& find) { close_search(find); }

// Returns an open descriptor, or a negative value on failure, which dos_return_to_directory
// ignores.
int dos_keep_directory() { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void dos_return_to_directory(int kept) {
    if (kept < 0) return;
    if (fchdir(kept) != 0) {
        // The directory is gone; the program stays where it is.
    }
    // The descriptor is closed even when the return failed, so kept must not be used again.
    close(kept);
}
