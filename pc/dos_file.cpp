// DOS file services on the host's file system.
#include "pc/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "pc/pc.h"

DosFileState& dos_file_state = pc_state.dos_file;

namespace {

// Links followed before giving up, as the host's own limit for a path.
constexpr int MAX_LINKS = 40;

int fail_errno() { return dos_fail(errno ? errno : EIO); }

// Copies text to a buffer of DOS_PATH_BYTES; 0 (ENAMETOOLONG) when it does not fit.
int copy_path(char* buffer, const char* text, size_t length) {
    if (length >= DOS_PATH_BYTES) return dos_fail(ENAMETOOLONG);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return 1;
}

// The length of the directory part of path, slash included (0 for a bare name).
size_t directory_length(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

// The file that path names once every symbolic link on its last part is followed; the file need
// not exist (a link may point to a name not yet taken).
int follow_links(const char* path, char* out) {
    if (!copy_path(out, path, std::strlen(path))) return 0;
    for (int hops = 0; hops < MAX_LINKS; ++hops) {
        struct stat st;
        if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) return 1;
        char link[DOS_PATH_BYTES];
        const ssize_t n = readlink(out, link, sizeof link - 1);
        if (n < 0) return fail_errno();
        link[n] = '\0';
        if (link[0] == '/') {
            if (!copy_path(out, link, static_cast<size_t>(n))) return 0;
            continue;
        }
        // A relative link is taken from the directory that holds it.
        const size_t dir = directory_length(out);
        if (dir + static_cast<size_t>(n) >= DOS_PATH_BYTES) return dos_fail(ENAMETOOLONG);
        std::memmove(out + dir, link, static_cast<size_t>(n) + 1);
    }
    return dos_fail(ELOOP);
}

// The permissions a newly created file gets: those of the file it replaces, or the usual ones.
mode_t new_file_mode(const struct stat* replaced) {
    if (replaced) return replaced->st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The directory part of path in dir ("." for a bare name).
void directory_of(const char* path, char* dir) {
    const size_t length = directory_length(path);
    if (length == 0) {
        std::strcpy(dir, ".");
    } else {
        std::memcpy(dir, path, length);
        dir[length] = '\0';
    }
}

// Flushes the directory that holds path, so that a rename into it survives a power cut.
void sync_directory(const char* path) {
    char dir[DOS_PATH_BYTES];
    directory_of(path, dir);
    const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

int open_direct(DosOutput& output) {
    // No O_CREAT and no O_TRUNC on purpose: the target exists and is not a file to be cut.
    const int fd = open(output.target, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail_errno();
    output.file = fdopen(fd, "wb");
    if (!output.file) {
        const int error = errno;
        close(fd);
        return dos_fail(error);
    }
    output.direct = true;
    return 1;
}

constexpr char TEMP_PREFIX[] = ".qorvan-new-";

// Removes the named new files that writers killed before their commit left in dir: those of our
// pattern whose process is gone. Files of the names without a process number (from before they
// carried one) go once a day old.
void remove_stale_temporaries(const char* dir) {
    DIR* d = opendir(dir);
    if (!d) return;
    const int dfd = dirfd(d);
    const time_t now = time(nullptr);
    while (const dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, TEMP_PREFIX, sizeof TEMP_PREFIX - 1) != 0) continue;
        const char* rest = e->d_name + sizeof TEMP_PREFIX - 1;
        char* end = nullptr;
        const long pid = std::strtol(rest, &end, 10);
        struct stat st;
        if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        bool stale;
        if (end != rest && *end == '-' && pid > 0)
            stale = kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        else
            stale = std::strlen(rest) == 6 && now - st.st_mtime > 24 * 60 * 60;
        if (stale) unlinkat(dfd, e->d_name, 0);
    }
    closedir(d);
}

// Fills output.temp with a fresh name in the target's directory: the prefix, our process number
// and six characters for mkstemp. 0 when it does not fit.
int temp_name(DosOutput& output) {
    const size_t dir = directory_length(output.target);
    char name[64];
    std::snprintf(name, sizeof name, "%s%ld-XXXXXX", TEMP_PREFIX, static_cast<long>(getpid()));
    const size_t length = std::strlen(name);
    if (dir + length + 1 > DOS_PATH_BYTES) return dos_fail(ENAMETOOLONG);
    std::memcpy(output.temp, output.target, dir);
    std::memcpy(output.temp + dir, name, length + 1);
    return 1;
}

int open_replacement(DosOutput& output, const struct stat* replaced) {
    char dir[DOS_PATH_BYTES];
    directory_of(output.target, dir);
    const mode_t mode = new_file_mode(replaced);
    output.direct = false;
    remove_stale_temporaries(dir);
    // An unnamed file first; a file system without them refuses the flag.
    int fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    output.unnamed = fd >= 0;
    if (fd < 0) {
        if (!temp_name(output)) return 0;
        fd = mkstemp(output.temp);
        if (fd < 0) {
            output.temp[0] = '\0';
            return fail_errno();
        }
    }
    if (fchmod(fd, mode) != 0 || !(output.file = fdopen(fd, "wb"))) {
        const int error = errno;
        close(fd);
        if (!output.unnamed) unlink(output.temp);
        output.temp[0] = '\0';
        return dos_fail(error);
    }
    return 1;
}

// Gives the complete unnamed file fd a temporary name beside the target, for the rename.
int name_unnamed(DosOutput& output, int fd) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!temp_name(output)) return 0;
        // mkstemp's six characters, made without creating the file: linkat creates it.
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        char* x = output.temp + std::strlen(output.temp) - 6;
        for (int i = 0; i < 6; ++i) x[i] = letters[static_cast<unsigned>(std::rand()) % (sizeof letters - 1)];
        if (linkat(AT_FDCWD, proc, AT_FDCWD, output.temp, AT_SYMLINK_FOLLOW) == 0) return 1;
        if (errno != EEXIST) break;
    }
    const int error = errno;
    output.temp[0] = '\0';
    return dos_fail(error ? error : EIO);
}

}  // namespace

