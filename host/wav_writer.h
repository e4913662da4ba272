// Writes sound to a WAV file: 16-bit stereo PCM at 48000 Hz. The header's sizes are filled in when
// the file is closed, and only then does the file take the place of what its name held before. A
// file that would outgrow the format's 4 GiB limit ends at the limit: the writer refuses the rest
// and says it is full.
#pragma once
#include <cstdint>
#include <memory>

struct DosOutput;

// The RIFF size field counts everything after its own 8 bytes and must fit 32 bits.
constexpr uint32_t WAV_MAX_DATA_BYTES = (0xFFFFFFFFu - 36u) & ~3u;

class WavWriter {
   public:
    // max_data_bytes is the format's limit; a smaller one serves the tests.
    explicit WavWriter(uint32_t max_data_bytes = WAV_MAX_DATA_BYTES);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Starts the file and writes a provisional header. False if it cannot (the reason in
    // dos_file_state).
    bool open(const char* path);
    // Appends interleaved left/right samples. False once a write has failed or the file is full.
    bool write(const int16_t* samples, int frames);
    // Fixes up the header and completes the file. False if anything failed since open.
    bool close();
    bool is_open() const;
    // The limit was reached: samples were refused.
    bool full() const { return full_; }
    uint32_t frames_written() const { return data_bytes_ / 4; }

   private:
    std::unique_ptr<DosOutput> output_;
    uint32_t max_data_bytes_;
    uint32_t data_bytes_ = 0;
    bool ok_ = false;
    bool full_ = false;
};
