// Companion of the in-Pd tests: writes the input files a test patch plays
// and checks what the patch recorded against the reference transfer.
//
//   pdcheck gen DIR N SEED         in.wav knee.wav cut.wav, N samples
//   pdcheck shape DIR              out_sig*.wav, out_float.wav, out_none.wav
//   pdcheck mute DIR BLOCK SPAN V0 V1 ...
//                                  out_mute.wav: V[j] holds for blocks
//                                  j*SPAN .. j*SPAN+SPAN-1
//   pdcheck pcm16 DIR N            pcm.wav: N stereo frames of 16-bit PCM, and
//                                  pcm-l.wav, pcm-r.wav: its channels as floats
//   pdcheck pattern OUT FRAMES CHANNELS RATE SEED
//                                  a float file of values from -2 to 2 and of
//                                  the values Pd's arrays cannot hold
//   pdcheck exact OUT IN KNEE CUT 0|1 [FROM COUNT]...
//                                  OUT is IN shaped with KNEE and CUT (muted
//                                  if 1), bit for bit (to the nearest step if
//                                  OUT is PCM), in the stretches given or all
//                                  through
//   pdcheck transfer OUT IN|ramp KNEE CUT [mute]
//                                  OUT is IN (or the help patch's ramp
//                                  (i-64)/64) shaped with KNEE and CUT, each
//                                  a number or a WAV file; silent if mute
#include "reference.h"
#include "signals.h"
#include "soundfile.h"
#include "wav.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A recording passes if each sample holds what the reference gives, as
// [tabwrite~] stores it.  How it stores depends on the Pd's build (the
// architecture tests around PD_BIGORSMALL in m_pd.h), so the suite names a
// host's rule in VELKOR_TABWRITE: "flushed" (x86 and 32-bit ARM Pd),
// "stored" (as is: AArch64 and WebAssembly Pd, where m_pd.h tests nothing);
// unset, either of the two.
bool tabwritten(float got, float want)
{
    static const std::string rule = std::getenv("VELKOR_TABWRITE") ? std::getenv("VELKOR_TABWRITE") : "";
    if (rule == "stored")
        return signals::exact(got, want);
    if (rule == "flushed")
        return signals::exact(got, signals::tabwrite_flushed(want));
    if (!rule.empty())
    {
        std::fprintf(stderr, "VELKOR_TABWRITE is stored or flushed, not %s\n", rule.c_str());
        std::exit(2);
    }
    return signals::tabwritten(got, want);
}

bool load(const std::string &path, std::vector<float> &v)
{
    std::string err;
    if (!wav::read(path, v, err))
    {
        std::fprintf(stderr, "%s\n", err.c_str());
        return false;
    }
    return true;
}

int gen(const std::string &dir, size_t n, uint64_t seed)
{
    signals::Draw d{seed};
    std::vector<float> in(n), knee(n), cut(n);
    for (size_t i = 0; i < n; i++)
    {
        signals::Frame f = d.hosted();
        in[i] = f.in, knee[i] = f.knee, cut[i] = f.cut;
    }
    bool ok = wav::write(dir + "/in.wav", in) && wav::write(dir + "/knee.wav", knee) &&
              wav::write(dir + "/cut.wav", cut);
    if (!ok)
        std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}

// Compares a recording with the expected samples bit for bit.
bool same(const std::string &name, const std::vector<float> &got, const std::vector<float> &want,
          size_t &compared)
{
    if (got.size() != want.size())
    {
        std::fprintf(stderr, "%s: %zu samples, expected %zu\n", name.c_str(), got.size(), want.size());
        return false;
    }
    size_t bad = 0;
    for (size_t i = 0; i < got.size(); i++)
        if (!tabwritten(got[i], want[i]) && bad++ < 5)
            std::fprintf(stderr, "%s[%zu]: got %.9g (0x%08x), expected %.9g (0x%08x)\n", name.c_str(), i,
                         got[i], ref::bits(got[i]), want[i], ref::bits(want[i]));
    compared += got.size();
    if (bad)
        std::fprintf(stderr, "%s: %zu of %zu samples differ\n", name.c_str(), bad, got.size());
    return bad == 0;
}

int shape(const std::string &dir)
{
    std::vector<float> in, knee, cut;
    if (!load(dir + "/in.wav", in) || !load(dir + "/knee.wav", knee) || !load(dir + "/cut.wav", cut))
        return 1;
    std::vector<float> sig(in.size()), fixed(in.size()), none(in.size());
    for (size_t i = 0; i < in.size(); i++)
    {
        sig[i] = ref::shape(in[i], knee[i], cut[i]);
        fixed[i] = ref::shape(in[i], 0.1f, 0.3f);
        none[i] = ref::shape(in[i], 0.0f, 0.0f);
    }
    struct
    {
        const char *file;
        const std::vector<float> &want;
    } cases[] = {{"out_sig0", sig}, {"out_sig1", sig}, {"out_sig2", sig}, {"out_float", fixed}, {"out_none", none}};
    bool ok = true;
    size_t compared = 0;
    for (auto &c : cases)
    {
        std::vector<float> got;
        ok = load(dir + "/" + c.file + ".wav", got) && same(c.file, got, c.want, compared) && ok;
    }
    std::printf("compared %zu samples from Pd against the reference: %s\n", compared, ok ? "equal" : "DIFFERENT");
    return ok ? 0 : 1;
}

