#include "app/headless_outputs.h"

#include "host/headless_host.h"
#include "host/png_writer.h"
#include "host/wav_writer.h"
#include "pc/vga.h"

struct WavOutput {
    WavWriter writer;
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
    host.set_audio_sink([out](const int16_t* samples, int frames) { out->writer.write(samples, frames); });
    return true;
}

bool HeadlessOutputs::close_wav() {
    if (!wav_) return true;
    return wav_->writer.close();
}

bool HeadlessOutputs::write_screenshot(const std::string& path, bool four_by_three) {
    PcPicture picture;
    vga_picture(picture);
    return write_png(path.c_str(), four_by_three ? picture_4x3(picture) : picture) != 0;
}
