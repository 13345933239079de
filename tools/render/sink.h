// Where the shaped frames go: OUT, made in the stage folder and renamed
// onto its target only once complete.  A 32-bit float WAV is the engine's
// own float WAV finished in place, with no copy; everything else is
// converted through libsndfile.
#ifndef VELKOR_RENDER_SINK_H
#define VELKOR_RENDER_SINK_H

#include "engine.h"
#include "job.h"
#include "soundfile.h"

#include <memory>
#include <string>

namespace render {

class Sink
{
  public:
    // OUT as JOB asks for it, in STAGE, from ENGINE's frames.  Refuses a
    // disk without room for OUT and what the engine writes beside it.
    Sink(Job &job, const Stage &stage, const Engine &engine);
    // True if the engine's float WAV becomes OUT: write() is not called.
    bool in_place() const { return in_place_; }
    void write(const float *interleaved, size_t frames);
    // Completes OUT in the stage folder (from ENGINE's file when in place).
    void finish(const Engine &engine);
    // Renames the complete OUT onto its target.
    void put_in_place();

  private:
    [[noreturn]] void write_failed(const std::string &err);
    Job &job_;
    std::string part_;
    uint32_t mask_ = 0;
    bool in_place_ = false;
    std::unique_ptr<soundfile::Stream> stream_;
};

} // namespace render

#endif
