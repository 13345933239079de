// The input of an engine that is fed: IN and the knee and cut files read
// in bounded chunks, in step with what the engine takes.
#ifndef VELKOR_RENDER_FEEDER_H
#define VELKOR_RENDER_FEEDER_H

#include "engine.h"
#include "soundfile.h"

#include <memory>
#include <vector>

namespace render {

class Feeder
{
  public:
    // Opens SETUP's files.
    explicit Feeder(const Setup &setup);
    // Gives ENGINE as many frames as it has room for, at most a chunk.
    void feed(Engine &engine);

  private:
    // the first channel of KNEE or CUT's next FRAMES, into TO
    void param(soundfile::Stream *s, std::vector<float> &to, size_t frames);
    const Setup &setup_;
    std::unique_ptr<soundfile::Stream> in_, knee_, cut_;
    std::vector<float> in_buf_, knee_buf_, cut_buf_, scratch_;
    uint64_t fed_ = 0;
};

} // namespace render

#endif
