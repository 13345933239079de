// The web engine: velkor~ inside the page's AudioWorklet in headless
// Chromium (Pd compiled to WebAssembly, scripts/web build), driven by
// scripts/web.py.  The driver is fed on its stdin with interleaved frames
// of IN's channels, knee and cut (32-bit float, this machine's order) and
// gives the shaped frames on its stdout, both in any amount, in order; it
// streams them through the page in bounded chunks.  It says why it failed
// on stderr, kept in the stage folder for the message.
#ifndef VELKOR_RENDER_WEB_ENGINE_H
#define VELKOR_RENDER_WEB_ENGINE_H

#include "engine.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace render {

class WebEngine : public Engine
{
  public:
    // DRIVER is web.py (run as a program), WEBDIR the page's build; PATH forces the module
    // (portable or simd128), "" lets the page choose.
    WebEngine(std::string driver, std::string webdir, std::string path);
    ~WebEngine() override;

    bool reads_files() const override { return false; }
    void start(const Setup &setup, Stage &stage) override;
    size_t room() override;
    void feed(const Chunk &chunk) override;
    size_t take(float *out, size_t max) override;
    std::string finish() override;

  private:
    void pump(int wait_ms);
    void end_driver();
    [[noreturn]] void failed(const std::string &msg);
    std::string said() const;

    std::string driver_, webdir_, path_, log_path_;
    Setup setup_;
    pid_t pid_ = 0;
    int fd_ = -1;                 // our end of the driver's stdin and stdout
    bool closed_ = false;         // its input ended
    std::vector<float> frames_;           // a chunk's frames, interleaved
    std::vector<unsigned char> pending_;  // frames fed, not yet all sent
    size_t written_ = 0;                  // bytes of pending_ sent
    std::vector<unsigned char> got_; // shaped bytes read, not yet taken
    uint64_t fed_ = 0;
};

} // namespace render

#endif
