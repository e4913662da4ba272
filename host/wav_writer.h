// Writes sound to a WAV file: 16-bit stereo PCM at 48000 Hz. The header's sizes are filled in when
// the file is closed; a file that would outgrow the format's 4 GB limit stops growing there.
#pragma once
#include <cstdint>
#include <cstdio>

class WavWriter {
   public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (or truncates) the file and writes a provisional header. False if it cannot.
    bool open(const char* path);
    // Appends interleaved left/right samples. False once a write has failed or the file is full.
    bool write(const int16_t* samples, int frames);
    // Fixes up the header and closes the file. False if anything failed since open.
    bool close();
    bool is_open() const { return file_ != nullptr; }
    uint32_t frames_written() const { return data_bytes_ / 4; }

   private:
    std::FILE* file_ = nullptr;
    uint32_t data_bytes_ = 0;
    bool ok_ = false;
};
