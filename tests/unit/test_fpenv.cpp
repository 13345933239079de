// The kernels under the floating-point mode Debian's Pd runs its DSP in
// (flush-to-zero and denormals-are-zero on), and under each of the two
// alone, give what they give without them, on every path, except where a
// subnormal is involved: as an input, which denormals-are-zero reads as
// zero, or as a result, which flush-to-zero flushes.  The harness checks
// every mode on every block; here the draw leans on subnormals.
#include "kernel_check.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(FloatingPointMode, FlushToZeroChangesOnlySubnormalCases)
{
#if !(defined(__x86_64__) || defined(__SSE2__) || defined(__aarch64__) && defined(__GNUC__))
    GTEST_SKIP() << "no flush-to-zero control here";
#else
    kcheck::Draw d(4711);
    kcheck::Tally t;
    for (int round = 0; round < 600; round++)
    {
        kcheck::Case c = d.any_case(true);
        ASSERT_EQ(kcheck::check(c, &t), "") << "round " << round;
    }
    EXPECT_GT(t.mode_equal, 0u);
    EXPECT_GT(t.mode_exempt, 0u) << "the draw must reach subnormals";
    std::printf("[ compared ] %llu samples equal with and without FTZ/DAZ, %llu subnormal cases exempt\n",
                t.mode_equal, t.mode_exempt);
#endif
}

} // namespace
