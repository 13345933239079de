// The three kernels on the cases whose results are known by hand, and the
// bookkeeping each one does in the record.
#include "fake_pd.h"
#include "kernel_call.h"
#include "reference.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const float tiny_cut = 0.000001f;  // the float nearest 1e-6 lies just below it

// Clearing the whole record leaves mute, knee_is_signal and in_scalar at 0, so a kernel runs
// unmuted unless the test sets mute afterwards.
t_velkor record(float knee, float cut, float rescale)
{
    t_velkor x;
    std::memset(&x, 0, sizeof x);
    x.knee = knee;
    x.cut = cut;
    x.rescale = rescale;
    return x;
}

// Within one unit in the last place of the exact value, and of its sign.
void expect_near_exact(float got, double exact, const char *what)
{
    // The exact value is rounded to float once, and the distance is counted from there. The sign
    // is checked separately, so a zero of the wrong sign fails; the rows with knee and cut 0
    // depend on that.
    float nearest = (float)exact;
    EXPECT_LE(signals::ulps(got, nearest), 1u) << what << ": got " << got << ", exact " << exact;
    EXPECT_EQ(std::signbit(got), std::signbit(exact)) << what;
}

struct Case
{
    float in, knee, cut;
    double exact;
    const char *what;
};

// Exact results of the transfer for decimal inputs.
const Case known[] = {
    {0.05f, 0.1f, 0.3f, 0.05, "below the knee passes"},
    {0.1f, 0.1f, 0.3f, 1.0 / 3, "at the knee: k/c"},
    {0.5f, 0.1f, 0.3f, 0.6, "above the knee"},
    {1, 0.1f, 0.3f, 14.0 / 15, "full scale"},
    {-1, 0.1f, 0.3f, -14.0 / 15, "negative full scale"},
    {-0.1f, 0.1f, 0.3f, -1.0 / 3, "negative at the knee"},
    {0.5f, 0.2f, 0.9f, 0.41 / 0.9, "knee 0.2 cut 0.9"},
    {0.5f, 0.1f, 0, 0.06, "cut 0: factor 1, slope -0.1"},
    {-0.5f, 0.1f, 0, -0.06, "cut 0, negative input"},
    {0.05f, 0.1f, 0, 0.05, "cut 0, below the knee"},
    {0.7f, 0, 0, 0.0, "knee and cut 0: positive input gives +0"},
    {-0.7f, 0, 0, -0.0, "knee and cut 0: negative input gives -0"},
    {0, 0, 0, -0.0, "knee and cut 0: zero input takes the negative branch"},
    {0, -0.1f, 0.3f, 0.2, "negative knee: zero input reaches the line"},
    {0.05f, -0.1f, 0.3f, -2.0 / 15, "negative knee, positive input"},
    {-0.05f, -0.1f, 0.3f, 2.0 / 15, "negative knee, negative input"},
    {0.5f, 0.1f, tiny_cut, 0.1 + 0.4 * ((double)tiny_cut - 0.1), "cut at the threshold: factor 1"},
    {0.5f, 0.1f, 2 * tiny_cut, (0.1 + 0.4 * (2.0 * tiny_cut - 0.1)) / (2.0 * tiny_cut),
     "cut twice the threshold: 1/cut"},
};

TEST(SignalKernel, KnownValues)
{
    for (const Case &c : known)
    {
        // None of the rows uses these record values, so a kernel that took its parameters from the
        // record instead of the signals would miss the expected results.
        t_velkor x = record(0.5f, 0.7f, 9.0f);
        float out = NAN;
        run_kernel(velkor2_perform, &x, &c.in, &c.knee, &c.cut, &out, 1);
        expect_near_exact(out, c.exact, c.what);
    }
}

TEST(SignalKernel, ZeroAndNegativeZeroPassBelowThePositiveKnee)
{
    const float in[2] = {0.0f, -0.0f}, knee[2] = {0.1f, 0.1f}, cut[2] = {0.3f, 0.3f};
    float out[2] = {NAN, NAN};
    t_velkor x = record(0, 0, 0);
    run_kernel(velkor2_perform, &x, in, knee, cut, out, 2);
    // Compared as bits, since 0.0f == -0.0f would let a lost sign through.
    EXPECT_EQ(ref::bits(out[0]), 0x00000000u);
    EXPECT_EQ(ref::bits(out[1]), 0x80000000u);
}

