#include "snapshot/file_contents.h"

#include <cstring>

namespace {

struct NamedFormat {
    const char* extension;
    int format;
};
constexpr NamedFormat formats_by_extension[] = {
    {"tap", FORMAT_TAP}, {"tzx", FORMAT_TZX}, {"csw", FORMAT_CSW}, {"pzx", FORMAT_PZX},
    {"z80", FORMAT_Z80}, {"sna", FORMAT_SNA}, {"szx", FORMAT_SZX}, {"scr", FORMAT_SCR},
    {"rzx", FORMAT_RZX}, {"trd", FORMAT_TRD}, {"scl", FORMAT_SCL},
};

// Files that begin with a signature of their own: our tape formats and the other files a
// Spectrum user is likely to have beside them.
struct Signature {
    const char* bytes;
    size_t length;
    int format;        // ours, or FORMAT_NONE
    const char* what;  // "a TZX tape"
};
constexpr Signature signatures[] = {
    {"ZXTape!\x1A", 8, FORMAT_TZX, "a TZX tape (.tzx)"},
    {"Compressed Square Wave\x1A", 23, FORMAT_CSW, "a CSW recording (.csw)"},
    {"PZXT", 4, FORMAT_PZX, "a PZX tape (.pzx)"},
    {"RZX!", 4, FORMAT_RZX, "an RZX input recording (.rzx)"},
    {"ZXST", 4, FORMAT_SZX, "an SZX snapshot (.szx)"},
    {"SINCLAIR", 8, FORMAT_SCL, "an SCL disk archive (.scl)"},
    {"PK\x03\x04", 4, FORMAT_NONE, "a ZIP archive (unpack it first)"},
    {"\x1F\x8B", 2, FORMAT_NONE, "a gzip file (unpack it first)"},
    {"\x89PNG\r\n\x1A\n", 8, FORMAT_NONE, "a PNG picture"},
    {"MV - CPC", 8, FORMAT_NONE, "a disk image"},
    {"EXTENDED CPC DSK", 16, FORMAT_NONE, "a disk image"},
};

const char* format_text(int format) {
    switch (format) {
        case FORMAT_TAP:
            return ".TAP tape";
        case FORMAT_TZX:
            return "TZX tape";
        case FORMAT_CSW:
            return "CSW recording";
        case FORMAT_PZX:
            return "PZX tape";
        case FORMAT_Z80:
            return ".Z80 snapshot";
        case FORMAT_SZX:
            return "SZX snapshot";
        case FORMAT_SCR:
            return ".SCR screen";
        case FORMAT_RZX:
            return "RZX recording";
        case FORMAT_TRD:
            return "TRD disk image";
        case FORMAT_SCL:
            return "SCL disk archive";
        default:
            return "SNA snapshot";
    }
}

const Signature* signature_of(std::span<const uint8_t> bytes) {
    for (const Signature& s : signatures)
        if (bytes.size() >= s.length && std::memcmp(bytes.data(), s.bytes, s.length) == 0) return &s;
    return nullptr;
}

// Whether the bytes are a chain of .TAP blocks from a header block (19 bytes, flag 0) to exactly
// the end of the file: nothing else is likely to be one by chance.
bool looks_like_tap(std::span<const uint8_t> bytes) {
    if (bytes.size() < 21 || bytes[0] != 19 || bytes[1] != 0 || bytes[2] != 0) return false;
    size_t at = 0;
    while (bytes.size() - at >= 2) {
        const size_t length = bytes[at] | (bytes[at + 1] << 8);
        if (length == 0 || length > bytes.size() - at - 2) return false;
        at += 2 + length;
    }
    return at == bytes.size();
}

// Whether the bytes are a TR-DOS disk image: its system sector (sector 9) carries TR-DOS's id and
// a disk type TR-DOS knows.
bool looks_like_trd(std::span<const uint8_t> bytes) {
    return bytes.size() >= 0x900 && bytes[0x8E7] == 0x10 && bytes[0x8E3] >= 0x16 && bytes[0x8E3] <= 0x19;
}

std::string looks_like(const char* what, const char* hint) {
    return std::string("it looks like ") + what + (hint ? hint : "");
}

// The length of the header the snapshot's reader needs whole.
size_t snapshot_header_bytes(int format, std::span<const uint8_t> bytes) {
    if (format == FORMAT_SNA) return 27;
    if (bytes.size() < 30 || bytes[6] != 0 || bytes[7] != 0) return 30;
    // Versions 2 and 3: the extended header's length, then at least its fixed fields.
    if (bytes.size() < 32) return 32;
    const size_t extended = bytes[30] | (bytes[31] << 8);
    return 32 + (extended > 4 ? extended : 4);
}

// Whether a .Z80 file has the header of versions 2 and 3 (PC zero in the first header, then an
// extended header of one of their lengths), as every .Z80 this system writes has. Such a file is
// a snapshot even where its bytes happen to chain as .TAP blocks: A and F of 0x13 and 0, and A' and
// F' giving the rest of the file's length, are a register state like any other.
bool z80_extended_header(std::span<const uint8_t> bytes) {
    if (bytes.size() < 32 || bytes[6] != 0 || bytes[7] != 0) return false;
    const size_t extended = bytes[30] | (bytes[31] << 8);
    return extended == 23 || extended == 54 || extended == 55;
}

}  // namespace

