// The one way the tests run a kernel block: on every code path this CPU
// runs, in every floating-point mode the CPU has (plain; flush-to-zero and
// denormals-are-zero, together and alone on x86), and with the output in a
// buffer of its own or in each input buffer, each buffer fenced by
// canaries.  A block must give, in every arrangement, the bits of the model
// (tests/common/kernel_model.h, the transfer as the reference computes it,
// in the same mode) and of the portable path (NaN equal to any NaN), the
// record the model leaves, nothing written outside the output, and, between
// the plain mode and the others, the same results except where a subnormal
// is involved.  Used by the unit tests, the
// reliability tests and the fuzz target; also its one random generator.
#ifndef VELKOR_KERNEL_CHECK_H
#define VELKOR_KERNEL_CHECK_H

#include "kernel_model.h"
#include "rng.h"
#include "velkor_private.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kcheck {

struct Case
{
    model::Kernel kernel;
    t_velkor record;  // as the kernel finds it
    std::vector<float> in, knee, cut;
};

struct Tally
{
    unsigned long long samples = 0, blocks = 0;  // compared with the model
    unsigned long long mode_equal = 0, mode_exempt = 0;  // FTZ/DAZ against plain
};

// Empty if the case passes everywhere, else the first fault, described.
// With a path (velkor_paths.h), on that path only, beside the portable one.
std::string check(const Case &c, Tally *tally = nullptr, int path = -1);

// Calls a kernel as Pd does, through an argument vector velkor_dsp() would
// have built, with one more word after it that the kernel must leave alone.
// Empty, or what went wrong.
std::string call(t_perfroutine kernel, t_velkor *x, const float *in, const float *knee,
                 const float *cut, float *out, t_int n);

t_perfroutine routine(model::Kernel k);

// Random values, blocks and records, specials of every kind included.
struct Draw
{
    testrng::Rng rng;
    explicit Draw(uint64_t seed) : rng{seed} {}
    uint32_t u() { return (uint32_t)rng.next(); }
    float uniform(float lo, float hi) { return rng.uniform(lo, hi); }
    float nan();        // either sign, quiet or signalling, any payload
    float special();    // zeros, infinities, NaNs, extremes, the rescale threshold
    float subnormal();  // down to the smallest
    float value(float lo, float hi);  // mostly uniform in [lo, hi), else any of the above or any bits
    // A parameter signal: varying, constant, or constant but for one sample
    // whose bits differ in one place (the sign, the last bit, or the top
    // fraction bit, which is a NaN's quiet bit).
    std::vector<float> param(size_t n, float lo, float hi);
    size_t block_size();
    // A whole case; tiny draws subnormals and small numbers far more often.
    Case any_case(bool tiny = false);
};

} // namespace kcheck

#endif
