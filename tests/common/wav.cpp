#include "wav.h"

#include "wavfile.h"

#include <utility>

namespace wav {

bool read(const std::string &path, std::vector<float> &samples, std::string &err, uint32_t *rate)
{
    wavfile::Sound s;
    if (!wavfile::read(path, s, err))
        return false;
    if (s.format != 3 || s.bits != 32 || s.channels != 1)
    {
        err = path + ": want mono 32-bit float, got format " + std::to_string(s.format) + ", " +
              std::to_string(s.bits) + " bits, " + std::to_string(s.channels) + " channels";
        return false;
    }
    if (rate)
        *rate = s.rate;
    samples = std::move(s.samples);
    return true;
}

bool write(const std::string &path, const std::vector<float> &samples, uint32_t rate)
{
    wavfile::Sound s;
    s.rate = rate;
    s.samples = samples;
    std::string err;
    return wavfile::write(path, s, err);
}

} // namespace wav
