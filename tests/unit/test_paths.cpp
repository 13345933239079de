// Every code path this CPU can run against the plain per-sample loop, bit
// for bit: outputs and record, NaN payloads and signs included, for every
// kernel, every aliasing arrangement, constant and varying parameters, and
// with the host's flush-to-zero mode on and off.
#include "kernel_call.h"
#include "reference.h"
#include "velkor_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

// The kernels' loop as it was before any path existed: the transfer and the
// factor recomputed for each sample, straight from their one definition,
// with the two points the language leaves open made explicit as the module
// fixes them.  A NaN result carries the first NaN met in the expression's
// left-to-right order (x86 keeps the first operand's NaN, and the compiler
// is free to swap the operands of + and *, so the plain loop alone does not
// say which); and a sample below the knee is stored as it came, even where
// the host's flush-to-zero would flush its round trip through double.
double left_mul(double x, double y)
{
    return std::isnan(x) ? x : x * y;
}

double left_add(double x, double y)
{
    return std::isnan(x) ? x : x + y;
}

float scalar(float s, float k, float c, double r)
{
    double y = velkor_transfer(s, k, c, r);
    if (std::isnan(y))
    {
        double a = std::fabs((double)s), m = left_mul(left_add(left_mul(a - k, c - (double)k), k), r);
        y = s > 0 ? m : -m;
    }
    return k > std::fabs((double)s) ? s : (float)y;
}

struct Block
{
    std::vector<float> in, knee, cut;
    t_velkor rec;
};

// Expected output and record of kernel ki on b, per sample.
Block expected(int ki, const Block &b)
{
    Block e = b;
    size_t n = b.in.size();
    const t_velkor &x = b.rec;
    if (x.mute)
    {
        std::fill(e.in.begin(), e.in.end(), 0.0f);
        return e;
    }
    for (size_t i = 0; i < n; i++)
    {
        if (ki == 1)
            e.in[i] = scalar(b.in[i], x.knee, x.cut, x.rescale);
        else if (ki == 2)
            e.in[i] = scalar(b.in[i], b.knee[i], b.cut[i], velkor_rescale(b.cut[i]));
        else if (x.knee_is_signal)
            e.in[i] = scalar(b.in[i], b.knee[i], x.cut, velkor_rescale(x.cut));
        else
            e.in[i] = scalar(b.in[i], x.knee, b.cut[i], velkor_rescale(b.cut[i]));
    }
    if (n == 0 || ki == 1)
        return e;
    if (ki == 2 || !x.knee_is_signal)
        e.rec.cut = b.cut[n - 1];
    if (ki == 2 || x.knee_is_signal)
        e.rec.knee = b.knee[n - 1];
    e.rec.rescale = (float)velkor_rescale(e.rec.cut);
    return e;
}

struct Gen
{
    std::mt19937 rng{20261222};
    uint32_t u() { return (uint32_t)rng(); }
    // NaNs of every kind: both signs, quiet and signalling, any payload
    float nan() { return ref::from_bits((u() & 0x803fffffu) | 0x7f800001u | (u() & 1u) << 22); }
    float value()
    {
        static const float v[] = {0.0f, -0.0f, INFINITY, -INFINITY, 1e-45f, -1e-45f, 1e-39f,
                                  0.1f, 0.3f, -0.1f, 0.000001f, 2e-6f, 1.0f, -1.0f, 1e38f, 3e38f};
        switch (u() % 6)
        {
        case 0: return nan();
        case 1: return v[u() % (sizeof v / sizeof v[0])];
        case 2: return ref::from_bits(u());
        default: return std::uniform_real_distribution<float>(-1.5f, 1.5f)(rng);
        }
    }
    // A parameter signal: varying, constant, or constant but for one
    // sample that differs in its bits only slightly (sign of zero, payload).
    std::vector<float> param(size_t n)
    {
        std::vector<float> p(n);
        int kind = u() % 3;
        float first = value();
        for (auto &v : p)
            v = kind == 0 ? value() : first;
        if (kind == 2 && n > 0)
            p[u() % n] = ref::from_bits(ref::bits(first) ^ (u() % 2 ? 0x80000000u : 1u));
        return p;
    }
    Block block()
    {
        static const size_t sizes[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 64, 65, 130};
        size_t n = sizes[u() % (sizeof sizes / sizeof sizes[0])];
        Block b;
        b.in.resize(n);
        for (auto &v : b.in)
            v = value();
        b.knee = param(n);
        b.cut = param(n);
        std::memset(&b.rec, 0, sizeof b.rec);
        b.rec.knee = value();
        b.rec.cut = value();
        b.rec.rescale = u() % 2 ? (float)velkor_rescale(b.rec.cut) : value();
        b.rec.mute = u() % 16 == 0;
        b.rec.knee_is_signal = (int16_t)(u() % 2);
        return b;
    }
};

