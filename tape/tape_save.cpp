// Tape saving: the ROM's saving routine at 0x04D0 taken over. The block the ROM would send as a
// signal is appended to a ".TAP" file named by the user, and the ROM is told it was saved.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "machine/frame.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "machine/ports.h"
#include "tape/tape.h"
#include "ui/dialogs.h"

namespace {

// The largest data length whose block length (data + flag + checksum) fits the 16-bit field.
constexpr uint32_t MAX_SAVE_LENGTH = 65533;

// One block as it goes into the file: length field, flag, data, checksum.
uint8_t save_block[MAX_SAVE_LENGTH + 4];

// Builds tape_dir + "/" + tape_save_name + ".TAP" in path; 0 if it does not fit.
int build_save_path(char* path) {
    const size_t dir_length = strnlen(tape_dir, NAME_BUFFER_SIZE);
    const size_t name_length = strnlen(tape_save_name, NAME_BUFFER_SIZE);
    if (dir_length >= NAME_BUFFER_SIZE || name_length >= NAME_BUFFER_SIZE) return 0;
    const int written = std::snprintf(path, NAME_BUFFER_SIZE, "%.*s/%.*s.TAP", static_cast<int>(dir_length),
                                      tape_dir, static_cast<int>(name_length), tape_save_name);
    return written > 0 && written < NAME_BUFFER_SIZE;
}

// Appends the block of DE bytes from IX with flag A. Returns 1 when it is completely in the file;
// a block that failed part way is cut off again, so later blocks are not appended after a torn one.
int append_block(const char* path, uint32_t flag, uint32_t ix, uint32_t length) {
    std::FILE* f = std::fopen(path, "ab");
    if (!f) return 0;
    show_message("REC \x1F", MESSAGE_FAILURE);
    message_frames = 10;

    const uint32_t n = length + 2;
    save_block[0] = static_cast<uint8_t>(n & 0xFF);
    save_block[1] = static_cast<uint8_t>(n >> 8);
    save_block[2] = static_cast<uint8_t>(flag);
    uint32_t checksum = flag;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t byte = static_cast<uint32_t>(mem_read((ix + i) & 0xFFFF));
        save_block[3 + i] = static_cast<uint8_t>(byte);
        checksum ^= byte;
    }
    save_block[3 + length] = static_cast<uint8_t>(checksum);
    const size_t size = length + 4;

    long size_before = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size_before = std::ftell(f);
    int ok = std::fwrite(save_block, 1, size, f) == size;
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok && size_before >= 0) {
        const int cut = truncate(path, size_before);
        (void)cut;  // nothing more can be done for a file that cannot even be cut back
    }
    return ok;
}

}  // namespace

void tape_save_trap(Z80Regs& r) {
    // Only the BASIC ROM has the saving routine at this address.
    if (!paging_rom) return;
    const uint32_t flag = (r.af >> 8) & 0xFF;
    const uint32_t length = r.de & 0xFFFF;
    if (length > MAX_SAVE_LENGTH) {
        // Such a block has no ".TAP" form; there is no point asking for a name.
        show_message("UNABLE TO WRITE FILE", MESSAGE_FAILURE);
    } else {
        char prompt[80];
        std::snprintf(prompt, sizeof prompt, "ENTER NAME OF TAPE FILE TO SAVE > FLAG: %02X. LENGTH: %04X",
                      flag, length);
        if (machine_hooks.input_line(prompt, tape_save_name)) {
            char path[NAME_BUFFER_SIZE];
            if (!build_save_path(path) || !append_block(path, flag, r.ix & 0xFFFF, length))
                show_message("UNABLE TO WRITE FILE", MESSAGE_FAILURE);
        }
    }
    // The ROM is told the block went out in every case: carry, half carry and zero set.
    r.af |= 0x51;
    const uint32_t low = static_cast<uint32_t>(mem_read(r.sp & 0xFFFF));
    const uint32_t high = static_cast<uint32_t>(mem_read((r.sp + 1) & 0xFFFF));
    r.pc = low | (high << 8);
    r.sp = (r.sp + 2) & 0xFFFF;
    update_keyboard_matrix();
}
