#include "soundfile.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace soundfile {

namespace {

SNDFILE *handle(void *p)
{
    return static_cast<SNDFILE *>(p);
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

// The container from the name, as Pd's [writesf~] chooses it; 0 if unknown.
int type_of(const std::string &path)
{
    std::string name = lower(path);
    auto ends = [&](const char *ext) {
        size_t n = std::strlen(ext);
        return name.size() > n && name.compare(name.size() - n, n, ext) == 0;
    };
    if (ends(".wav"))
        return SF_FORMAT_WAV;
    if (ends(".aif") || ends(".aiff"))
        return SF_FORMAT_AIFF;
    if (ends(".caf"))
        return SF_FORMAT_CAF;
    return 0;
}

std::string kind_name(int major)
{
    switch (major)
    {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX: return "WAV";
    case SF_FORMAT_AIFF: return "AIFF";
    case SF_FORMAT_CAF: return "CAF";
    default: break;
    }
    SF_FORMAT_INFO f{};
    f.format = major;
    return sf_command(nullptr, SFC_GET_FORMAT_INFO, &f, sizeof f) == 0 && f.name ? f.name : "unknown";
}

std::string encoding_name(int sub)
{
    switch (sub)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return "8-bit";
    case SF_FORMAT_PCM_16: return "16-bit";
    case SF_FORMAT_PCM_24: return "24-bit";
    case SF_FORMAT_PCM_32: return "32-bit integer";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    default: return "compressed";
    }
}

} // namespace

bool info(const std::string &path, Info &i, std::string &err)
{
    SF_INFO in{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &in);
    if (!f)
    {
        err = path + ": not a sound file libsndfile reads (" + sf_strerror(nullptr) + ")";
        return false;
    }
    sf_close(f);
    int major = in.format & SF_FORMAT_TYPEMASK, sub = in.format & SF_FORMAT_SUBMASK;
    i.channels = (uint32_t)in.channels;
    i.rate = (uint32_t)in.samplerate;
    i.frames = (uint64_t)in.frames;
    i.kind = kind_name(major);
    i.encoding = encoding_name(sub);
    bool container = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_AIFF ||
                     major == SF_FORMAT_CAF;
    i.pd_reads = container && (sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_FLOAT);
    return true;
}

