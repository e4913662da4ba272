// Tape saving: the ROM's saving routine at 0x04D0 taken over. The block the ROM would send as a
// signal is appended to a ".TAP" file named by the user, and the ROM is told it was saved.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/dialog_service.h"
#include "machine/frame.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "machine/save_files.h"
#include "pc/dos_file.h"
#include "tape/tape.h"

namespace {

// The largest data length whose block length (data + flag + checksum) fits the 16-bit field.
constexpr uint32_t MAX_SAVE_LENGTH = 65533;

// One block as it goes into the file: length field, flag, data, checksum.
uint8_t save_block[MAX_SAVE_LENGTH + 4];

// The header block just saved, so that a data block that fails after it can take it out again.
struct TapeSaving {
    bool header_path_set = false;
    char header_path[NAME_BUFFER_SIZE] = {};
    off_t size_before_header = 0;  // the file's length before the header went in
    off_t size_after_header = 0;   // and after it: nothing has been added to the file since
};
TapeSaving tape_saving;

// Builds tape_dir + "/" + tape_save_name + ".TAP" in path; 0 if it does not fit.
int build_save_path(char* path) {
    const size_t dir_length = strnlen(frontend.settings.tape_dir, NAME_BUFFER_SIZE);
    const size_t name_length = strnlen(frontend.settings.tape_save_name, NAME_BUFFER_SIZE);
    if (dir_length >= NAME_BUFFER_SIZE || name_length >= NAME_BUFFER_SIZE) return 0;
    const int written = std::snprintf(path, NAME_BUFFER_SIZE, "%.*s/%.*s.TAP", static_cast<int>(dir_length),
                                      frontend.settings.tape_dir, static_cast<int>(name_length),
                                      frontend.settings.tape_save_name);
    return written > 0 && written < NAME_BUFFER_SIZE;
}

// The length of the whole blocks at the start of the file fd of size bytes: the block chain is
// walked from the start, and a last block whose length runs past the end (a save cut short) is
// not counted.
off_t whole_blocks_length(int fd, off_t size) {
    off_t at = 0;
    while (size - at >= 2) {
        uint8_t field[2];
        if (pread(fd, field, 2, at) != 2) break;
        const off_t next = at + 2 + (field[0] | (field[1] << 8));
        if (next > size) break;
        at = next;
    }
    return at;
}

// Appends the block of DE bytes from IX with flag A, the whole block in one write. A torn block
// left at the end of the file by an earlier save is cut off first, so that this block is not
// swallowed by it. Returns 1 when the block is completely in the file; a block that failed part
// way is taken out again.
int append_block(Spectrum& m, const char* path, uint32_t flag, uint32_t ix, uint32_t length) {
    // A regular file is also read, for its block chain. Anything else is only written: opened for
    // reading as well, a named pipe without a reader would take the block and lose it.
    struct stat named;
    const bool special = stat(path, &named) == 0 && !S_ISREG(named.st_mode);
    const int access_mode = special ? O_WRONLY : O_RDWR | O_CREAT;
    const int fd = open(path, access_mode | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return dos_fail(errno);
    dialogs().show_message_for("REC \x1F", MESSAGE_FAILURE, 10);

    const uint32_t n = length + 2;
    save_block[0] = static_cast<uint8_t>(n & 0xFF);
    save_block[1] = static_cast<uint8_t>(n >> 8);
    save_block[2] = static_cast<uint8_t>(flag);
    uint32_t checksum = flag;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t byte = static_cast<uint32_t>(mem_read(m, (ix + i) & 0xFFFF));
        save_block[3 + i] = static_cast<uint8_t>(byte);
        checksum ^= byte;
    }
    save_block[3 + length] = static_cast<uint8_t>(checksum);
    const size_t size = length + 4;

    // Only a regular file has a block chain to repair and an end to cut back to.
    struct stat st;
    off_t size_before = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size_before = whole_blocks_length(fd, st.st_size);
        if (size_before != st.st_size && ftruncate(fd, size_before) != 0) size_before = -1;
    }
    const bool regular = size_before >= 0;
    errno = 0;
    const ssize_t written = write(fd, save_block, size);
    int ok = written == static_cast<ssize_t>(size);
    if (!ok) dos_fail(written < 0 && errno ? errno : ENOSPC);
    if (!ok && regular) {
        const int cut = ftruncate(fd, size_before);
        (void)cut;  // nothing more can be done for a file that cannot even be cut back
    }
    if (close(fd) != 0 && ok) ok = dos_fail(errno);
    // A header saved whole is remembered until the next block is saved; a failed block leaves the
    // memory of its header for drop_orphan_header.
    if (ok) {
        tape_saving.header_path_set = flag == 0x00 && regular;
        if (tape_saving.header_path_set) {
            std::memcpy(tape_saving.header_path, path, strnlen(path, NAME_BUFFER_SIZE - 1) + 1);
            tape_saving.size_before_header = size_before;
            tape_saving.size_after_header = size_before + static_cast<off_t>(size);
        }
    }
    return ok;
}

// A data block that could not be saved after its header: the header would stand alone on the
// tape and be taken for the start of the next program saved there, so it goes too.
void drop_orphan_header() {
    if (!tape_saving.header_path_set) return;
    tape_saving.header_path_set = false;
    struct stat st;
    if (stat(tape_saving.header_path, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != tape_saving.size_after_header)
        return;
    const int cut = truncate(tape_saving.header_path, tape_saving.size_before_header);
    (void)cut;
}

}  // namespace

void tape_save_trap(Spectrum& m, Z80Regs& r) {
    // Only the BASIC ROM has the saving routine at this address.
    if (!m.memory.paging_rom) return;
    const uint32_t flag = (r.af >> 8) & 0xFF;
    const uint32_t length = r.de & 0xFFFF;
    if (length > MAX_SAVE_LENGTH) {
        // Such a block has no ".TAP" form; there is no point asking for a name.
        if (flag != 0x00) drop_orphan_header();
        dos_fail_unusable("a block longer than a .TAP block holds");
        report_failed_save(frontend.settings.tape_dir);
    } else {
        char prompt[80];
        std::snprintf(prompt, sizeof prompt, "ENTER NAME OF TAPE FILE TO SAVE > FLAG: %02X. LENGTH: %04X",
                      flag, length);
        if (dialogs().input_name(prompt, frontend.settings.tape_save_name)) {
            char path[NAME_BUFFER_SIZE];
            const bool built = build_save_path(path);
            if (!built) dos_fail(DOS_ERROR_PATH_TOO_LONG);
            if (!built || !make_save_directory(frontend.settings.tape_dir) ||
                !append_block(m, path, flag, r.ix & 0xFFFF, length)) {
                if (flag != 0x00) drop_orphan_header();
                report_failed_save(built ? path : frontend.settings.tape_dir);
            }
        }
    }
    // The ROM is told the block went out in every case: carry, half carry and zero set.
    r.af |= 0x51;
    const uint32_t low = static_cast<uint32_t>(mem_read(m, r.sp & 0xFFFF));
    const uint32_t high = static_cast<uint32_t>(mem_read(m, (r.sp + 1) & 0xFFFF));
    r.pc = low | (high << 8);
    r.sp = (r.sp + 2) & 0xFFFF;
    update_keyboard_matrix(m);
}
