// What the tests feed the module and how they judge what comes back: the
// one seeded draw (splitmix64: a seed gives the same samples on every
// machine and compiler), the one table of special values, and the named
// comparisons of a result with the reference.  Used by the kernel harness
// and the unit tests, pdcheck (the tests in Pd and the render checks), the
// libpd host and the fuzz target.
#ifndef VELKOR_TEST_SIGNALS_H
#define VELKOR_TEST_SIGNALS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace signals {

// ---- comparisons

// The same bits, except that any NaN stands for any NaN: which NaN an
// operation makes of non-NaNs (inf - inf) is negative on x86 and positive
// on ARM.
bool exact(float got, float want);

// As a host's output bus gives a result: [dac~] adds into a zeroed buffer,
// so -0 arrives as +0; otherwise exact.
bool summed(float got, float want);

// What [tabwrite~] of x86 (and 32-bit ARM) Pd stores of a value: +0 for
// -0, infinities, NaN and every value whose exponent lies outside
// (-64, 64); AArch64 Pd stores every value as it is.
float tabwrite_flushed(float f);

// A recording by [tabwrite~] of the value: as it is, as x86 Pd stores it,
// or any NaN for a NaN.
bool tabwritten(float got, float want);

// A sample of a 16- or 24-bit PCM file: within one code step of the value
// clipped to full scale (a NaN is never close).
bool pcm_step(float got, float want, int bits);

// Distance in units in the last place, with -0 == +0, NaN equal only to
// NaN (any payload), and infinities only to themselves: for results known
// by hand to a decimal exactness.
uint64_t ulps(float a, float b);

// ---- special values

// Where a special value may go.  Straight to the kernels, anything.  A host
// may run its DSP with flush-to-zero and denormals-are-zero on (Debian's Pd
// does), so what it plays must neither be subnormal nor make a result that
// is:
// Inputs are safe as the input sample beside an ordinary knee and cut,
// Hosted values anywhere, as knee and cut too.
enum Where { Kernels, Inputs, Hosted };

struct Special
{
    float value;
    Where where;  // the narrowest use it is safe for
};

extern const Special specials[];
extern const size_t special_count;

// ---- the seeded draw

// One sample of each of velkor~'s inputs.
struct Frame
{
    float in, knee, cut;
};

struct Draw
{
    uint64_t state;
    explicit Draw(uint64_t seed) : state{seed} {}

    uint64_t next();
    uint32_t u() { return (uint32_t)next(); }
    float uniform(float lo, float hi);
    // One special value that may go where w says.  For the kernels also,
    // one time in eight, a NaN of either sign, quiet or signalling, with
    // any payload.
    float special(Where w = Kernels);
    float nan();
    float subnormal();  // down to the smallest
    // Mostly uniform in [lo, hi), else a special value, a NaN, any bits or
    // a subnormal (for the kernels).
    float value(float lo, float hi);
    // A parameter signal for the kernels: varying, constant, or constant
    // but for one sample whose bits differ in one place (the sign, the last
    // bit, or the top fraction bit, which is a NaN's quiet bit).
    std::vector<float> param(size_t n, float lo, float hi);
    size_t block_size();  // around the vector widths, and empty
    // A frame for a host to play: mostly uniform; now and then a special
    // value safe in a host, a knee exactly at the input's magnitude, or a
    // cut equal to the knee (a flat line).  Never a subnormal.
    Frame hosted();
};

} // namespace signals

#endif
