// The one way the tests run a kernel block: on every code path this CPU
// runs, in every floating-point mode the CPU has (plain; flush-to-zero and
// denormals-are-zero, together and alone on x86), and with the output in a
// buffer of its own or in each input buffer, each buffer fenced by
// canaries.  A block must give, in every arrangement, the bits of the model
// (tests/common/kernel_model.h, the transfer as the reference computes it,
// in the same mode) and of the portable path (NaN equal to any NaN), the
// record the model leaves, nothing written outside the output, and, between
// the plain mode and the others, what flushes() below says.  Used by the
// unit tests and the fuzz target; its cases are drawn from the tests' one
// seeded draw (signals.h).
#ifndef VELKOR_KERNEL_CHECK_H
#define VELKOR_KERNEL_CHECK_H

#include "kernel_model.h"
#include "signals.h"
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
    // floats by which the input lies past a 64-byte boundary (mod 16);
    // knee, cut and the output one, two and three further
    unsigned misalign = 0;
};

struct Tally
{
    unsigned long long samples = 0, blocks = 0;  // compared with the model
    // FTZ/DAZ against plain: equal, flushed as the rule says, exempt
    unsigned long long mode_equal = 0, mode_flushed = 0, mode_exempt = 0;
};

// The flush-to-zero rule, for one sample whose input, knee, cut and (from
// the record) rescale are not subnormal; a sample with a subnormal among
// them is exempt, since denormals-are-zero (and AArch64's FPCR.FZ) read it
// as zero.  Otherwise the one rounding that can meet the subnormal range is
// the last: the transfer's double, WIDE, narrowed to float.  No double
// operation before it gets near double's subnormal range (below 2^-1022):
// its operands are widened floats and 1/cut, |in - knee| and |cut - knee|
// are 0 or at least 2^-149, so a nonzero result is at least about 2^-480
// (which is why AArch64's FZ, flushing double arithmetic too, changes
// nothing there).  The narrowing gives a zero of WIDE's sign where
// flush-to-zero is on and WIDE is tiny, and exactly the plain bits
// otherwise; true where WIDE is tiny (rounding to nearest, as the tests run):
// - x86 (MXCSR.FTZ): after rounding, i.e. rounded to float's 24 bits as if
//   the exponent had no floor it lies below 2^-126: 0 < |WIDE| < 2^-126 -
//   2^-151.
// - AArch64 (FPCR.FZ): before rounding: 0 < |WIDE| < 2^-126.
// So a WIDE from 2^-126 - 2^-150 up to 2^-126 rounds up to the smallest
// normal float in the plain mode and still flushes (below 2^-126 - 2^-151
// on x86, all of it on AArch64).  Denormals-are-zero alone (x86) flushes
// no result.
bool flushes(double wide);

// Empty if the case passes everywhere, else the first fault, described.
// With a path (velkor_paths.h), on that path only, beside the portable one.
std::string check(const Case &c, Tally *tally = nullptr, int path = -1);

// Calls a kernel as Pd does, through an argument vector velkor_dsp() would
// have built, with one more word after it that the kernel must leave alone.
// Empty, or what went wrong.
std::string call(t_perfroutine kernel, t_velkor *x, const float *in, const float *knee,
                 const float *cut, float *out, t_int n);

t_perfroutine routine(model::Kernel k);

// Random blocks and records, specials of every kind included.
struct Draw : signals::Draw
{
    using signals::Draw::Draw;
    // A whole case; tiny draws subnormals and small numbers far more often.
    Case any_case(bool tiny = false);
};

} // namespace kcheck

#endif
