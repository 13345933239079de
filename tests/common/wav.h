// Mono 32-bit float sound files for the tests, through tools/soundfile.h.
#ifndef VELKOR_TEST_WAV_H
#define VELKOR_TEST_WAV_H

#include <cstdint>
#include <string>
#include <vector>

namespace wav {

// Reads a mono sound file exactly as stored (float files bit for bit).
// Returns false, with a reason naming the file in err, for anything else.
bool read(const std::string &path, std::vector<float> &samples, std::string &err,
          uint32_t *rate = nullptr);

// Writes a mono 32-bit float file of the type its extension names; false if
// it can't be written.
bool write(const std::string &path, const std::vector<float> &samples, uint32_t rate = 44100);

} // namespace wav

#endif
