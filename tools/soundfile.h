// Sound files for velkor-wavtool and the tests, through libsndfile: the only
// place in the project that reads or writes them in C++.
#ifndef VELKOR_SOUNDFILE_H
#define VELKOR_SOUNDFILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace soundfile {

struct Sound
{
    uint32_t channels = 1;
    uint32_t rate = 44100;
    std::vector<float> samples; // interleaved
    size_t frames() const { return samples.size() / channels; }
};

// What a file holds, without reading its samples.  kind is "WAV", "AIFF"
// or "CAF"; encoding is "16-bit", "24-bit", "32-bit float" and so on.
struct Info
{
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint64_t frames = 0;
    std::string kind, encoding;
    bool pd_reads = false; // a file Pd's [readsf~] and [soundfiler] read
};

bool info(const std::string &path, Info &i, std::string &err);

// The whole file as floats: float files exactly as stored, PCM scaled so
// that full scale is 1, as Pd scales it.  Errors name the file.
bool read(const std::string &path, Sound &s, std::string &err);

// Writes the sound, of a type chosen by the extension (.wav, .aif, .aiff,
// .caf), as 32-bit float or as 16- or 24-bit PCM (rounded, clipped).
bool write(const std::string &path, const Sound &s, std::string &err, int bits = 32);

// Files too long to hold in memory, a block of frames at a time.
class Stream
{
  public:
    static std::unique_ptr<Stream> open(const std::string &path, std::string &err);
    static std::unique_ptr<Stream> create(const std::string &path, uint32_t channels, uint32_t rate,
                                          std::string &err, int bits = 32);
    ~Stream();
    uint32_t channels() const { return channels_; }
    uint32_t rate() const { return rate_; }
    uint64_t frames() const { return frames_; }
    // each false with a message naming the file in err
    bool seek(uint64_t frame, std::string &err);
    bool read(float *interleaved, size_t frames, std::string &err);
    bool write(const float *interleaved, size_t frames, std::string &err);
    bool close(std::string &err);

  private:
    Stream() = default;
    std::string path_;
    void *file_ = nullptr;
    uint32_t channels_ = 0, rate_ = 0;
    uint64_t frames_ = 0;
    bool pcm_out_ = false;
    int bits_ = 32;
    std::vector<float> scratch_;
};

// Cuts a file down to its first FRAMES frames, in place; false if it holds
// fewer or cannot be changed.
bool truncate(const std::string &path, uint64_t frames, std::string &err);

} // namespace soundfile

#endif
