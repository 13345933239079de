// Helper of scripts/demo, scripts/plot-curves, the render's tests and its
// benchmark for what a shell cannot do with sound files.
//
//   velkor-wavtool info FILE              "CHANNELS FRAMES RATE"
//   velkor-wavtool sweep OUT              the render's built-in test sweep
//   velkor-wavtool ramp OUT N LO HI       N samples from LO towards HI
//   velkor-wavtool tone OUT N FREQ AMP    N samples of a sine
//   velkor-wavtool peak FILE              the largest magnitude in FILE
//   velkor-wavtool dump FILE              one frame a line, every value exact
// Sounds written here are 32-bit float mono at 44100 Hz, of the type the
// extension names (.wav, .aif, .aiff, .caf).
#include "soundfile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using soundfile::Sound;

int fail(const std::string &msg)
{
    std::fprintf(stderr, "%s\n", msg.c_str());
    return 1;
}

bool parse_number(const char *text, double &v)
{
    char *end;
    errno = 0;
    v = std::strtod(text, &end);
    return end != text && *end == 0 && errno == 0 && std::isfinite(v);
}

bool parse_count(const char *text, uint64_t &n)
{
    char *end;
    errno = 0;
    n = std::strtoull(text, &end, 10);
    return end != text && *end == 0 && errno == 0 && text[0] != '-';
}

int info(const std::string &path)
{
    soundfile::Info i;
    std::string err;
    if (!soundfile::info(path, i, err))
        return fail(err);
    std::printf("%u %llu %u\n", i.channels, (unsigned long long)i.frames, i.rate);
    return 0;
}

// Writes N mono samples of f(i).
int generate(const std::string &out, uint64_t n, const std::function<double(uint64_t)> &f)
{
    std::string err;
    auto s = soundfile::Stream::create(out, 1, 44100, err);
    if (!s)
        return fail(err);
    std::vector<float> block;
    for (uint64_t i = 0; i < n;)
    {
        block.clear();
        for (; i < n && block.size() < 65536; i++)
            block.push_back((float)f(i));
        if (!s->write(block.data(), block.size(), err))
            return fail(err);
    }
    return s->close(err) ? 0 : fail(err);
}

// Reads FILE a block at a time, giving each block to f.
int each_block(const std::string &path, const std::function<void(const float *, size_t, uint32_t)> &f)
{
    std::string err;
    auto s = soundfile::Stream::open(path, err);
    if (!s)
        return fail(err);
    std::vector<float> block;
    for (uint64_t done = 0; done < s->frames();)
    {
        size_t n = (size_t)std::min<uint64_t>(s->frames() - done, 65536);
        block.resize(n * s->channels());
        if (!s->read(block.data(), n, err))
            return fail(err);
        f(block.data(), n, s->channels());
        done += n;
    }
    return 0;
}

int peak(const std::string &path)
{
    float p = 0;
    int rc = each_block(path, [&](const float *v, size_t n, uint32_t c) {
        for (size_t i = 0; i < n * c; i++)
            p = std::fmax(p, std::fabs(v[i]));
    });
    if (rc == 0)
        std::printf("%.6g\n", p);
    return rc;
}

int dump(const std::string &path)
{
    return each_block(path, [](const float *v, size_t n, uint32_t c) {
        for (size_t i = 0; i < n * c; i++)
            std::printf("%.17g%c", (double)v[i], (i + 1) % c ? ' ' : '\n');
    });
}

} // namespace

int main(int argc, char **argv)
{
    std::string cmd = argc > 1 ? argv[1] : "";
    double lo, hi;
    uint64_t n;
    if (cmd == "info" && argc == 3)
        return info(argv[2]);
    std::string err;
    if (cmd == "sweep" && argc == 3)
        return soundfile::sweep(argv[2], err) ? 0 : fail(err);
    if (cmd == "ramp" && argc == 6 && parse_count(argv[3], n) && parse_number(argv[4], lo) &&
        parse_number(argv[5], hi))
        return generate(argv[2], n, [&](uint64_t i) { return lo + (hi - lo) * (double)i / (double)n; });
    if (cmd == "tone" && argc == 6 && parse_count(argv[3], n) && parse_number(argv[4], lo) &&
        parse_number(argv[5], hi))
        return generate(argv[2], n, [&](uint64_t i) {
            return hi * std::sin(2 * 3.14159265358979323846 * lo * (double)i / 44100);
        });
    if (cmd == "peak" && argc == 3)
        return peak(argv[2]);
    if (cmd == "dump" && argc == 3)
        return dump(argv[2]);
    std::fprintf(stderr, "usage: velkor-wavtool info FILE | sweep OUT | ramp OUT N LO HI |\n"
                         "       tone OUT N FREQ AMP | peak FILE | dump FILE\n");
    return 2;
}
