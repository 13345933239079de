// The kernels under the floating-point mode Debian's Pd runs its DSP in
// (flush-to-zero and denormals-are-zero on) give what they give without it,
// on every path, except where a subnormal is involved: as an input, which
// the mode reads as zero, or as a result, which it flushes.
#include "kernel_call.h"
#include "kernel_model.h"
#include "velkor_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#define VELKOR_HAVE_FTZ_CONTROL 1
#elif defined(__aarch64__) && defined(__GNUC__)
#define VELKOR_HAVE_FTZ_CONTROL 1
#endif

namespace {

#ifdef VELKOR_HAVE_FTZ_CONTROL
#if defined(__aarch64__)
// FPCR.FZ flushes subnormal inputs and results alike, scalar and NEON
const unsigned ftz_daz = 1u << 24;
unsigned get_mode() { return (unsigned)__builtin_aarch64_get_fpcr(); }
void set_mode(unsigned m) { __builtin_aarch64_set_fpcr(m); }
#else
const unsigned ftz_daz = 0x8040;  // MXCSR: FTZ (bit 15) and DAZ (bit 6)
unsigned get_mode() { return _mm_getcsr(); }
void set_mode(unsigned m) { _mm_setcsr(m); }
#endif

struct Mode
{
    unsigned saved = get_mode();
    explicit Mode(bool on) { set_mode(on ? saved | ftz_daz : saved & ~ftz_daz); }
    ~Mode() { set_mode(saved); }
};

bool subnormal(float f)
{
    return std::fpclassify(f) == FP_SUBNORMAL;
}

float pick(std::mt19937 &rng)
{
    static const float v[] = {1e-40f, -1e-40f, 1e-45f, 1.2e-38f, 0.0f, -0.0f, 0.1f, 0.3f, 1e-6f, 1.0f, -1.0f};
    switch (rng() % 4)
    {
    case 0: return v[rng() % (sizeof v / sizeof v[0])];
    case 1: return std::ldexp((float)(rng() % 1000) / 1000.0f, -(int)(rng() % 140));  // down into subnormals
    default: return std::uniform_real_distribution<float>(-2, 2)(rng);
    }
}
#endif

TEST(FloatingPointMode, FlushToZeroChangesOnlySubnormalCases)
{
#ifndef VELKOR_HAVE_FTZ_CONTROL
    GTEST_SKIP() << "no flush-to-zero control on this machine";
#else
    std::mt19937 rng(4711);
    const size_t n = 1021;  // odd, so that every path also runs its tail
    std::vector<float> in(n), knee(n), cut(n);
    for (size_t i = 0; i < n; i++)
        in[i] = pick(rng), knee[i] = pick(rng), cut[i] = pick(rng);
    const t_perfroutine kernels[] = {velkor1_perform, velkor2_perform, velkor3_perform};
    int before = velkor_path_current();
    size_t compared = 0, exempt = 0;
    for (int path = 0; path < VELKOR_PATH_COUNT; path++)
    {
        if (!velkor_path_available(path))
            continue;
        velkor_path_select(path);
        for (int k = 0; k < 3; k++)
            for (int16_t sel : {(int16_t)0, (int16_t)1})
            {
                t_velkor x0;
                std::memset(&x0, 0, sizeof x0);
                x0.knee = 0.1f, x0.cut = 0.3f, x0.rescale = 3.0f, x0.knee_is_signal = sel;
                model::Block want = model::run((model::Kernel)(k + 1), {0.1f, 0.3f, 3.0f, 0, sel}, in.data(),
                                               knee.data(), cut.data(), n);
                std::vector<float> plain(n), flushed(n);
                t_velkor a = x0, b = x0;
                {
                    Mode m(false);
                    run_kernel(kernels[k], &a, in.data(), knee.data(), cut.data(), plain.data(), (t_int)n);
                }
                {
                    Mode m(true);
                    run_kernel(kernels[k], &b, in.data(), knee.data(), cut.data(), flushed.data(), (t_int)n);
                }
                for (size_t i = 0; i < n; i++)
                {
                    ASSERT_LE(ref::ulps(plain[i], want.out[i]), 1u) << velkor_path_name(path) << " " << i;
                    if (subnormal(in[i]) || subnormal(knee[i]) || subnormal(cut[i]) || subnormal(plain[i]) ||
                        (k == 0 && subnormal(x0.rescale)))
                    {
                        exempt++;
                        continue;
                    }
                    ASSERT_EQ(ref::bits(flushed[i]), ref::bits(plain[i]))
                        << velkor_path_name(path) << " velkor" << k + 1 << "_perform, in " << in[i] << " knee "
                        << knee[i] << " cut " << cut[i];
                    compared++;
                }
                EXPECT_TRUE(model::same(a.knee, b.knee) || subnormal(a.knee));
                EXPECT_TRUE(model::same(a.cut, b.cut) || subnormal(a.cut));
            }
    }
    velkor_path_select(before);
    EXPECT_GT(compared, exempt) << "the draw must mostly be normal numbers";
    std::printf("[ compared ] %zu samples equal with and without FTZ/DAZ, %zu subnormal cases exempt\n", compared,
                exempt);
#endif
}

} // namespace
