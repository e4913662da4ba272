// DOS file services over the host's file system: opening a file for reading (regular files only),
// reading a file into memory, and output files that replace what they are written over only once
// they are complete. Every service that fails leaves its reason in dos_file_state, as DOS keeps
// the last error for its extended-error call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reasons beyond the host's errno values.
constexpr int DOS_ERROR_NOT_REGULAR = -1;
constexpr int DOS_ERROR_PATH_TOO_LONG = -2;  // longer than the emulator's 256-byte name buffers hold
constexpr int DOS_ERROR_UNUSABLE = -3;       // a file whose contents are of no kind the reader knows
// The longest path of the host the services take.
constexpr size_t DOS_PATH_BYTES = 4096;

struct DosFileState {
    int last_error = 0;  // an errno value or one of DOS_ERROR_*; 0 when the last service succeeded
    // For DOS_ERROR_UNUSABLE, what is wrong with the contents, when the reader said ("" if not).
    char unusable_detail[200] = {};
};
extern DosFileState& dos_file_state;

// The reason for an error as a short text ("not a regular file", "No such file or directory").
const char* dos_error_text(int error);
inline const char* dos_last_error_text() { return dos_error_text(dos_file_state.last_error); }
// Records a reason and returns 0, for the callers' failure paths.
inline int dos_fail(int error) {
    dos_file_state.last_error = error;
    dos_file_state.unusable_detail[0] = '\0';
    return 0;
}
// Records contents that cannot be used, with what is wrong with them, and returns 0.
int dos_fail_unusable(const char* detail);

// Opens path for reading as raw bytes. Only regular files: a directory opens but gives no bytes, and
// a named pipe or a device would block or never end. nullptr when it cannot be used.
std::FILE* dos_open_input(const char* path);
// The first at most limit bytes of the file. 1 on success, 0 when it cannot be used or read.
int dos_read_file(const char* path, size_t limit, std::vector<uint8_t>& bytes);

// An output file being written. A regular file (or a name not yet taken) is written as a new file
// next to it and renamed over it once complete, so that a failure leaves the old file as it was; a
// symbolic link is followed, and the file it points to is the one replaced. A target that exists
// and is not a regular file (a device, a named pipe) is written in place and never removed.
//
// Where the file system allows, the new file has no name until it is complete and flushed (Linux's
// O_TMPFILE, given a name by linkat just before the rename), so a program killed while writing
// leaves nothing behind. Elsewhere it is named ".qorvan-new-PID-XXXXXX" from the start, and an
// output opened in a directory removes such files of processes that no longer run.
struct DosOutput {
    std::FILE* file = nullptr;
    bool direct = false;   // written in place
    bool unnamed = false;  // an O_TMPFILE file, named only at the commit
    char target[DOS_PATH_BYTES] = {};
    char temp[DOS_PATH_BYTES] = {};
};

// Opens the output for path; 1 with output.file ready for writing, 0 when it cannot be made.
int dos_output_open(DosOutput& output, const char* path);
// Completes the output: flushes it to the disk, closes it and renames the new file over the target.
// Returns 1, or 0 when any step failed; the target is then untouched and the new file removed.
int dos_output_commit(DosOutput& output);
// Gives the output up: closes it and removes the new file (a target written in place stays as it is).
void dos_output_abandon(DosOutput& output);

// The text as it may be shown on a terminal: control characters, DEL and the backslash written as
// escapes (\n, \t, \e, \x7f, \\), so that a file name cannot move the cursor or send the terminal
// commands.
std::string printable(const std::string& text);