const char* dos_error_text(int error) {
    switch (error) {
        case 0:
            return "no error";
        case DOS_ERROR_NOT_REGULAR:
            return "not a regular file";
        case DOS_ERROR_PATH_TOO_LONG:
            return "path longer than 255 bytes";
        case DOS_ERROR_UNUSABLE:
            return dos_file_state.unusable_detail[0] ? dos_file_state.unusable_detail
                                                     : "contents that cannot be used";
        default:
            return std::strerror(error);
    }
}

int dos_fail_unusable(const char* detail) {
    dos_fail(DOS_ERROR_UNUSABLE);
    std::snprintf(dos_file_state.unusable_detail, sizeof dos_file_state.unusable_detail, "%s", detail);
    return 0;
}

std::FILE* dos_open_input(const char* path) {
    dos_file_state.last_error = 0;
    struct stat st;
    // Looked at before the open, which would block on a named pipe.
    if (stat(path, &st) != 0) {
        fail_errno();
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        dos_fail(DOS_ERROR_NOT_REGULAR);
        return nullptr;
    }
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        fail_errno();
        return nullptr;
    }
    // The name may have been given to something else between the look and the open.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        dos_fail(DOS_ERROR_NOT_REGULAR);
        return nullptr;
    }
    return f;
}

int dos_read_file(const char* path, size_t limit, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::FILE* f = dos_open_input(path);
    if (!f) return 0;
    struct stat st;
    size_t want = limit;
    if (fstat(fileno(f), &st) == 0 && static_cast<uint64_t>(st.st_size) < want)
        want = static_cast<size_t>(st.st_size);
    try {
        bytes.resize(want);
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return dos_fail(ENOMEM);
    }
    const size_t got = std::fread(bytes.data(), 1, want, f);
    const bool failed = std::ferror(f) != 0;
    const int error = errno;
    std::fclose(f);
    bytes.resize(got);
    if (failed) return dos_fail(error ? error : EIO);
    return 1;
}

int dos_output_open(DosOutput& output, const char* path) {
    dos_file_state.last_error = 0;
    output.file = nullptr;
    output.unnamed = false;
    output.temp[0] = '\0';
    if (!follow_links(path, output.target)) return 0;
    struct stat st;
    if (stat(output.target, &st) == 0) {
        if (!S_ISREG(st.st_mode)) return open_direct(output);
        return open_replacement(output, &st);
    }
    if (errno != ENOENT) return fail_errno();
    return open_replacement(output, nullptr);
}

int dos_output_commit(DosOutput& output) {
    if (!output.file) return dos_fail(EBADF);
    int error = 0;
    if (std::fflush(output.file) != 0) error = errno;
    // A power cut after the rename must not leave an empty file under the old name.
    if (!error && !output.direct && fsync(fileno(output.file)) != 0) error = errno;
    // An unnamed file is named while it is still open: closing it would end it.
    if (!error && output.unnamed && !name_unnamed(output, fileno(output.file)))
        error = dos_file_state.last_error;
    if (std::fclose(output.file) != 0 && !error) error = errno;
    output.file = nullptr;
    if (!error && !output.direct && std::rename(output.temp, output.target) != 0) error = errno;
    if (error) {
        if (!output.direct && output.temp[0]) unlink(output.temp);
        output.temp[0] = '\0';
        return dos_fail(error ? error : EIO);
    }
    if (!output.direct) sync_directory(output.target);
    output.temp[0] = '\0';
    dos_file_state.last_error = 0;
    return 1;
}

void dos_output_abandon(DosOutput& output) {
    const int kept = dos_file_state.last_error;
    if (output.file) std::fclose(output.file);
    output.file = nullptr;
    if (!output.direct && !output.unnamed && output.temp[0]) unlink(output.temp);
    output.temp[0] = '\0';
    dos_file_state.last_error = kept;
}

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F && c != '\\') {
            out += ch;
            continue;
        }
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case 0x1B:
                out += "\\e";
                break;
            default: {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            }
        }
    }
    return out;
}
