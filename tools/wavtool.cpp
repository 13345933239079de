// Helper of scripts/render and scripts/plot-curves: everything about sound
// files that Pd should not be trusted with.  Pd's [soundfiler] only warns on
// a bad file and carries on with empty arrays, so the files are checked (and
// brought to 32-bit float, which Pd reads and writes exactly) before Pd runs.
//
//   velkor-wavtool prepare IN OUT                 any PCM/float WAV -> float WAV;
//                                                 prints "CHANNELS FRAMES RATE"
//   velkor-wavtool param IN OUT FRAMES            first channel, FRAMES long
//   velkor-wavtool finish IN OUT FINAL            checks Pd's OUT against IN, copies
//                                                 it to FINAL; prints a summary
//   velkor-wavtool sweep OUT                      the built-in test sweep
//   velkor-wavtool ramp OUT N LO HI               N samples from LO towards HI
//   velkor-wavtool tone OUT N FREQ AMP            N samples of a sine
//   velkor-wavtool dump IN                        one sample a line, frame by frame
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Sound
{
    uint32_t channels = 1;
    uint32_t rate = 44100;
    std::vector<float> samples; // interleaved
    size_t frames() const { return samples.size() / channels; }
};

uint32_t le(const unsigned char *p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

bool slurp(const std::string &path, std::vector<unsigned char> &b, std::string &err)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
    {
        err = path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        b.insert(b.end(), chunk, chunk + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok)
        err = path + ": read error";
    return ok;
}

float decode(const unsigned char *p, uint16_t tag, uint16_t bits)
{
    if (tag == 3 && bits == 32)
    {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    if (tag == 3)
    {
        double d;
        std::memcpy(&d, p, 8);
        return (float)d;
    }
    if (bits == 8)
        return (float)((int)p[0] - 128) / 128.0f;
    int shift = 32 - bits;
    int32_t v = (int32_t)(le(p, bits / 8) << shift);
    return (float)((double)v / 2147483648.0);
}

// Reads RIFF/WAVE: PCM of 8, 16, 24 or 32 bits, or float of 32 or 64 bits,
// plain or WAVE_FORMAT_EXTENSIBLE, any number of channels.
bool read_wav(const std::string &path, Sound &s, std::string &err)
{
    std::vector<unsigned char> b;
    if (!slurp(path, b, err))
        return false;
    if (b.size() < 12 || std::memcmp(&b[0], "RIFF", 4) || std::memcmp(&b[8], "WAVE", 4))
    {
        err = path + ": not a WAV file (no RIFF/WAVE header)";
        return false;
    }
    uint16_t tag = 0, bits = 0;
    for (size_t pos = 12; pos + 8 <= b.size();)
    {
        uint32_t size = le(&b[pos + 4], 4);
        size_t body = pos + 8, avail = b.size() - body;
        if (!std::memcmp(&b[pos], "fmt ", 4) && size >= 16 && avail >= 16)
        {
            tag = (uint16_t)le(&b[body], 2);
            s.channels = le(&b[body + 2], 2);
            s.rate = le(&b[body + 4], 4);
            bits = (uint16_t)le(&b[body + 14], 2);
            if (tag == 0xFFFE && size >= 26 && avail >= 26)
                tag = (uint16_t)le(&b[body + 24], 2);
            bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            bool flt = tag == 3 && (bits == 32 || bits == 64);
            if (!(pcm || flt) || s.channels == 0 || s.rate == 0)
            {
                err = path + ": unsupported WAV encoding (format " + std::to_string(tag) + ", " +
                      std::to_string(bits) + " bits, " + std::to_string(s.channels) +
                      " channels); use PCM or float";
                return false;
            }
        }
        else if (!std::memcmp(&b[pos], "data", 4))
        {
            if (!bits)
                break;
            size_t width = bits / 8u, frame = width * s.channels;
            size_t bytes = size < avail ? size : avail; // streamed files leave size open
            s.samples.resize(bytes / frame * s.channels);
            for (size_t i = 0; i < s.samples.size(); i++)
                s.samples[i] = decode(&b[body + i * width], tag, bits);
            if (s.samples.empty())
            {
                err = path + ": the WAV file holds no samples";
                return false;
            }
            return true;
        }
        pos = body + size + (size & 1);
    }
    err = path + ": not a usable WAV file (no fmt or data chunk)";
    return false;
}

void put(std::string &h, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        h.push_back((char)(v >> (8 * i) & 0xff));
}

bool write_wav(const std::string &path, const Sound &s)
{
    uint32_t data = (uint32_t)(s.samples.size() * 4);
    std::string h = "RIFF";
    put(h, 36 + data, 4);
    h += "WAVEfmt ";
    put(h, 16, 4);
    put(h, 3, 2); // IEEE float
    put(h, s.channels, 2);
    put(h, s.rate, 4);
    put(h, s.rate * s.channels * 4, 4);
    put(h, s.channels * 4, 2);
    put(h, 32, 2);
    h += "data";
    put(h, data, 4);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size() &&
              std::fwrite(s.samples.data(), 4, s.samples.size(), f) == s.samples.size();
    return std::fclose(f) == 0 && ok;
}

int fail(const std::string &msg)
{
    std::fprintf(stderr, "%s\n", msg.c_str());
    return 1;
}

int written(const std::string &path, const Sound &s)
{
    return write_wav(path, s) ? 0 : fail("cannot write " + path + ": " + std::strerror(errno));
}

bool parse_number(const char *text, double &v)
{
    char *end;
    errno = 0;
    v = std::strtod(text, &end);
    return end != text && *end == 0 && errno == 0 && std::isfinite(v);
}

float peak(const Sound &s)
{
    float p = 0;
    for (float f : s.samples)
        p = std::fmax(p, std::fabs(f));
    return p;
}

int prepare(const std::string &in, const std::string &out)
{
    Sound s;
    std::string err;
    if (!read_wav(in, s, err))
        return fail(err);
    if (written(out, s))
        return 1;
    std::printf("%u %zu %u\n", s.channels, s.frames(), s.rate);
    return 0;
}

int param(const std::string &in, const std::string &out, size_t frames)
{
    Sound s, mono;
    std::string err;
    if (!read_wav(in, s, err))
        return fail(err);
    if (s.frames() < frames)
        return fail(in + ": " + std::to_string(s.frames()) + " samples, but the input has " +
                    std::to_string(frames) + " (a knee or cut file must be at least as long)");
    mono.rate = s.rate;
    for (size_t i = 0; i < frames; i++)
        mono.samples.push_back(s.samples[i * s.channels]);
    return written(out, mono);
}

int finish(const std::string &in, const std::string &out, const std::string &final_path)
{
    Sound a, b;
    std::string err;
    if (!read_wav(in, a, err) || !read_wav(out, b, err))
        return fail("Pd's output is missing or unreadable: " + err);
    if (a.channels != b.channels || a.frames() != b.frames())
        return fail("Pd wrote " + std::to_string(b.frames()) + " frames of " + std::to_string(b.channels) +
                    " channels, expected " + std::to_string(a.frames()) + " of " + std::to_string(a.channels));
    b.rate = a.rate;
    if (written(final_path, b))
        return 1;
    std::printf("samples %zu channels %u rate %u peak-in %.6g peak-out %.6g\n", a.frames(), a.channels, a.rate,
                peak(a), peak(b));
    return 0;
}

// A sine sweep from 40 Hz to 4 kHz over three seconds whose level rises from
// silence to full scale, so that it crosses any knee between 0 and 1.
int sweep(const std::string &out)
{
    Sound s;
    const double seconds = 3, f0 = 40, f1 = 4000, pi = 3.14159265358979323846;
    size_t n = (size_t)(seconds * s.rate);
    double k = std::log(f1 / f0), phase_scale = 2 * pi * f0 * seconds / k;
    for (size_t i = 0; i < n; i++)
    {
        double t = (double)i / (double)n;
        s.samples.push_back((float)(t * std::sin(phase_scale * (std::exp(k * t) - 1))));
    }
    return written(out, s);
}

int ramp(const std::string &out, size_t n, double lo, double hi)
{
    Sound s;
    for (size_t i = 0; i < n; i++)
        s.samples.push_back((float)(lo + (hi - lo) * (double)i / (double)n));
    return written(out, s);
}

int tone(const std::string &out, size_t n, double freq, double amp)
{
    Sound s;
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < n; i++)
        s.samples.push_back((float)(amp * std::sin(2 * pi * freq * (double)i / s.rate)));
    return written(out, s);
}

int dump(const std::string &in)
{
    Sound s;
    std::string err;
    if (!read_wav(in, s, err))
        return fail(err);
    for (size_t i = 0; i < s.samples.size(); i++)
        std::printf("%.9g%c", s.samples[i], (i + 1) % s.channels ? ' ' : '\n');
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string cmd = argc > 1 ? argv[1] : "";
    double lo, hi;
    if (cmd == "prepare" && argc == 4)
        return prepare(argv[2], argv[3]);
    if (cmd == "param" && argc == 5)
        return param(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10));
    if (cmd == "finish" && argc == 5)
        return finish(argv[2], argv[3], argv[4]);
    if (cmd == "sweep" && argc == 3)
        return sweep(argv[2]);
    if (cmd == "ramp" && argc == 6 && parse_number(argv[4], lo) && parse_number(argv[5], hi))
        return ramp(argv[2], std::strtoul(argv[3], nullptr, 10), lo, hi);
    if (cmd == "tone" && argc == 6 && parse_number(argv[4], lo) && parse_number(argv[5], hi))
        return tone(argv[2], std::strtoul(argv[3], nullptr, 10), lo, hi);
    if (cmd == "dump" && argc == 3)
        return dump(argv[2]);
    std::fprintf(stderr, "usage: velkor-wavtool prepare IN OUT | param IN OUT FRAMES |\n"
                         "       finish IN OUT FINAL | sweep OUT | ramp OUT N LO HI | tone OUT N FREQ AMP | dump IN\n");
    return 2;
}
