// The web engine: velkor~ inside the page's AudioWorklet in headless
// Chromium (Pd compiled to WebAssembly, scripts/web build), driven by
// scripts/web.py.  The driver is fed on its stdin with interleaved frames
// of IN's channels, knee and cut (32-bit float, this machine's order) and
// gives the shaped frames on its stdout, both in any amount, in order; it
// streams them through the page in bounded chunks.  It says why it failed
// on stderr, kept in the stage folder for the message.  The browser's
// profile and temporary files live in a folder of the driver's in TMPDIR,
// which the render names and removes once the driver is gone, however it
// went.
#ifndef VELKOR_RENDER_WEB_ENGINE_H
#define VELKOR_RENDER_WEB_ENGINE_H

#include "engine.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace render {

// The first bytes of the 32-bit float WAV that Pd's [writesf~] writes
// (Pd 0.51 and later) for CHANNELS at RATE: "fmt " extensible with no
// speaker positions, "fact", then the "data" chunk's header; the sizes are
// finish_wav's to fill.  The web engine writes the same, so that both
// engines' files are one.
std::vector<unsigned char> float_wav_head(uint32_t channels, uint32_t rate);

class WebEngine : public Engine
{
  public:
    // DRIVER is web.py (run as a program), WEBDIR the page's build; PATH forces the module
    // (portable or simd128), "" lets the page choose.  OUT names OUT in messages.
    WebEngine(std::string driver, std::string webdir, std::string path, std::string out);
    ~WebEngine() override;

    bool reads_files() const override { return false; }
    bool writes_float_wav() const override { return true; }
    uint64_t stage_bytes(const Setup &setup) const override;
    void start(const Setup &setup, Stage &stage) override;
    size_t room() override;
    void feed(const Chunk &chunk) override;
    size_t take(float *out, size_t max) override;
    const FloatWav *shaped_file() const override { return &file_; }
    std::string finish() override;

  private:
    void pump(int wait_ms);
    void end_driver();
    [[noreturn]] void failed(const std::string &msg);
    std::string said() const;

    std::string driver_, webdir_, path_, out_, log_path_;
    std::string tmp_; // the driver's folder for the browser
    Setup setup_;
    pid_t pid_ = 0;
    int fd_ = -1;                 // our end of the driver's stdin and stdout
    bool closed_ = false;         // its input ended
    std::vector<float> frames_;           // a chunk's frames, interleaved
    std::vector<unsigned char> pending_;  // frames fed, not yet all sent
    size_t written_ = 0;                  // bytes of pending_ sent
    std::vector<unsigned char> got_; // shaped bytes read, not yet taken
    uint64_t fed_ = 0;
    FloatWav file_;       // the frames taken without a buffer, as Pd writes them
    int file_fd_ = -1;
};

} // namespace render

#endif
