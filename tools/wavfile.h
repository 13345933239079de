// Reading and writing RIFF/WAVE files, for velkor-wavtool and the tests.
#ifndef VELKOR_WAVFILE_H
#define VELKOR_WAVFILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wavfile {

struct Sound
{
    uint32_t channels = 1;
    uint32_t rate = 44100;
    std::vector<float> samples; // interleaved
    // how the samples were stored in the file read: WAVE format tag and bits
    uint16_t format = 3;
    uint16_t bits = 32;
    size_t frames() const { return samples.size() / channels; }
};

// Reads PCM of 8, 16, 24 or 32 bits, or float of 32 or 64 bits, plain or
// WAVE_FORMAT_EXTENSIBLE, any number of channels.  A data chunk may be empty.
// Returns false, with a message naming the file in err, for anything else.
bool read(const std::string &path, Sound &s, std::string &err);

// Writes 32-bit float.  Returns false, with the reason in err, if the file
// cannot be written or the sound does not fit the header's 32-bit sizes.
bool write(const std::string &path, const Sound &s, std::string &err);

} // namespace wavfile

#endif