int mute(const std::string &dir, size_t block, size_t span, const std::vector<float> &values)
{
    std::vector<float> got;
    if (!load(dir + "/out_mute.wav", got))
        return 1;
    const float on = ref::shape(0.5f, 0.1f, 0.3f);
    std::vector<float> want(got.size());
    for (size_t i = 0; i < got.size(); i++)
    {
        size_t j = i / block / span;
        float v = j < values.size() ? values[j] : values.back();
        bool muted = !(v > -1.0f && v < 1.0f); // truncates to nonzero, or NaN/overflow
        want[i] = muted ? 0.0f : on;
    }
    size_t compared = 0;
    bool ok = same("out_mute", got, want, compared);
    std::printf("compared %zu muted/unmuted samples: %s\n", compared, ok ? "equal" : "DIFFERENT");
    return ok ? 0 : 1;
}

int pcm16(const std::string &dir, size_t n)
{
    signals::Draw d{16};
    soundfile::Sound pcm;
    pcm.channels = 2;
    std::vector<float> left, right;
    for (size_t i = 0; i < 2 * n; i++)
    {
        float v = (float)(int16_t)(d.next() & 0xffff) / 32768.0f;
        pcm.samples.push_back(v);
        (i % 2 ? right : left).push_back(v);
    }
    std::string err;
    bool ok = soundfile::write(dir + "/pcm.wav", pcm, err, 16);
    if (!ok)
        std::fprintf(stderr, "%s\n", err.c_str());
    ok = ok && wav::write(dir + "/pcm-l.wav", left) && wav::write(dir + "/pcm-r.wav", right);
    return ok ? 0 : 1;
}

// The value of sample IDX of a pattern: a function of the index alone, so
// that any stretch of a long file can be checked without the rest of it.
// One sample in five is a special value an input may hold (the values
// Pd's arrays lose among them).
float pattern_value(uint64_t seed, uint64_t idx)
{
    signals::Draw d{seed * 0x2545f4914f6cdd1dull + idx};
    return d.next() % 5 ? d.uniform(-2.0f, 2.0f) : d.special(signals::Inputs);
}

