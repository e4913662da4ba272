#include "app/headless_outputs.h"

#include "host/headless_host.h"
#include "pc/vga.h"

#if __has_include("host/wav_writer.h")
#include "host/wav_writer.h"
#define QORVAN_HAVE_WAV 1
#endif
#if __has_include("host/png_writer.h")
#include "host/png_writer.h"
#define QORVAN_HAVE_PNG 1
#endif

struct WavOutput {
    int placeholder = 0;
};

HeadlessOutputs::HeadlessOutputs() = default;
HeadlessOutputs::~HeadlessOutputs() = default;

bool HeadlessOutputs::open_wav(const std::string&, HeadlessHost&) { return false; }

bool HeadlessOutputs::close_wav() { return true; }

bool HeadlessOutputs::write_screenshot(const std::string& path) {
#ifdef QORVAN_HAVE_PNG
    PcPicture picture;
    vga_picture(picture);
    return write_png(path.c_str(), picture) != 0;
#else
    (void)path;
    return false;
#endif
}
