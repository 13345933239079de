// Sound files for the render, velkor-wavtool and the tests, through
// libsndfile: the only place in the project that reads or writes them in C++.
#ifndef VELKOR_SOUNDFILE_H
#define VELKOR_SOUNDFILE_H

#include <algorithm>
#include <cctype>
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
    uint32_t bytes = 0;    // per sample, for the types Pd reads
    std::vector<int> map;  // libsndfile's SF_CHANNEL_MAP_* per channel; empty if the file names none
};

bool info(const std::string &path, Info &i, std::string &err);

// The whole file as floats: float files exactly as stored, PCM scaled so
// that full scale is 1, as Pd scales it.  Errors name the file.
bool read(const std::string &path, Sound &s, std::string &err);

// The containers the tools write, each by the extensions that name it
// (lower case, without the dot), as Pd's [writesf~] goes by them: the one
// list of them.
struct Extension
{
    const char *name, *container;
};
inline constexpr Extension extensions[] = {{"wav", "WAV"}, {"aif", "AIFF"}, {"aiff", "AIFF"}, {"caf", "CAF"}};

// The container ("WAV", "AIFF", "CAF") that EXT (any case, without the
// dot) names; empty if it names none.
inline std::string container_of(const std::string &ext)
{
    for (const Extension &e : extensions)
        if (ext.size() == std::char_traits<char>::length(e.name) &&
            std::equal(ext.begin(), ext.end(), e.name,
                       [](char a, char b) { return std::tolower((unsigned char)a) == b; }))
            return e.container;
    return "";
}

// The extensions for a message: ".wav, .aif, .aiff or .caf".
inline std::string extensions_named()
{
    std::string s;
    size_t n = sizeof extensions / sizeof *extensions;
    for (size_t i = 0; i < n; i++)
        s += std::string(i == 0 ? "" : i + 1 < n ? ", " : " or ") + "." + extensions[i].name;
    return s;
}

// Writes the sound, of a type chosen by the extension (extensions above),
// as 32-bit float or as 16- or 24-bit PCM (see to_pcm).
bool write(const std::string &path, const Sound &s, std::string &err, int bits = 32);

// Files too long to hold in memory, a block of frames at a time.
class Stream
{
  public:
    static std::unique_ptr<Stream> open(const std::string &path, std::string &err);
    // MAP (if not empty) names the speaker of each channel; a WAV with one
    // is written as WAVE_FORMAT_EXTENSIBLE.
    static std::unique_ptr<Stream> create(const std::string &path, uint32_t channels, uint32_t rate,
                                          std::string &err, int bits = 32, const std::vector<int> &map = {});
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
    std::vector<int> scratch_;
};

// The PCM code of a value, one rule both ways: a code q reads as q/2^(b-1)
// (as Pd and libsndfile read it), so x writes as round(x * 2^(b-1)), halves
// away from zero; what lies beyond full scale takes the full-scale code of
// its own sign, and NaN writes as 0.  A b-bit file read and written again
// keeps every code.
// FULL is 2^(b-1).
inline int32_t to_pcm(float x, double full)
{
    // without branches: random signals would mispredict every clip
    double v = (double)x * full; // exact: a float's 24 bits, scaled
    v = v == v ? v : 0.0;
    v = v < -full ? -full : v;
    v = v > full - 1 ? full - 1 : v; // what rounds to full scale or beyond
    return (int32_t)(v + (v < 0 ? -0.5 : 0.5)); // halves away from zero, then toward it
}

// What the header of a WAV, AIFF or CAF file says its frames are, and how
// many whole frames the file holds after the start of its samples; false if
// the header names no length (a stream) or cannot be read.
bool frames_in_header(const std::string &path, uint32_t bytes_per_frame, uint64_t &claimed, uint64_t &held);

// An AIFF or AIFF-C whose SSND chunk puts an offset before its samples,
// which Pd's [readsf~] does not skip: where its first sample is, and
// whether they are little-endian (AIFF-C's sowt).  False for every other
// file.
bool offset_samples(const std::string &path, uint32_t bytes_per_frame, uint64_t &start, bool &little);

// The built-in test sweep: a sine from 40 Hz to 4 kHz over three seconds,
// mono float at 44100 Hz, whose level rises from silence to full scale, so
// that it crosses any knee between 0 and 1.
inline constexpr uint32_t sweep_rate = 44100;
inline constexpr uint64_t sweep_frames = 3 * sweep_rate;
bool sweep(const std::string &path, std::string &err);

} // namespace soundfile

#endif
