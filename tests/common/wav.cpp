/*
 * Passes sound files between soundfile's Sound and the bare vector of floats the tests use.
 */
#include "wav.h"

#include "soundfile.h"

#include <cstdio>
#include <utility>

namespace wav {

bool read(const std::string &path, std::vector<float> &samples, std::string &err, uint32_t *rate)
{
    soundfile::Sound s;
    if (!soundfile::read(path, s, err))
        return false;
    // Checked before either output is touched, so a refused file leaves samples and rate as they
    // were.
    if (s.channels != 1)
    {
        err = path + ": want one channel, got " + std::to_string(s.channels);
        return false;
    }
    if (rate)
        *rate = s.rate;
    samples = std::move(s.samples);
    return true;
}

bool write(const std::string &path, const std::vector<float> &samples, uint32_t rate)
{
    soundfile::Sound s;
    // The channel count is left as Sound starts out.
    s.rate = rate;
    s.samples = samples;
    std::string err;
    bool ok = soundfile::write(path, s, err);
    // The caller gets only false; the reason goes to stderr.
    if (!ok)
        std::fprintf(stderr, "%s\n", err.c_str());
    return ok;
}

} // namespace wav