TEST(SignalKernel, TheRescaleThresholdIsComparedInDouble)
{
    // 0.000001f < 1e-6 < its successor
    ASSERT_LT((double)tiny_cut, 1e-6);
    // The smallest float above the threshold, and so the first cut whose factor is its reciprocal.
    // Rounded to float, 1e-6 would be tiny_cut itself, and the comparison could no longer tell
    // that the cut lies below it.
    const float above = std::nextafter(tiny_cut, 1.0f);
    struct
    {
        // The factor is the reciprocal only for a cut above the threshold. Zeros, negative cuts
        // and NaN do not compare above it and give 1, while positive infinity does and gives
        // 1/infinity = 0.
        float cut, rescale;
    } cases[] = {{tiny_cut, 1.0f},   {above, (float)(1.0 / (double)above)},
                 {0, 1.0f},          {-0.0f, 1.0f},
                 {-0.3f, 1.0f},      {0.3f, (float)(1.0 / (double)0.3f)},
                 {INFINITY, 0.0f},   {-INFINITY, 1.0f},
                 {NAN, 1.0f},        {1e-30f, 1.0f}};
    for (const auto &c : cases)
    {
        // No case expects -5, so a match shows that the kernel wrote the field.
        t_velkor x = record(0, 0, -5);
        const float in = 0.01f, knee = 0.5f;  // passes: the factor is still derived
        float out = NAN;
        run_kernel(velkor2_perform, &x, &in, &knee, &c.cut, &out, 1);
        EXPECT_EQ(out, 0.01f);
        EXPECT_EQ(ref::bits(x.rescale), ref::bits(c.rescale)) << "cut " << c.cut;
    }
}

TEST(SignalKernel, LeavesTheLastSamplesParametersInTheRecord)
{
    // The last sample lies below its knee (0.01 against 0.3) and passes, yet its parameters must
    // still be the ones left in the record.
    const float in[3] = {0.5f, 0.5f, 0.01f};
    const float knee[3] = {0.1f, 0.2f, 0.3f};
    const float cut[3] = {0.3f, 0.9f, 0.6f};
    float out[3];
    t_velkor x = record(7, 8, 9);
    x.in_scalar = 42;
    // A value other than 0 or 1, to show that the flag is left as it is and not normalised.
    x.knee_is_signal = 3;
    run_kernel(velkor2_perform, &x, in, knee, cut, out, 3);
    EXPECT_EQ(x.knee, 0.3f);
    EXPECT_EQ(x.cut, 0.6f);
    EXPECT_EQ(ref::bits(x.rescale), ref::bits((float)(1.0 / (double)0.6f)));
    EXPECT_EQ(x.in_scalar, 42) << "the inlet's scalar belongs to Pd";
    EXPECT_EQ(x.knee_is_signal, 3);
    EXPECT_EQ(x.mute, 0);
}

// Muted blocks and empty blocks, for every kernel: the record is untouched,
// a muted block is +0.0 throughout, an empty one writes nothing.
TEST(AllKernels, MutedAndEmptyBlocksLeaveTheRecordAlone)
{
    // Any nonzero mute counts. INT16_MIN is negative and its low byte is zero, so a test for
    // positive values or of one byte alone would miss it. The two values of sel take
    // velkor3_perform through both of its parameter choices.
    for (t_perfroutine k : {velkor1_perform, velkor2_perform, velkor3_perform})
        for (int sel : {0, 1})
            for (int mute : {1, -1, (int)INT16_MIN})
            {
                // The output starts as -0.0, which equals +0.0 as a number but not in its bits, so
                // a sample the muted kernel failed to write is caught.
                std::vector<float> in(16, 0.5f), knee(16, 0.1f), cut(16, 0.3f), out(16, -0.0f);
                t_velkor x = record(0.2f, 0.9f, 4);
                x.mute = (int16_t)mute;
                x.knee_is_signal = (int16_t)sel;
                t_velkor before = x;
                run_kernel(k, &x, in.data(), knee.data(), cut.data(), out.data(), 16);
                for (float f : out)
                    ASSERT_EQ(ref::bits(f), 0u) << "muted output is +0.0";
                EXPECT_EQ(std::memcmp(&x, &before, sizeof x), 0);

                // Unmuted again, so that the empty block is tried on the shaping path. The buffers
                // keep their 16 samples, and a stray write would replace a -7.
                x.mute = 0;
                before = x;
                out.assign(16, -7.0f);
                run_kernel(k, &x, in.data(), knee.data(), cut.data(), out.data(), 0);
                for (float f : out)
                    ASSERT_EQ(f, -7.0f) << "an empty block writes nothing";
                EXPECT_EQ(std::memcmp(&x, &before, sizeof x), 0) << "n = 0 changes nothing";
            }
}