int pattern(const std::string &out, uint64_t frames, uint32_t channels, uint32_t rate, uint64_t seed)
{
    std::string err;
    auto s = soundfile::Stream::create(out, channels, rate, err);
    std::vector<float> block;
    for (uint64_t i = 0; s && i < frames * channels;)
    {
        block.clear();
        for (; i < frames * channels && block.size() < 65536 * channels; i++)
            block.push_back(pattern_value(seed, i));
        if (!s->write(block.data(), block.size() / channels, err))
            s.reset();
    }
    if (!s || !s->close(err))
    {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    return 0;
}

// Reads COUNT frames from FRAME on, all channels, or the first only.
bool stretch(const std::string &path, uint64_t frame, uint64_t count, bool first_only, std::vector<float> &v,
             uint32_t &channels, uint64_t &frames)
{
    std::string err;
    auto s = soundfile::Stream::open(path, err);
    bool ok = s && s->seek(frame, err);
    if (ok)
    {
        channels = s->channels();
        frames = s->frames();
        std::vector<float> all(count * channels);
        ok = s->read(all.data(), count, err);
        v.clear();
        for (size_t i = 0; ok && i < all.size(); i += first_only ? channels : 1)
            v.push_back(all[i]);
    }
    if (!ok)
        std::fprintf(stderr, "%s\n", err.c_str());
    return ok;
}

// OUT against IN shaped with KNEE and CUT (numbers, or files whose first
// channel holds one value per frame), every bit of every channel, with
// nothing lost the way Pd's arrays lose it: in the stretches given, or in
// the whole file.  OUT must have IN's frames and channels.  A 16- or 24-bit
// OUT need only hold the nearest step to each value.
int exact(const std::string &out, const std::string &in, const std::string &knee_arg, const std::string &cut_arg,
          bool muted, std::vector<std::pair<uint64_t, uint64_t>> stretches)
{
    soundfile::Info a, b;
    std::string err;
    if (!soundfile::info(in, a, err) || !soundfile::info(out, b, err))
    {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    if (a.frames != b.frames || a.channels != b.channels)
    {
        std::fprintf(stderr, "%s: %llu frames of %u channels, expected %llu of %u\n", out.c_str(),
                     (unsigned long long)b.frames, b.channels, (unsigned long long)a.frames, a.channels);
        return 1;
    }
    if (stretches.empty())
        stretches.push_back({0, a.frames});
    const int pcm_bits = b.encoding == "16-bit" ? 16 : b.encoding == "24-bit" ? 24 : 0;
    size_t compared = 0, bad = 0;
    for (auto [from, count] : stretches)
    {
        std::vector<float> x, y, k, c;
        uint32_t ch;
        uint64_t n;
        if (!stretch(in, from, count, false, x, ch, n) || !stretch(out, from, count, false, y, ch, n))
            return 1;
        for (auto [arg, v] : {std::pair{&knee_arg, &k}, std::pair{&cut_arg, &c}})
        {
            char *end;
            float f = std::strtof(arg->c_str(), &end);
            if (end != arg->c_str() && *end == 0)
                v->assign(count, f);
            else if (!stretch(*arg, from, count, true, *v, ch, n))
                return 1;
        }
        for (size_t i = 0; i < x.size(); i++)
        {
            size_t frame = i / a.channels;
            float want = muted ? 0.0f : ref::shape(x[i], k[frame], c[frame]);
            bool ok = pcm_bits ? signals::pcm_step(y[i], want, pcm_bits) : signals::exact(y[i], want);
            if (!ok && bad++ < 5)
                std::fprintf(stderr, "%s: frame %llu channel %zu: got %.9g (0x%08x), expected %.9g (0x%08x)\n",
                             out.c_str(), (unsigned long long)(from + frame), i % a.channels, y[i],
                             ref::bits(y[i]), want, ref::bits(want));
        }
        compared += x.size();
    }
    std::printf("compared %zu samples exactly against the reference: %s\n", compared, bad ? "DIFFERENT" : "equal");
    if (bad)
        std::fprintf(stderr, "%s: %zu samples differ\n", out.c_str(), bad);
    return bad ? 1 : 0;
}

// A number, or else a WAV file with one value per sample.
bool param(const std::string &arg, size_t n, std::vector<float> &v)
{
    char *end;
    float f = std::strtof(arg.c_str(), &end);
    if (end != arg.c_str() && *end == 0)
    {
        v.assign(n, f);
        return true;
    }
    return load(arg, v) && v.size() >= n;
}

int transfer(const std::string &out, const std::string &in_arg, const std::string &knee_arg,
             const std::string &cut_arg, bool muted)
{
    std::vector<float> got, in, knee, cut;
    if (!load(out, got))
        return 1;
    if (in_arg == "ramp")
        for (size_t i = 0; i < got.size(); i++)
            in.push_back((float)((double)i - 64) / 64.0f);
    else if (!load(in_arg, in))
        return 1;
    if (!param(knee_arg, in.size(), knee) || !param(cut_arg, in.size(), cut))
    {
        std::fprintf(stderr, "knee or cut is neither a number nor a long enough WAV file\n");
        return 1;
    }
    std::vector<float> want(in.size());
    for (size_t i = 0; i < in.size(); i++)
        want[i] = muted ? 0.0f : ref::shape(in[i], knee[i], cut[i]);
    size_t compared = 0;
    bool ok = same(out, got, want, compared);
    std::printf("compared %zu samples against the reference: %s\n", compared, ok ? "equal" : "DIFFERENT");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "gen" && argc == 5)
        return gen(argv[2], std::strtoul(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10));
    if (cmd == "shape" && argc == 3)
        return shape(argv[2]);
    if (cmd == "mute" && argc > 5)
    {
        std::vector<float> values;
        for (int i = 5; i < argc; i++)
            values.push_back(std::strtof(argv[i], nullptr));
        return mute(argv[2], std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10), values);
    }
    if (cmd == "pcm16" && argc == 4)
        return pcm16(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (cmd == "pattern" && argc == 7)
        return pattern(argv[2], std::strtoull(argv[3], nullptr, 10), (uint32_t)std::strtoul(argv[4], nullptr, 10),
                       (uint32_t)std::strtoul(argv[5], nullptr, 10), std::strtoull(argv[6], nullptr, 10));
    if (cmd == "exact" && argc >= 7 && argc % 2 == 1)
    {
        std::vector<std::pair<uint64_t, uint64_t>> at;
        for (int i = 7; i + 1 < argc; i += 2)
            at.push_back({std::strtoull(argv[i], nullptr, 10), std::strtoull(argv[i + 1], nullptr, 10)});
        return exact(argv[2], argv[3], argv[4], argv[5], std::string(argv[6]) == "1", at);
    }
    if (cmd == "transfer" && (argc == 6 || (argc == 7 && std::string(argv[6]) == "mute")))
        return transfer(argv[2], argv[3], argv[4], argv[5], argc == 7);
    std::fprintf(stderr, "usage: pdcheck gen DIR N SEED | shape DIR | mute DIR BLOCK SPAN V... |\n"
                         "       pcm16 DIR N | pattern OUT FRAMES CHANNELS RATE SEED |\n"
                         "       exact OUT IN KNEE CUT 0|1 [FROM COUNT]... | transfer OUT IN|ramp KNEE CUT [mute]\n");
    return 2;
}
