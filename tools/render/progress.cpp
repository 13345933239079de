/*
 * Draws a progress line on stderr, timed from construction, and remembers whether one is showing
 * so that clear() acts only then.
 */
#include "progress.h"

#include "report.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace render {

double now()
{
    timeval t;
    gettimeofday(&t, nullptr);
    return (double)t.tv_sec + (double)t.tv_usec * 1e-6;
}

Progress::Progress(uint64_t frames) : frames_(frames), tty_(isatty(2)), start_(now()) {}

void Progress::show(uint64_t done)
{
    double t = now();
    if (!tty_ || t - last_ < 0.25)
        return;
    last_ = t;
    shown_ = true;
    // The + 1 avoids dividing by zero when there are no frames; 50 of 100 gives 49.
    int pct = (int)std::min<uint64_t>(99, done * 100 / (frames_ + 1));
    // DONE must not exceed the frame count, as the difference is unsigned.
    std::string left = done ? std::to_string((int)((t - start_) * (double)(frames_ - done) / (double)done)) + "s" : "--";
    std::fprintf(stderr, "\r%s: %3d%%  %ds elapsed, %s left ", me, pct, (int)(t - start_), left.c_str());
}

void Progress::clear(bool newline)
{
    if (shown_)
        std::fputs(newline ? "\n" : "\r\033[K", stderr);
    shown_ = false;
}

} // namespace render
