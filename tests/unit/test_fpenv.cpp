// The kernels under the floating-point mode Debian's Pd runs its DSP in
// (flush-to-zero and denormals-are-zero on), and under each of the two
// alone, give what they give without them, on every path, except where a
// subnormal is involved, as an input, which denormals-are-zero reads as
// zero, or a result is tiny before its narrowing to float, which
// flush-to-zero flushes (kcheck::flushes() has the rule).  The harness checks
// every mode on every block; here the draw leans on subnormals.
#include "kernel_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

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
    EXPECT_GT(t.mode_flushed, 0u) << "the draw must reach tiny results";
    std::printf("[ compared ] %llu samples equal with and without FTZ/DAZ, %llu tiny results flushed, "
                "%llu subnormal cases exempt\n",
                t.mode_equal, t.mode_flushed, t.mode_exempt);
#endif
}

// Results at the bottom of the normal range, where flush-to-zero decides on
// the double before its narrowing, not on the float it rounds to.  Each row
// runs as a block through the harness, which holds every mode to the rule;
// the row also pins down where the rule draws the line on this CPU.
TEST(FloatingPointMode, TinyBeforeNarrowingFlushesEvenWhereItRoundsToANormal)
{
    struct Row
    {
        const char *what;
        model::Kernel kernel;
        float in, knee, cut, rescale;  // rescale: the record's, for velkor1_perform
        uint32_t plain;
        bool flushes_x86, flushes_aarch64;
    };
    const float k_found = ref::from_bits(0x00ffffffu);
    const Row rows[] = {
        // found by fuzzing: k + (0.5 - k)(0 - k) is k/2 = 2^-126 - 2^-150 in
        // double (0.5 - k rounds to 0.5), a tie that rounds to even, up to 2^-126
        {"2^-126 - 2^-150 (kept in fuzz/regressions/)", model::TwoSignals, 0.5f, k_found, 0.0f, 0, 0x00800000u,
         true, true},
        // 18631 * 1801 = 2^25 - 1: the double is the midpoint 2^-126 - 2^-151
        {"2^-126 - 2^-151", model::TwoSignals, 0x1p-36f * 18631, 0.0f, 0x1p-115f * 1801, 0, 0x00800000u,
         false, true},
        {"-(2^-126 - 2^-151)", model::TwoSignals, -0x1p-36f * 18631, 0.0f, 0x1p-115f * 1801, 0, 0x80800000u,
         false, true},
        {"2^-126", model::TwoSignals, 0x1p-60f, 0.0f, 0x1p-66f, 0, 0x00800000u, false, false},
        {"2^-128 through the record's rescale", model::Stored, 0.5f, 0.0f, 0x1p-63f, 0x1p-64f, 0x00200000u,
         true, true},
    };
    for (const Row &r : rows)
    {
        kcheck::Case c;
        c.kernel = r.kernel;
        std::memset(&c.record, 0, sizeof c.record);
        c.record.knee = r.knee, c.record.cut = r.cut, c.record.rescale = r.rescale;
        // a vector group and a tail on every path
        c.in.assign(11, r.in), c.knee.assign(11, r.knee), c.cut.assign(11, r.cut);
        double rescale = r.kernel == model::Stored ? (double)r.rescale : ref::rescale(r.cut);
        EXPECT_EQ(ref::bits(ref::shape(r.in, r.knee, r.cut, rescale)), r.plain) << r.what;
        bool tiny = kcheck::flushes(ref::shape_wide(r.in, r.knee, r.cut, rescale));
#if defined(__x86_64__) || defined(__SSE2__)
        EXPECT_EQ(tiny, r.flushes_x86) << r.what;
#elif defined(__aarch64__)
        EXPECT_EQ(tiny, r.flushes_aarch64) << r.what;
#else
        (void)tiny;
#endif
        EXPECT_EQ(kcheck::check(c), "") << r.what;
    }
}

} // namespace