std::unique_ptr<Stream> Stream::open(const std::string &path, std::string &err)
{
    SF_INFO in{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &in);
    if (!f)
    {
        err = path + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    std::unique_ptr<Stream> s(new Stream);
    s->path_ = path;
    s->file_ = f;
    s->channels_ = (uint32_t)in.channels;
    s->rate_ = (uint32_t)in.samplerate;
    s->frames_ = (uint64_t)in.frames;
    return s;
}

std::unique_ptr<Stream> Stream::create(const std::string &path, uint32_t channels, uint32_t rate, std::string &err,
                                       int bits)
{
    int type = type_of(path);
    int sub = bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : bits == 32 ? SF_FORMAT_FLOAT : 0;
    if (!type || !sub)
    {
        err = path + ": can only write .wav, .aif, .aiff or .caf of 16, 24 or 32 bits";
        return nullptr;
    }
    SF_INFO out{};
    out.channels = (int)channels;
    out.samplerate = (int)rate;
    out.format = type | sub;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &out);
    if (!f)
    {
        err = path + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    // The samples go out as given: no PEAK chunk to keep up to date, and
    // PCM from floats already scaled to the integer range (see write()).
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    std::unique_ptr<Stream> s(new Stream);
    s->path_ = path;
    s->file_ = f;
    s->channels_ = channels;
    s->rate_ = rate;
    s->pcm_out_ = sub != SF_FORMAT_FLOAT;
    s->bits_ = bits;
    return s;
}

Stream::~Stream()
{
    if (file_)
        sf_close(handle(file_));
}

bool Stream::seek(uint64_t frame, std::string &err)
{
    if (sf_seek(handle(file_), (sf_count_t)frame, SEEK_SET) < 0)
    {
        err = path_ + ": cannot seek to frame " + std::to_string(frame);
        return false;
    }
    return true;
}

bool Stream::read(float *interleaved, size_t frames, std::string &err)
{
    if (sf_readf_float(handle(file_), interleaved, (sf_count_t)frames) != (sf_count_t)frames)
    {
        err = path_ + ": holds fewer frames than asked for";
        return false;
    }
    return true;
}

bool Stream::write(const float *interleaved, size_t frames, std::string &err)
{
    const float *p = interleaved;
    if (pcm_out_)
    {
        // full scale is 2^(bits-1), as in Pd; what lies beyond is clipped
        double scale = std::ldexp(1.0, bits_ - 1), top = scale - 1;
        scratch_.resize(frames * channels_);
        for (size_t i = 0; i < scratch_.size(); i++)
        {
            double v = std::nearbyint((double)interleaved[i] * scale);
            scratch_[i] = (float)(std::isnan(v) ? 0 : std::clamp(v, -scale, top));
        }
        p = scratch_.data();
    }
    if (sf_writef_float(handle(file_), p, (sf_count_t)frames) != (sf_count_t)frames)
    {
        err = path_ + ": " + sf_strerror(handle(file_));
        return false;
    }
    frames_ += frames;
    return true;
}

bool Stream::close(std::string &err)
{
    SNDFILE *f = handle(file_);
    file_ = nullptr;
    if (!f)
        return true;
    sf_write_sync(f);
    int e = sf_error(f);
    std::string why = e ? sf_strerror(f) : "";
    if (sf_close(f) != 0 && !e)
    {
        e = 1;
        why = "cannot close";
    }
    if (e)
        err = path_ + ": " + why;
    return !e;
}

bool read(const std::string &path, Sound &s, std::string &err)
{
    auto in = Stream::open(path, err);
    if (!in)
        return false;
    s.channels = in->channels();
    s.rate = in->rate();
    s.samples.resize((size_t)in->frames() * s.channels);
    return in->read(s.samples.data(), (size_t)in->frames(), err) && in->close(err);
}

bool write(const std::string &path, const Sound &s, std::string &err, int bits)
{
    auto out = Stream::create(path, s.channels, s.rate, err, bits);
    return out && out->write(s.samples.data(), s.frames(), err) && out->close(err);
}

namespace {

// Reads frame N-1 of a file, to see that cutting it kept the samples.
bool frame_at(const std::string &path, uint64_t n, std::vector<float> &v, std::string &err)
{
    auto s = Stream::open(path, err);
    if (!s)
        return false;
    v.resize(s->channels());
    return s->seek(n - 1, err) && s->read(v.data(), 1, err);
}

// The first FRAMES frames into a new file beside PATH, which then takes its
// place: for the types whose header libsndfile rewrites at another size.
bool copy_cut(const std::string &path, const SF_INFO &i, uint64_t frames, std::string &err)
{
    auto in = Stream::open(path, err);
    int sub = i.format & SF_FORMAT_SUBMASK;
    int bits = sub == SF_FORMAT_PCM_16 ? 16 : sub == SF_FORMAT_PCM_24 ? 24 : 32;
    std::string tmp = path + ".cut" + path.substr(path.find_last_of('.'));
    auto out = in ? Stream::create(tmp, in->channels(), (uint32_t)i.samplerate, err, bits) : nullptr;
    bool ok = out != nullptr;
    std::vector<float> block;
    for (uint64_t done = 0; ok && done < frames;)
    {
        size_t n = (size_t)std::min<uint64_t>(frames - done, 65536);
        block.resize(n * in->channels());
        ok = in->read(block.data(), n, err) && out->write(block.data(), n, err);
        done += n;
    }
    ok = ok && out->close(err);
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0)
    {
        err = path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok)
        std::remove(tmp.c_str());
    return ok;
}

} // namespace

bool truncate(const std::string &path, uint64_t frames, std::string &err)
{
    Info before;
    if (!info(path, before, err))
        return false;
    if (before.frames < frames)
    {
        err = path + ": holds " + std::to_string(before.frames) + " frames, expected " + std::to_string(frames);
        return false;
    }
    if (before.frames == frames)
        return true;
    std::vector<float> last, after;
    if (!frame_at(path, frames, last, err))
        return false;
    SF_INFO i{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &i);
    if (!f)
    {
        err = path + ": " + sf_strerror(nullptr);
        return false;
    }
    sf_close(f);
    // libsndfile writes its own CAF header, data at 4096, over what was there
    if ((i.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_CAF)
        return copy_cut(path, i, frames, err);
    f = sf_open(path.c_str(), SFM_RDWR, &i);
    if (!f)
    {
        err = path + ": " + sf_strerror(nullptr);
        return false;
    }
    sf_count_t n = (sf_count_t)frames;
    bool ok = sf_command(f, SFC_FILE_TRUNCATE, &n, sizeof n) == 0;
    ok = sf_close(f) == 0 && ok;
    Info now;
    ok = ok && info(path, now, err) && now.frames == frames && frame_at(path, frames, after, err);
    if (ok && std::memcmp(after.data(), last.data(), last.size() * sizeof(float)) != 0)
        ok = false;
    if (!ok)
        err = path + ": could not be cut to " + std::to_string(frames) + " frames with its samples kept";
    return ok;
}

} // namespace soundfile