std::string bits_of(float f)
{
    char s[16];
    std::snprintf(s, sizeof s, "%08x", ref::bits(f));
    return s;
}

class Paths : public ::testing::TestWithParam<int>
{
  protected:
    void SetUp() override
    {
        if (!velkor_path_available(GetParam()))
            GTEST_SKIP() << velkor_path_name(GetParam()) << " is not available on this CPU";
        before = velkor_path_select(GetParam());
    }
    void TearDown() override
    {
        if (before >= 0)
            velkor_path_select(before);
    }
    int before = -1;
};

const t_perfroutine kernels[] = {nullptr, velkor1_perform, velkor2_perform, velkor3_perform};

// Runs kernel ki on a copy of b with the output in the buffer that alias
// names (0 separate, 1 in, 2 knee, 3 cut); returns the output and record.
Block run(int ki, const Block &b, int alias)
{
    Block got = b;
    size_t n = b.in.size();
    std::vector<float> sep(n, -123.0f);
    float *out = alias == 1 ? got.in.data() : alias == 2 ? got.knee.data() : alias == 3 ? got.cut.data() : sep.data();
    run_kernel(kernels[ki], &got.rec, got.in.data(), got.knee.data(), got.cut.data(), out, (t_int)n);
    got.in.assign(out, out + n);
    return got;
}

// The flush-to-zero bits of the CPU's floating-point control register.
#if defined(__x86_64__) || defined(__i386__)
const unsigned ftz_bits = 0x8040;  // MXCSR: flush to zero, denormals are zero
unsigned fp_mode() { return _mm_getcsr(); }
void set_fp_mode(unsigned m) { _mm_setcsr(m); }
#elif defined(__aarch64__) && defined(__GNUC__)
const unsigned ftz_bits = 1u << 24;  // FPCR.FZ: both, for scalar and NEON alike
unsigned fp_mode() { return __builtin_aarch64_get_fpcr(); }
void set_fp_mode(unsigned m) { __builtin_aarch64_set_fpcr(m); }
#else
const unsigned ftz_bits = 0;
unsigned fp_mode() { return 0; }
void set_fp_mode(unsigned) {}
#endif

// Outputs and record must equal the per-sample loop's bit for bit, NaN
// payloads and signs included, and equal the portable path of the same
// build.
void agree_with_scalar(int path, unsigned fp_flags)
{
    unsigned saved = fp_mode();
    set_fp_mode(saved | fp_flags);
    Gen g;
    for (int round = 0; round < 3000; round++)
    {
        Block b = g.block();
        size_t n = b.in.size();
        for (int ki = 1; ki <= 3; ki++)
        {
            Block want = expected(ki, b);
            velkor_path_select(VELKOR_PATH_PORTABLE);
            Block portable = run(ki, b, 0);
            velkor_path_select(path);
            for (int alias = 0; alias < 4; alias++)
            {
                Block got = run(ki, b, alias);
                for (size_t i = 0; i < n; i++)
                {
                    float o = got.in[i], w = want.in[i];
                    ASSERT_EQ(ref::bits(o), ref::bits(w))
                        << "velkor" << ki << "_perform, alias " << alias << ", n " << n << ", i " << i
                        << ": in " << bits_of(b.in[i]) << " knee " << bits_of(b.knee[i]) << " cut "
                        << bits_of(b.cut[i]) << " record " << bits_of(b.rec.knee) << " "
                        << bits_of(b.rec.cut) << " " << bits_of(b.rec.rescale) << ": got "
                        << bits_of(o) << ", the per-sample loop " << bits_of(w);
                    ASSERT_EQ(ref::bits(o), ref::bits(portable.in[i]))
                        << "velkor" << ki << "_perform, alias " << alias << ", n " << n << ", i " << i
                        << ": got " << bits_of(o) << ", the portable path " << bits_of(portable.in[i]);
                }
                ASSERT_EQ(std::memcmp(&got.rec, &want.rec, sizeof got.rec), 0)
                    << "velkor" << ki << "_perform record, n " << n;
            }
        }
    }
    set_fp_mode(saved);
}

