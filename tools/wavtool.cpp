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
#include "wavfile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using wavfile::Sound;

// The shared reader, refusing files without samples: Pd cannot shape nothing.
bool read_wav(const std::string &path, Sound &s, std::string &err)
{
    if (!wavfile::read(path, s, err))
        return false;
    if (s.samples.empty())
    {
        err = path + ": the WAV file holds no samples";
        return false;
    }
    return true;
}

int fail(const std::string &msg)
{
    std::fprintf(stderr, "%s\n", msg.c_str());
    return 1;
}

int written(const std::string &path, const Sound &s)
{
    std::string err;
    return wavfile::write(path, s, err) ? 0 : fail("cannot write " + path + ": " + err);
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
