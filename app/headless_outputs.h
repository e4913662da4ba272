// Files the headless runner writes: the WAV capture of the sound and the screenshot.
#pragma once
#include <memory>
#include <string>

class HeadlessHost;
struct WavOutput;

class HeadlessOutputs {
   public:
    HeadlessOutputs();
    ~HeadlessOutputs();
    bool open_wav(const std::string& path, HeadlessHost& host);
    bool close_wav();
    // The picture with one row per scanline, or scaled to the 4:3 shape of the window.
    bool write_screenshot(const std::string& path, bool four_by_three);

   private:
    std::unique_ptr<WavOutput> wav_;
};
