// The Pd engine: the real Pd, headless, with one velkor~ per channel
// between [readsf~] and [writesf~].  Pd reads IN (and the knee and cut
// files) itself and writes 32-bit float into a WAV of the stage folder,
// which this reads as it grows ([writesf~] seeks to write its header, so a
// FIFO will not do).  It paces Pd by credit: Pd, running without real
// time, would outrun [writesf~]'s buffer, which Pd 0.53 then loses.  Pd
// reads a byte from a FIFO before each period of sound, so it sleeps in
// that read while it waits, and the bytes it has taken are its logical
// time.
#ifndef VELKOR_RENDER_PD_ENGINE_H
#define VELKOR_RENDER_PD_ENGINE_H

#include "engine.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace render {

// How Pd is paced for a sound: [writesf~]'s buffer in bytes, how far Pd
// may run ahead of what the render has read, in frames, and the period
// that one byte of credit buys, in ms and in frames.
struct Pacing
{
    uint64_t buffer = 0, ahead = 0;
    int period_ms = 0;
    double period_frames = 0;
};
Pacing pacing_for(uint32_t channels, uint32_t rate, uint64_t frames);

// The patch Pd runs for SETUP, with [writesf~]'s BUFFER and the credit's
// period; IN, KNEE and CUT are the plain names of those files in Pd's
// folder.
std::string pd_patch(const Setup &setup, const Pacing &pacing, const std::string &in, const std::string &knee,
                     const std::string &cut);

// What Pd's log says went wrong ("" if nothing), one rule for every look.
// BUILD, IN_NAME and OUT name the build, IN and OUT for the message.
std::string pd_log_fault(const std::string &log, const std::string &build, const std::string &in_name,
                         const std::string &out);

class PdEngine : public Engine
{
  public:
    // PD the program, BUILD the folder that holds velkor~; IN_NAME and OUT
    // name IN and OUT in messages.
    PdEngine(std::string pd, std::string build, std::string in_name, std::string out);
    ~PdEngine() override;

    bool reads_files() const override { return true; }
    bool writes_float_wav() const override { return true; }
    uint64_t stage_bytes(const Setup &setup) const override;
    void start(const Setup &setup, Stage &stage) override;
    size_t take(float *out, size_t max) override;
    const FloatWav *shaped_file() const override { return &file_; }
    std::string finish() override;

  private:
    void launch(const Stage &stage);
    void end_pd();
    void check_log();
    [[noreturn]] void failed(const std::string &msg);
    size_t read_stream(float *out, size_t max);
    void watch(bool moved, double t, double dt);
    void grant();

    std::string pd_, build_, in_name_, out_;
    Setup setup_;
    Pacing pacing_;
    FloatWav file_;
    pid_t pid_ = 0;
    bool reaped_ = false;
    int status_ = 0;
    int stream_fd_ = -1, credit_fd_ = -1;
    std::string log_path_, log_;
    uint64_t log_read_ = 0;
    std::vector<unsigned char> buf_;
    size_t used_ = 0;
    uint64_t on_disk_ = 0, taken_ = 0, granted_ = 0;
    uint32_t frame_bytes_ = 0;
    bool grew_ = false;
    int activity_ = 0;
    // seconds: of the clock at the last take(), the last look at Pd's
    // threads and at its log; nothing came, and nothing came while Pd
    // waited for credit with no thread working; Pd not held still; the limit
    double last_tick_ = 0, last_look_ = 0, last_log_ = 0, idle_ = 0, still_ = 0, active_ = 0, limit_ = 0;
};

} // namespace render

#endif
