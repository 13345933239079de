// off_t, and so fseeko and ftello, in 64 bits on 32-bit systems too
// (armhf): files here reach 4 GiB.  Before any header.
#define _FILE_OFFSET_BITS 64
#include "soundfile.h"
#include "wavchunks.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace soundfile {

namespace {

// Gives Stream's untyped file_ back its libsndfile type. Null stays null, and close() relies on
// that to recognise a stream already closed.
SNDFILE *handle(void *p)
{
    return static_cast<SNDFILE *>(p);
}

// The container from the name, as Pd's [writesf~] chooses it; 0 if unknown.
int type_of(const std::string &path)
{
    // The last dot counts, so "a.b.wav" is judged by "wav". A path whose last dot is its first
    // character has no extension here and gives 0, which create() refuses.
    size_t dot = path.rfind('.');
    std::string c = dot == std::string::npos || dot == 0 ? "" : container_of(path.substr(dot + 1));
    return c == "WAV" ? SF_FORMAT_WAV : c == "AIFF" ? SF_FORMAT_AIFF : c == "CAF" ? SF_FORMAT_CAF : 0;
}

// WAVEX is reported as plain WAV, both in info() and in create()'s message about a speaker layout.
// Names outside the switch come from libsndfile's own table.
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
    // libsndfile wants the format field zero when it opens a file for reading, hence the braces.
    SF_INFO in{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &in);
    if (!f)
    {
        err = path + ": not a sound file libsndfile reads (" + sf_strerror(nullptr) + ")";
        return false;
    }
    // libsndfile checks the byte size against the channel count, so the map needs one int per
    // channel. An empty map afterwards means that the file gave no layout.
    i.map.assign((size_t)in.channels, 0);
    if (sf_command(f, SFC_GET_CHANNEL_MAP_INFO, i.map.data(), (int)(i.map.size() * sizeof(int))) != SF_TRUE)
        i.map.clear();
    sf_close(f);
    int major = in.format & SF_FORMAT_TYPEMASK, sub = in.format & SF_FORMAT_SUBMASK;
    i.channels = (uint32_t)in.channels;
    i.rate = (uint32_t)in.samplerate;
    i.frames = (uint64_t)in.frames;
    i.kind = kind_name(major);
    i.encoding = encoding_name(sub);
    bool container = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_AIFF ||
                     major == SF_FORMAT_CAF;
    // Both the container and the encoding must fit: a 16-bit CAF passes, an 8-bit WAV does not.
    i.pd_reads = container && (sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_FLOAT);
    // Bytes per sample for the encodings pd_reads accepts. Any other encoding gets 4 too, so the
    // value is a width to count on where pd_reads is true.
    i.bytes = sub == SF_FORMAT_PCM_16 ? 2 : sub == SF_FORMAT_PCM_24 ? 3 : 4;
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
                                       int bits, const std::vector<int> &map)
{
    int type = type_of(path);
    // plain WAV has no room for a speaker layout
    if (type == SF_FORMAT_WAV && !map.empty())
        type = SF_FORMAT_WAVEX;
    // 32 bits means float here, not integer. Any other unlisted depth gives 0 and is refused
    // before sf_open, so no file is created or emptied for it.
    int sub = bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : bits == 32 ? SF_FORMAT_FLOAT : 0;
    if (!type || !sub)
    {
        err = path + ": can only write " + extensions_named() + " of 16, 24 or 32 bits";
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
    // The layout has to be set before the first samples, while the header can still change. By now
    // sf_open has created or emptied the file, so a refusal closes and removes it rather than
    // leave a header without samples.
    if (!map.empty() && (map.size() != channels ||
                         sf_command(f, SFC_SET_CHANNEL_MAP_INFO, const_cast<int *>(map.data()),
                                    (int)(map.size() * sizeof(int))) != SF_TRUE))
    {
        sf_close(f);
        std::remove(path.c_str());
        err = path + ": cannot write this speaker layout into a " + kind_name(type) + " file";
        return nullptr;
    }
    std::unique_ptr<Stream> s(new Stream);
    s->path_ = path;
    s->file_ = f;
    s->channels_ = channels;
    s->rate_ = rate;
    // Picks write()'s route: integer codes built there, or floats handed on unchanged.
    s->pcm_out_ = sub != SF_FORMAT_FLOAT;
    s->bits_ = bits;
    return s;
}

Stream::~Stream()
{
    // Null after close(), so the handle is not freed twice. An error met here is lost; a writer
    // that must know calls close() first.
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
    // A short read is a failure, not an end-of-file signal, so callers ask for no more than
    // frames() leaves. The buffer must hold frames times channels floats.
    if (sf_readf_float(handle(file_), interleaved, (sf_count_t)frames) != (sf_count_t)frames)
    {
        err = path_ + ": holds fewer frames than asked for";
        return false;
    }
    return true;
}

bool Stream::write(const float *interleaved, size_t frames, std::string &err)
{
    sf_count_t done;
    // Cleared so that a value left by an earlier call is not blamed for a short write below.
    errno = 0;
    if (pcm_out_)
    {
        // libsndfile takes ints left-justified in 32 bits: the code itself
        // goes in, with no scaling of libsndfile's own
        int32_t shift = (int32_t)1 << (32 - bits_);
        // Full scale is 32768 at 16 bits and 8388608 at 24. At 16 bits the shift is 65536, so code
        // 16384 goes out as 1073741824, its bits in the top half. The product fits an int32_t
        // while to_pcm stays between -full and full - 1.
        double full = std::ldexp(1.0, bits_ - 1);
        scratch_.resize(frames * channels_);
        for (size_t i = 0; i < scratch_.size(); i++)
            scratch_[i] = to_pcm(interleaved[i], full) * shift;
        done = sf_writef_int(handle(file_), scratch_.data(), (sf_count_t)frames);
    }
    else
        done = sf_writef_float(handle(file_), interleaved, (sf_count_t)frames);
    if (done != (sf_count_t)frames)
    {
        // Saved before the message is built, since that may change errno. The system's reason,
        // such as a full disk, goes before libsndfile's.
        int e = errno;
        err = path_ + ": " + (e ? std::strerror(e) : sf_strerror(handle(file_)));
        return false;
    }
    frames_ += frames;
    return true;
}

bool Stream::close(std::string &err)
{
    SNDFILE *f = handle(file_);
    // Cleared before the handle is freed, so a second close() returns true and the destructor does
    // nothing.
    file_ = nullptr;
    if (!f)
        return true;
    sf_write_sync(f);
    // The error and its text are taken while the handle exists; after sf_close it cannot be asked.
    // The first error is the one reported.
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

// The chain stops at the first failure, leaving its message in err. What was written by then stays
// on disk.
bool write(const std::string &path, const Sound &s, std::string &err, int bits)
{
    auto out = Stream::create(path, s.channels, s.rate, err, bits);
    return out && out->write(s.samples.data(), s.frames(), err) && out->close(err);
}

namespace {

// Where a container's samples are, as its header tells.
struct Samples
{
    uint64_t claimed = 0; // frames, as the header claims them (AIFF's COMM; the others' chunk size)
    uint64_t start = 0;   // the first sample's byte
    uint64_t end = 0;     // the file's size
    uint32_t offset = 0;  // AIFF's SSND offset, within start
    bool little = false;  // AIFF-C's samples in little-endian order (sowt, 42ni)
};

// False if the header names no length (a stream), or cannot be read.
bool samples_of(const std::string &path, uint32_t bytes_per_frame, Samples &s)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f || bytes_per_frame == 0)
    {
        if (f)
            std::fclose(f);
        return false;
    }
    // A failed seek leaves -1, which makes the reader below return 0 bytes for every request.
    off_t end = fseeko(f, 0, SEEK_END) == 0 ? ftello(f) : -1;
    auto read = [f, end](uint64_t at, unsigned char *out, size_t n) -> size_t {
        return end >= 0 && at <= (uint64_t)end && fseeko(f, (off_t)at, SEEK_SET) == 0 ? std::fread(out, 1, n, f) : 0;
    };
    wavchunks::Walk walk(read);
    const bool form = walk.kind() == wavchunks::Kind::form, caf = walk.kind() == wavchunks::Kind::caf;
    wavchunks::Chunk c{};
    bool found = false;
    unsigned char ssnd[4] = {};
    // found is tested first, so that c still describes the sample chunk after the loop; another
    // next() would overwrite it.
    while (!found && walk.next(c))
    {
        // AIFF's frames are in COMM, after the channel count; AIFF-C's
        // compression type after the rate
        unsigned char comm[22];
        // COMM holds channels (2 bytes), frames (4), bits (2) and rate (10), so the compression
        // type starts at 18. Plain AIFF ends there, and the last four bytes read are then the next
        // chunk's name, which matches neither type.
        size_t n = form && c.is("COMM") ? read(c.body, comm, sizeof comm) : 0;
        if (n >= 6)
            s.claimed = wavchunks::be(comm + 2, 4);
        if (n == sizeof comm)
            s.little = !std::memcmp(comm + 18, "sowt", 4) || !std::memcmp(comm + 18, "42ni", 4);
        found = c.is(form ? "SSND" : "data");
    }
    if (found && form && read(c.body, ssnd, 4) == 4)
        s.offset = (uint32_t)wavchunks::be(ssnd, 4);
    std::fclose(f);
    // SSND's offset and block size, CAF's edit count
    uint64_t skip = form ? 8 + (uint64_t)s.offset : caf ? 4 : 0;
    s.end = end < 0 ? 0 : (uint64_t)end;
    s.start = c.body + skip;
    // Refusing a start past the end also keeps the subtraction in frames_in_header() from wrapping
    // below zero.
    if (!found || s.start > s.end || c.open_ended)
        return false;
    // The min keeps a CAF chunk shorter than its edit count at 0 frames. With size 4004 and 4
    // bytes a frame, it claims 1000.
    if (!form)
        s.claimed = (c.size - std::min(c.size, skip)) / bytes_per_frame;
    return true;
}

} // namespace