int format_by_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* dot = std::strrchr(slash ? slash : path, '.');
    if (!dot) return FORMAT_NONE;
    for (const NamedFormat& f : formats_by_extension) {
        const char* a = dot + 1;
        const char* b = f.extension;
        while (*a && *b && (*a >= 'A' && *a <= 'Z' ? *a + 32 : *a) == *b) ++a, ++b;
        if (!*a && !*b) return f.format;
    }
    return FORMAT_NONE;
}

std::string format_mismatch(int format, std::span<const uint8_t> bytes) {
    const Signature* sig = signature_of(bytes);
    const bool other_tape = sig && format_is_tape(sig->format);
    if (format_is_disk(format)) {
        if (!sig || format_is_disk(sig->format)) return "";
        return looks_like(sig->what, ", not a disk image");
    }
    if (sig && format_is_disk(sig->format))
        return looks_like(sig->what, ", not a tape or a snapshot: open it as a disk");
    // A disk image is whole sectors. The formats without a signature of their own (a screen, a .TAP
    // tape, a .Z80 or SNA snapshot) may hold any bytes at the system sector's place, so a file of
    // theirs goes to its own reader: only a file that lacks its format's signature is told it may be
    // a disk.
    const bool any_bytes =
        format == FORMAT_SCR || format == FORMAT_TAP || format == FORMAT_Z80 || format == FORMAT_SNA;
    if (!sig && !any_bytes && bytes.size() % 256 == 0 && looks_like_trd(bytes))
        return looks_like("a TRD disk image (.trd)", ", not a tape or a snapshot: open it as a disk");
    if (format_is_tape(format)) {
        if (other_tape) return "";
        if (sig) return looks_like(sig->what, ", not a tape");
        if (format == FORMAT_TAP) return "";
        std::string reason = std::string("not a ") + format_text(format) + ": its signature is missing";
        if (looks_like_tap(bytes)) reason += "; " + looks_like("a .TAP tape", " (name it .tap)");
        return reason;
    }
    const bool tap_chain = looks_like_tap(bytes) && !(format == FORMAT_Z80 && z80_extended_header(bytes));
    if (other_tape || tap_chain)
        return looks_like(sig ? sig->what : "a .TAP tape (.tap)", ", not a snapshot: open it as a tape");
    if (sig && sig->format == format) return "";
    if (sig)
        return looks_like(sig->what,
                          sig->format == FORMAT_SZX || sig->format == FORMAT_RZX ? "" : ", not a snapshot");
    if (format == FORMAT_SZX) return "not an SZX snapshot: its signature is missing";
    if (format == FORMAT_RZX) return "not an RZX recording: its signature is missing";
    if (format == FORMAT_SCR) return "";
    const size_t header = snapshot_header_bytes(format, bytes);
    if (bytes.size() < header)
        return "shorter than its own " + std::to_string(header) + "-byte " + format_text(format) +
               " header (" + std::to_string(bytes.size()) + " bytes)";
    return "";
}
