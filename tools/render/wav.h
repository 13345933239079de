// The container details the render mends itself, beside libsndfile: Pd's
// WAV stream, read as it grows and finished in place, and libsndfile's
// AIFF of a few frames.
#ifndef VELKOR_RENDER_WAV_H
#define VELKOR_RENDER_WAV_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace render {

uint32_t le32(const unsigned char *p);

// Where the samples start in Pd's WAV stream, once its header is in B; 0
// while more is needed, SIZE_MAX if it is not a WAV of CHANNELS channels.
size_t wav_data_start(const std::vector<unsigned char> &b, uint32_t channels);

// The WAVE_FORMAT_EXTENSIBLE channel mask of a libsndfile channel map;
// false if a speaker has no bit or the order is not the mask's.
bool wav_mask(const std::vector<int> &map, uint32_t &mask);

// Makes Pd's WAV file at PATH a finished one in place: cut to FRAMES, its
// sizes and channel mask written into the header Pd left (HEAD, its first
// bytes, the samples from DATA_AT).  False with WHY on failure.
bool finish_wav(const std::string &path, const std::vector<unsigned char> &head, size_t data_at, uint64_t frames,
                uint32_t frame_bytes, uint32_t mask, std::string &why);

// Makes an AIFF that libsndfile closed hold exactly FRAMES frames: a
// float file of a few frames (under 24 bytes of samples) claims 24 bytes'
// worth, padded with zeros or a second SSND chunk, which this removes.  A file that is right is left
// alone.  False with WHY on failure.
bool mend_aiff(const std::string &path, uint64_t frames, uint32_t frame_bytes, std::string &why);

} // namespace render

#endif
