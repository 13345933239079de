// The progress line: on a terminal, one line redrawn in place at most four
// times a second, percent done and the time left; elsewhere nothing.
#ifndef VELKOR_RENDER_PROGRESS_H
#define VELKOR_RENDER_PROGRESS_H

#include <cstdint>

namespace render {

// Seconds of the clock.
double now();

class Progress
{
  public:
    explicit Progress(uint64_t frames);
    // DONE of the frames shaped.
    void show(uint64_t done);
    // The line wiped (before a message or the summary); NEWLINE leaves it
    // and ends it instead.
    void clear(bool newline = false);
    double elapsed() const { return now() - start_; }

  private:
    uint64_t frames_;
    bool tty_, shown_ = false;
    double start_, last_ = 0;
};

} // namespace render

#endif
