#include "app/headless_outputs.h"

#include <cstdio>

#include "host/headless_host.h"
#include "host/png_writer.h"
#include "host/wav_writer.h"
#include "pc/dos_file.h"
#include "pc/vga.h"

struct WavOutput {
    WavWriter writer;
    bool full_reported = false;
};

HeadlessOutputs::HeadlessOutputs() = default;
HeadlessOutputs::~HeadlessOutputs() = default;

bool HeadlessOutputs::open_wav(const std::string& path, HeadlessHost& host) {
    wav_ = std::make_unique<WavOutput>();
    if (!wav_->writer.open(path.c_str())) {
        wav_.reset();
        return false;
    }
    WavOutput* out = wav_.get();
    host.set_audio_sink([out, path](const int16_t* samples, int frames) {
        if (out->writer.write(samples, frames) || !out->writer.full() || out->full_reported) return;
        out->full_reported = true;
        std::fprintf(stderr,
                     "qorvan-headless: '%s' reached the WAV format's size limit of 4 GiB; it ends there and "
                     "the rest of the sound is not in it\n",
                     printable(path).c_str());
    });
    return true;
}

bool HeadlessOutputs::wav_full() const { return wav_ && wav_->writer.full(); }

bool HeadlessOutputs::close_wav() {
    if (!wav_) return true;
    return wav_->writer.close();
}

bool HeadlessOutputs::write_screenshot(const std::string& path, bool four_by_three) {
    PcPicture picture;
    vga_picture(picture);
    return write_png(path.c_str(), four_by_three ? picture_4x3(picture) : picture) != 0;
}