bool frames_in_header(const std::string &path, uint32_t bytes_per_frame, uint64_t &claimed, uint64_t &held)
{
    Samples s;
    if (!samples_of(path, bytes_per_frame, s))
        return false;
    claimed = s.claimed;
    // Counted to the end of the file, so chunks after the samples are included and held may exceed
    // claimed. A partial last frame is dropped.
    held = (s.end - s.start) / bytes_per_frame;
    return true;
}

bool offset_samples(const std::string &path, uint32_t bytes_per_frame, uint64_t &start, bool &little)
{
    Samples s;
    // An offset of 0 is the ordinary case and returns false, with start and little left untouched.
    if (!samples_of(path, bytes_per_frame, s) || s.offset == 0)
        return false;
    start = s.start;
    little = s.little;
    return true;
}

bool sweep(const std::string &path, std::string &err)
{
    const uint64_t n = sweep_frames;
    const double seconds = (double)n / sweep_rate, f0 = 40, f1 = 4000, pi = 3.14159265358979323846;
    // The phase is the integral of f0 * exp(k * t), so pitch rises by equal ratios: 40 Hz at the
    // start, 400 Hz halfway, towards 4000 Hz at the end. The level rises linearly from 0
    // alongside, 0.5 at halfway.
    double k = std::log(f1 / f0), phase_scale = 2 * pi * f0 * seconds / k;
    auto s = Stream::create(path, 1, sweep_rate, err);
    std::vector<float> block;
    // A failed create() leaves s null, which skips the loop and returns false with its message.
    // The inner loop advances i, in blocks of at most 65536 samples, which are frames since the
    // file is mono.
    for (uint64_t i = 0; s && i < n;)
    {
        block.clear();
        for (; i < n && block.size() < 65536; i++)
        {
            double t = (double)i / (double)n;
            block.push_back((float)(t * std::sin(phase_scale * (std::exp(k * t) - 1))));
        }
        if (!s->write(block.data(), block.size(), err))
            return false;
    }
    return s && s->close(err);
}

} // namespace soundfile