TEST_P(Paths, BitForBitWithThePerSampleLoop)
{
    agree_with_scalar(GetParam(), 0);
}

// Pd runs its DSP with denormals flushed: subnormal inputs read as zero and
// subnormal results are stored as zero, on every path alike.
TEST_P(Paths, BitForBitWithFlushToZero)
{
    if (!ftz_bits)
        GTEST_SKIP() << "no flush-to-zero control here";
    agree_with_scalar(GetParam(), ftz_bits);
}

INSTANTIATE_TEST_SUITE_P(Each, Paths,
                         ::testing::Values(VELKOR_PATH_PORTABLE, VELKOR_PATH_SSE2, VELKOR_PATH_AVX2,
                                           VELKOR_PATH_NEON),
                         [](const ::testing::TestParamInfo<int> &p) {
                             return std::string(velkor_path_name(p.param));
                         });

TEST(PathSelection, ChosenAtLoadAndSwitchable)
{
    int now = velkor_path_current();
    ASSERT_TRUE(velkor_path_available(now));
    EXPECT_TRUE(velkor_path_available(VELKOR_PATH_PORTABLE));
    // the best path the CPU runs is the one taken at load
    for (int p = now + 1; p < VELKOR_PATH_COUNT; p++)
        EXPECT_FALSE(velkor_path_available(p)) << velkor_path_name(p) << " runs but was not chosen";
#if defined(__x86_64__) && defined(__GNUC__)
    EXPECT_TRUE(velkor_path_available(VELKOR_PATH_SSE2)) << "SSE2 is the x86-64 baseline";
    EXPECT_EQ(velkor_path_available(VELKOR_PATH_AVX2), __builtin_cpu_supports("avx2") != 0);
#endif
#if defined(__aarch64__) && defined(__GNUC__)
    EXPECT_EQ(now, VELKOR_PATH_NEON) << "every AArch64 CPU has NEON";
#else
    EXPECT_FALSE(velkor_path_available(VELKOR_PATH_NEON));
#endif
    EXPECT_EQ(velkor_path_select(VELKOR_PATH_PORTABLE), now);
    EXPECT_EQ(velkor_path_current(), VELKOR_PATH_PORTABLE);
    EXPECT_EQ(velkor_path_select(now), VELKOR_PATH_PORTABLE);
    EXPECT_EQ(velkor_path_current(), now);

    for (int bad : {-1, (int)VELKOR_PATH_COUNT, 99})
    {
        EXPECT_FALSE(velkor_path_available(bad));
        EXPECT_EQ(velkor_path_select(bad), -1);
        EXPECT_EQ(velkor_path_current(), now) << "a refused select changes nothing";
        EXPECT_STREQ(velkor_path_name(bad), "unknown");
    }
    EXPECT_STREQ(velkor_path_name(VELKOR_PATH_PORTABLE), "portable");
    EXPECT_STREQ(velkor_path_name(VELKOR_PATH_SSE2), "sse2");
    EXPECT_STREQ(velkor_path_name(VELKOR_PATH_AVX2), "avx2");
    EXPECT_STREQ(velkor_path_name(VELKOR_PATH_NEON), "neon");
}

} // namespace
