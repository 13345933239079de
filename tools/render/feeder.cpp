/*
 * Moves the input and any knee or cut file forward in step, one bounded chunk per feed() call, and
 * hands the engine pointers into buffers that the next call overwrites.
 */
#include "feeder.h"

#include "report.h"

#include <algorithm>

namespace render {

namespace {
const size_t chunk_frames = 1 << 14;

std::unique_ptr<soundfile::Stream> open_or_fail(const std::string &path)
{
    std::string err;
    auto s = soundfile::Stream::open(path, err);
    if (!s)
        fail(err);
    return s;
}
} // namespace

// SETUP is kept by reference, so it must outlive the Feeder.
Feeder::Feeder(const Setup &setup) : setup_(setup), in_(open_or_fail(setup.in_path))
{
    if (setup.knee.file)
        knee_ = open_or_fail(setup.knee.path);
    if (setup.cut.file)
        cut_ = open_or_fail(setup.cut.path);
}

void Feeder::param(soundfile::Stream *s, std::vector<float> &to, size_t frames)
{
    std::string err;
    scratch_.resize(frames * s->channels());
    if (!s->read(scratch_.data(), frames, err))
        fail(err);
    to.resize(frames);
    // Samples are interleaved: of a stereo file, indexes 0, 2, 4 are kept.
    for (size_t i = 0; i < frames; i++)
        to[i] = scratch_[i * s->channels()];
}

void Feeder::feed(Engine &engine)
{
    // With room for 20000 and 5000 frames left, n is 5000; n never exceeds what is left, so the
    // subtraction cannot wrap.
    size_t n = (size_t)std::min<uint64_t>({engine.room(), chunk_frames, setup_.frames - fed_});
    if (n == 0)
        return;
    std::string err;
    in_buf_.resize(n * setup_.channels);
    if (!in_->read(in_buf_.data(), n, err))
        fail(err);
    Chunk c;
    c.in = in_buf_.data(), c.frames = n;
    if (knee_)
        param(knee_.get(), knee_buf_, n), c.knee = knee_buf_.data();
    if (cut_)
        param(cut_.get(), cut_buf_, n), c.cut = cut_buf_.data();
    engine.feed(c);
    fed_ += n;
}

} // namespace render
