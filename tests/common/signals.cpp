/*
 * Supplies the tests with sample comparisons and with seeded random input. The comparisons range
 * from equal bits to a distance counted in floats, some allowing for what a sum, an array or a
 * quantising step does to a value. Draw turns one running state into samples, parameter blocks,
 * sizes and whole frames, so the order of calls fixes what a seed gives.
 */
#include "signals.h"

#include "reference.h"

#include <cmath>

namespace signals {

bool exact(float got, float want)
{
    return ref::bits(got) == ref::bits(want) || (std::isnan(got) && std::isnan(want));
}

// A wanted -0 becomes +0, as +0 plus -0 is +0 when rounding to nearest; a got of -0 therefore
// fails.
bool summed(float got, float want)
{
    return exact(got, want == 0.0f ? 0.0f : want);
}

float tabwrite_flushed(float f)
{
    // Zeroes f when bits 30 and 29 are equal, which keeps magnitudes from 2^-63 to just under
    // 2^65: 1.0 has 0 and 1 there and stays, 2^70 has 1 and 1 and goes.
    uint32_t u = ref::bits(f);
    bool big_or_small = (u & 0x20000000u) == ((u >> 1) & 0x20000000u);
    return big_or_small ? 0.0f : f;
}

bool tabwritten(float got, float want)
{
    return exact(got, want) || ref::bits(got) == ref::bits(tabwrite_flushed(want));
}

bool pcm_step(float got, float want, int bits)
{
    // For 16 bits the step is 1/32768, and a wanted 1.0 is clamped to 32767/32768 before
    // comparing.
    const float step = std::ldexp(1.0f, 1 - bits);
    return std::fabs(got - std::fmin(std::fmax(want, -1.0f), 1.0f - step)) <= step;
}

uint64_t ulps(float a, float b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) ? 0 : UINT64_MAX;
    // Maps float bits to integers in numeric order with both zeros at 0, so -1e-45 and 1e-45 are 2
    // apart. The 64-bit type keeps the difference from overflowing.
    auto ordered = [](float f) -> int64_t {
        int32_t i = (int32_t)ref::bits(f);
        return i < 0 ? (int64_t)INT32_MIN - i : i;
    };
    int64_t d = ordered(a) - ordered(b);
    return (uint64_t)(d < 0 ? -d : d);
}

namespace {
const float tiny_cut = 0.000001f;  // the rescale threshold: the float nearest 1e-6 lies below it
std::vector<float> usable_at(Where w);
}

const Special specials[] = {
    {0.0f, Hosted}, {-0.0f, Hosted}, {INFINITY, Hosted}, {-INFINITY, Hosted}, {NAN, Hosted},
    {0.1f, Hosted}, {-0.1f, Hosted}, {0.2f, Hosted}, {0.3f, Hosted}, {0.5f, Hosted}, {-0.5f, Hosted},
    {1.0f, Hosted}, {-1.0f, Hosted},
    {tiny_cut, Hosted}, {std::nextafter(tiny_cut, 1.0f), Hosted}, {std::nextafter(tiny_cut, 0.0f), Hosted},
    {2 * tiny_cut, Hosted},
    // large and small, but no product of two of them nor 1/cut makes a
    // subnormal
    {1e30f, Hosted}, {-1e30f, Hosted}, {1e-30f, Hosted},
    // values Pd's arrays lose ([tabwrite~] on x86), and the extremes, as
    // inputs: as a cut they would make 1/cut or a result subnormal
    {0x1p64f, Inputs}, {-0x1p70f, Inputs}, {0x1p-65f, Inputs}, {-1e-30f, Inputs}, {1e-37f, Inputs},
    {1.2e-38f, Inputs}, {1e38f, Inputs}, {-1e38f, Inputs}, {3e38f, Inputs},
    // subnormals, which a host reads as zero
    {1e-38f, Kernels}, {1e-39f, Kernels}, {1e-45f, Kernels}, {-1e-45f, Kernels},
};
const size_t special_count = sizeof specials / sizeof specials[0];

namespace {
std::vector<float> usable_at(Where w)
{
    std::vector<float> v;
    for (size_t i = 0; i < special_count; i++)
        if (specials[i].where >= w)
            v.push_back(specials[i].value);
    return v;
}
} // namespace

uint64_t Draw::next()
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

float Draw::uniform(float lo, float hi)
{
    // The 53-bit fraction lies below 1 but can round to 1 as a float, so hi itself may come out.
    return lo + (hi - lo) * (float)((double)(next() >> 11) / 9007199254740992.0);
}

float Draw::special(Where w)
{
    static const std::vector<float> usable[] = {usable_at(Kernels), usable_at(Inputs), usable_at(Hosted)};
    if (w == Kernels && u() % 8 == 0)
        return nan();
    const std::vector<float> &v = usable[w];
    return v[(size_t)(next() % v.size())];
}

float Draw::nan()
{
    // Bit 0 is forced on because a zero fraction would make an infinity; sign, payload and quiet
    // bit vary.
    return ref::from_bits((u() & 0x803fffffu) | 0x7f800001u | (u() & 1u) << 22);
}

float Draw::subnormal()
{
    float f = std::ldexp((float)(u() % 1000 + 1) / 1000.0f, -126 - (int)(u() % 24));
    return u() % 2 ? f : -f;
}

float Draw::value(float lo, float hi)
{
    switch (u() % 10)
    {
    case 0: return special();
    case 1: return nan();
    case 2: return ref::from_bits(u());
    case 3: return subnormal();
    default: return uniform(lo, hi);
    }
}

std::vector<float> Draw::param(size_t n, float lo, float hi)
{
    std::vector<float> p(n);
    int kind = u() % 3;
    float first = value(lo, hi);
    for (auto &v : p)
        v = kind == 0 ? value(lo, hi) : first;
    if (kind == 2 && n > 0)
    {
        // One flipped bit (sign, lowest or quiet bit) makes a block that is almost constant, such
        // as a single -0 among +0, which a test by value would miss.
        static const uint32_t flips[] = {0x80000000u, 1u, 0x00400000u};
        p[u() % n] = ref::from_bits(ref::bits(first) ^ flips[u() % 3]);
    }
    return p;
}

size_t Draw::block_size()
{
    static const size_t sizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 130, 257, 1021};
    return sizes[u() % (sizeof sizes / sizeof sizes[0])];
}

Frame Draw::hosted()
{
    Frame f;
    f.in = next() % 6 ? uniform(-2.0f, 2.0f) : special(Hosted);
    switch (next() % 8)
    {
    case 0: f.knee = special(Hosted); break;
    // Puts the sample exactly on the knee, where the reference no longer passes it on: in -0.5
    // with knee and cut 0.5 gives -1.
    case 1: f.knee = std::fabs(f.in); break;
    default: f.knee = uniform(-0.3f, 1.0f);
    }
    switch (next() % 8)
    {
    case 0: f.cut = special(Hosted); break;
    case 1: f.cut = f.knee; break;
    default: f.cut = uniform(-0.5f, 2.0f);
    }
    return f;
}

} // namespace signals
