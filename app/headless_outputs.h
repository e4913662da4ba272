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
    bool write_screenshot(const std::string& path);

   private:
    std::unique_ptr<WavOutput> wav_;
};
