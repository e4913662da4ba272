#include "host/wav_writer.h"

#include <cstring>

namespace {

constexpr uint32_t RATE = 48000;
constexpr uint16_t CHANNELS = 2;
constexpr uint16_t BITS = 16;
constexpr uint32_t HEADER_BYTES = 44;
// The RIFF size field counts everything after its own 8 bytes and must fit 32 bits.
constexpr uint32_t MAX_DATA_BYTES = (0xFFFFFFFFu - (HEADER_BYTES - 8)) & ~3u;

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void make_header(uint8_t* h, uint32_t data_bytes) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, HEADER_BYTES - 8 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, CHANNELS);
    put32(h + 24, RATE);
    put32(h + 28, RATE * CHANNELS * (BITS / 8));
    put16(h + 32, CHANNELS * (BITS / 8));
    put16(h + 34, BITS);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data_bytes);
}

}  // namespace

WavWriter::~WavWriter() { close(); }

bool WavWriter::open(const char* path) {
    close();
    file_ = std::fopen(path, "wb");
    if (!file_) return false;
    data_bytes_ = 0;
    uint8_t header[HEADER_BYTES];
    make_header(header, 0);
    ok_ = std::fwrite(header, 1, HEADER_BYTES, file_) == HEADER_BYTES;
    return ok_;
}

bool WavWriter::write(const int16_t* samples, int frames) {
    if (!file_ || !ok_) return false;
    if (frames <= 0) return true;
    const uint32_t room = (MAX_DATA_BYTES - data_bytes_) / 4;
    bool full = false;
    uint32_t n = static_cast<uint32_t>(frames);
    if (n > room) {
        n = room;
        full = true;
    }
    // Little-endian on disk whatever the host's byte order.
    uint8_t buffer[4096];
    uint32_t done = 0;
    while (done < n) {
        const uint32_t chunk = n - done < sizeof buffer / 4 ? n - done : sizeof buffer / 4;
        for (uint32_t i = 0; i < 2 * chunk; ++i)
            put16(buffer + 2 * i, static_cast<uint16_t>(samples[2 * done + i]));
        if (std::fwrite(buffer, 4, chunk, file_) != chunk) {
            ok_ = false;
            return false;
        }
        data_bytes_ += 4 * chunk;
        done += chunk;
    }
    return !full;
}

bool WavWriter::close() {
    if (!file_) return true;
    bool ok = ok_;
    uint8_t header[HEADER_BYTES];
    make_header(header, data_bytes_);
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, HEADER_BYTES, file_) != HEADER_BYTES)
        ok = false;
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    ok_ = false;
    return ok;
}
