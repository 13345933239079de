// Random blocks, specials included, through every kernel in every aliasing
// arrangement Pd can produce, against the plain reference: outputs within
// one unit in the last place, record fields as the reference leaves them.
#include "kernel_call.h"
#include "kernel_model.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The value names the buffer that takes the output. Apart from Separate, the kernel overwrites one
// of its own inputs while it still reads from it, so a sample stored too early spoils a later
// read. Failure messages print it as a number, 0 to 3 in this order.
enum Alias { Separate, OutIsIn, OutIsKnee, OutIsCut };

// Everything drawn comes from one seeded generator, so the order of the calls fixes the test data.
// Adding, dropping or moving a draw changes every block after it.
struct Draw
{
    std::mt19937_64 rng;
    float special()
    {
        // Besides zeros, infinities, NaNs and extremes, the list holds 0.000001f and its two
        // neighbours, which straddle the cut at which the factor switches from 1 to 1/cut.
        static const float v[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, -NAN, 1e38f, -1e38f, 1e-38f,
                                  1e-45f, -1e-45f, 0.1f, 0.3f, 0.000001f, std::nextafter(0.000001f, 1.0f),
                                  std::nextafter(0.000001f, 0.0f), 1.0f, -1.0f};
        return v[rng() % (sizeof v / sizeof v[0])];
    }
    float any_bits()
    {
        // Keeps the low 32 bits of the draw, so any float can come up, NaNs with odd payloads and
        // subnormals included.
        return ref::from_bits((uint32_t)rng());
    }
    float uniform(float lo, float hi)
    {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    }
    float sample(float lo, float hi)
    {
        // Out of eight draws, on average one is a special, one is raw bits and six are ordinary
        // values in the range.
        switch (rng() % 8)
        {
        case 0: return special();
        case 1: return any_bits();
        default: return uniform(lo, hi);
        }
    }
};

TEST(Differential, EveryKernelEveryAliasingAgainstTheReference)
{
    Draw d{std::mt19937_64(20261222)};
    size_t samples = 0, blocks = 0;
    const t_perfroutine kernels[] = {velkor1_perform, velkor2_perform, velkor3_perform};
    const char *names[] = {"velkor1_perform", "velkor2_perform", "velkor3_perform"};
    for (int round = 0; round < 400; round++)
    {
        // Every fifth round has 0 to 3 samples, which includes the empty block; the rest have 0 to
        // 299.
        size_t n = (size_t)(round % 5 == 0 ? d.rng() % 4 : d.rng() % 300);
        bool constant = round % 3 == 0;  // whole block on one knee and cut, as from [sig~]
        std::vector<float> in(n), knee(n), cut(n);
        float k0 = d.sample(-0.5f, 1.0f), c0 = d.sample(-0.5f, 2.0f);
        for (size_t i = 0; i < n; i++)
        {
            in[i] = d.sample(-2.0f, 2.0f);
            // One varying knee in eight equals the input's magnitude, for instance 0.7 for an
            // input of -0.7. Such a sample is not below its knee, so it must take the line and not
            // pass.
            knee[i] = constant ? k0 : (d.rng() % 8 == 0 ? std::fabs(in[i]) : d.sample(-0.5f, 1.0f));
            cut[i] = constant ? c0 : d.sample(-0.5f, 2.0f);
        }
        t_velkor x0;
        std::memset(&x0, 0, sizeof x0);
        x0.knee = d.sample(-0.5f, 1.0f);
        x0.cut = d.sample(-0.5f, 2.0f);
        // Half the records hold the factor that fits their cut and half an unrelated one, so using
        // the stored factor where it should be derived, or the reverse, shows up.
        x0.rescale = d.rng() % 2 ? (float)ref::factor(x0.cut) : d.sample(-4.0f, 4.0f);
        x0.mute = d.rng() % 10 == 0 ? (int16_t)(d.rng() % 3 + 1) : 0;
        x0.knee_is_signal = (int16_t)(d.rng() % 3);
        x0.in_scalar = d.uniform(-1, 1);
        for (int ki = 0; ki < 3; ki++)
        {
            // The same index picks the kernel, its name and, plus one, the model's kernel, so the
            // three orders must agree. The reference runs once on the untouched vectors, because
            // aliasing must not change the result.
            model::Block want = model::run((model::Kernel)(ki + 1),
                                           {x0.knee, x0.cut, x0.rescale, x0.mute, x0.knee_is_signal},
                                           in.data(), knee.data(), cut.data(), n);
            for (Alias alias : {Separate, OutIsIn, OutIsKnee, OutIsCut})
            {
                // canaries on both sides of the block catch writes past it
                std::vector<float> bin(in), bknee(knee), bcut(cut), bout(n + 2, -123.0f);
                // Each buffer grows to n + 2 elements, with sample i at index i + 1, so whichever
                // one alias picks has room for both canaries.
                bin.insert(bin.begin(), 0), bin.push_back(0);
                bknee.insert(bknee.begin(), 0), bknee.push_back(0);
                bcut.insert(bcut.begin(), 0), bcut.push_back(0);
                std::vector<float> *outbuf = alias == OutIsIn     ? &bin
                                             : alias == OutIsKnee ? &bknee
                                             : alias == OutIsCut  ? &bcut
                                                                  : &bout;
                (*outbuf)[0] = -123.0f, (*outbuf)[n + 1] = -123.0f;
                // Kernels may write to the record, so each arrangement starts from a fresh copy.
                t_velkor x = x0;
                run_kernel(kernels[ki], &x, bin.data() + 1, bknee.data() + 1, bcut.data() + 1,
                           outbuf->data() + 1, (t_int)n);
                ASSERT_EQ((*outbuf)[0], -123.0f) << names[ki] << " wrote before the block";
                ASSERT_EQ((*outbuf)[n + 1], -123.0f) << names[ki] << " wrote after the block";
                for (size_t i = 0; i < n; i++)
                    ASSERT_LE(ref::ulps((*outbuf)[i + 1], want.out[i]), 1u)
                        << names[ki] << " alias " << alias << " n " << n << " i " << i << ": in " << in[i]
                        << " knee " << knee[i] << " cut " << cut[i] << " got " << (*outbuf)[i + 1]
                        << " want " << want.out[i];
                ASSERT_TRUE(model::same(x.knee, want.after.knee)) << names[ki] << " record knee";
                ASSERT_TRUE(model::same(x.cut, want.after.cut)) << names[ki] << " record cut";
                ASSERT_TRUE(model::same(x.rescale, want.after.rescale)) << names[ki] << " record rescale";
                ASSERT_EQ(x.mute, x0.mute);
                ASSERT_EQ(x.knee_is_signal, x0.knee_is_signal);
                ASSERT_EQ(ref::bits(x.in_scalar), ref::bits(x0.in_scalar));
                // Counted once per kernel and arrangement: 400 rounds of 3 kernels and 4
                // arrangements make 4800 blocks.
                samples += n;
                blocks++;
            }
        }
    }
    std::printf("[ compared ] %zu samples in %zu blocks against the reference\n", samples, blocks);
}

} // namespace
