// A small seeded generator (splitmix64) for test signals: a seed gives the
// same samples on every machine and compiler.
#ifndef VELKOR_TEST_RNG_H
#define VELKOR_TEST_RNG_H

#include <cstddef>
#include <cstdint>

namespace testrng {

struct Rng
{
    uint64_t state;

    uint64_t next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    float uniform(float lo, float hi)
    {
        return lo + (hi - lo) * (float)((double)(next() >> 11) / 9007199254740992.0);
    }

    template <size_t N> float pick(const float (&v)[N]) { return v[next() % N]; }
};

} // namespace testrng

#endif
