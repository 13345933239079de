// Mono 32-bit float WAV files for the tests, through tools/wavfile.h.
#ifndef VELKOR_TEST_WAV_H
#define VELKOR_TEST_WAV_H

#include <cstdint>
#include <string>
#include <vector>

namespace wav {

// Reads a mono WAV of 32-bit IEEE floats (plain or WAVE_FORMAT_EXTENSIBLE),
// exactly as stored.  Returns false, with a reason in err, for anything else.
bool read(const std::string &path, std::vector<float> &samples, std::string &err,
          uint32_t *rate = nullptr);

// Writes a mono 32-bit float WAV; returns false if the file can't be written
// or is too big for a WAV header.
bool write(const std::string &path, const std::vector<float> &samples, uint32_t rate = 44100);

} // namespace wav

#endif