TEST(StoredKernel, FreshObjectsDefaultsShapeWhateverTheParameterArraysHold)
{
    fakepd::reset();
    velkor_tilde_setup();
    // Arguments of 0 and 0 give the defaults: the outputs below are those of knee 0.1 and cut 0.3,
    // as in the table of known values.
    auto *x = (t_velkor *)velkor_new(0, 0);
    const float in[2] = {0.5f, -1};
    float out[2];
    t_velkor before = *x;
    // the knee and cut arrays are not read: pass none
    run_kernel(velkor1_perform, x, in, nullptr, nullptr, out, 2);
    expect_near_exact(out[0], 0.6, "0.5 through the defaults");
    expect_near_exact(out[1], -14.0 / 15, "-1 through the defaults");
    EXPECT_EQ(std::memcmp(x, &before, sizeof before), 0) << "velkor1_perform writes nothing";
    fakepd::free_object(x);
}

TEST(StoredKernel, AppliesTheStoredFactorAsItStands)
{
    // With the stored factor, 0.5 gives 2 * (0.1 + 0.4 * 0.2) = 0.36; a factor derived from the
    // cut would give 0.6. The sample of 0.05 is below the knee and must come out unscaled.
    t_velkor x = record(0.1f, 0.3f, 2.0f);  // 2 is not 1/0.3
    const float in[3] = {0.5f, 0.05f, -0.5f};
    float out[3];
    run_kernel(velkor1_perform, &x, in, nullptr, nullptr, out, 3);
    expect_near_exact(out[0], 2.0 * (0.1 + 0.4 * 0.2), "stored factor above the knee");
    EXPECT_EQ(out[1], 0.05f);
    expect_near_exact(out[2], -2.0 * (0.1 + 0.4 * 0.2), "stored factor, negative");

    // The stored 5 gives about 0.3 here, where the derived factor of 1 would give about 0.06.
    t_velkor tiny = record(0.1f, tiny_cut, 5.0f);  // not derived again even for a tiny cut
    float one = 0.5f, y;
    run_kernel(velkor1_perform, &tiny, &one, nullptr, nullptr, &y, 1);
    expect_near_exact(y, 5.0 * (0.1 + 0.4 * ((double)tiny_cut - 0.1)), "tiny cut keeps stored factor");
}

// velkor3_perform: one parameter from its signal, the other from the
// record, as knee_is_signal says (any nonzero value means the knee); what
// came from the signal and the rescale used stay in the record.
TEST(OneSignalKernel, TakesOneParameterFromItsSignalAndKeepsItInTheRecord)
{
    struct OneSignalCase
    {
        const char *what;
        int16_t knee_is_signal;
        float knee, cut;   // in the record before the block
        float signal[2];   // the knee's or the cut's samples
        double exact[2];   // the outputs for inputs 0.5 and 0.5
        float knee_after, cut_after, rescale_after;
    };
    // In the last case the factor changes within the block: cut 0.5 gives 0.26 / 0.5 = 0.52, then
    // cut 0 has factor 1 and gives 0.06. In the first two the record's cut holds for both samples,
    // and the record's knee of 0.9 is replaced by the signal's last value, 0.25.
    const OneSignalCase cases[] = {
        {"knee from its signal", 1, 0.9f, 0.3f, {0.2f, 0.25f},
         {(0.2 + 0.3 * 0.1) / 0.3, (0.25 + 0.25 * 0.05) / 0.3}, 0.25f, 0.3f,
         (float)(1.0 / (double)0.3f)},
        {"knee from its signal, tiny record cut: factor 1", -1, 0.9f, tiny_cut, {0.2f, 0.25f},
         {0.2 + 0.3 * ((double)tiny_cut - 0.2), 0.25 + 0.25 * ((double)tiny_cut - 0.25)}, 0.25f,
         tiny_cut, 1.0f},
        {"cut from its signal, the last cut 0: factor 1", 0, 0.1f, 0.8f, {0.5f, 0},
         {(0.1 + 0.4 * 0.4) / 0.5, 0.1 + 0.4 * -0.1}, 0.1f, 0.0f, 1.0f},
    };
    for (const OneSignalCase &c : cases)
    {
        SCOPED_TRACE(c.what);
        // The stored 123 must neither scale the output nor survive the block, since this kernel
        // derives its factor from the cut.
        t_velkor x = record(c.knee, c.cut, 123);
        x.knee_is_signal = c.knee_is_signal;
        const float in[2] = {0.5f, 0.5f};
        float out[2];
        bool knee = c.knee_is_signal != 0;
        // The parameter that comes from the record gets a null array, so the kernel must not read
        // the signal it was told to ignore.
        run_kernel(velkor3_perform, &x, in, knee ? c.signal : nullptr, knee ? nullptr : c.signal,
                   out, 2);
        expect_near_exact(out[0], c.exact[0], "first sample");
        expect_near_exact(out[1], c.exact[1], "second sample");
        EXPECT_EQ(ref::bits(x.knee), ref::bits(c.knee_after));
        EXPECT_EQ(ref::bits(x.cut), ref::bits(c.cut_after));
        EXPECT_EQ(ref::bits(x.rescale), ref::bits(c.rescale_after));
    }
}

} // namespace
