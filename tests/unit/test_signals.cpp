// The tests' signals module (tests/common/signals.h) holds two facts about
// Pd that the tests in a host lean on: what x86 Pd's [tabwrite~] keeps of
// a value, and which special values a host may play without flush-to-zero
// changing the result.  A wrong entry there would let a test pass that
// should fail, or fail by chance on one host.
#include "reference.h"
#include "signals.h"

#include <gtest/gtest.h>
#include <m_pd.h>

#include <cmath>
#include <vector>

namespace {

std::vector<float> specials_at(signals::Where w)
{
    std::vector<float> v;
    for (size_t i = 0; i < signals::special_count; i++)
        if (signals::specials[i].where == w)
            v.push_back(signals::specials[i].value);
    return v;
}

TEST(Signals, TabwriteFlushIsPdsOwnRule)
{
    if (!PD_BIGORSMALL(0x1p70f))
        GTEST_SKIP() << "this CPU's Pd keeps every value";
    signals::Draw d(64);
    std::vector<float> values;
    for (size_t i = 0; i < signals::special_count; i++)
        values.push_back(signals::specials[i].value);
    for (int i = 0; i < 100000; i++)
        values.push_back(ref::from_bits(d.u()));
    for (float e : {0x1p63f, 0x1p64f, 0x1p-63f, 0x1p-64f, 0x1p-65f})
        values.insert(values.end(), {e, -e, std::nextafter(e, 0.0f), std::nextafter(e, INFINITY)});
    for (float f : values)
    {
        float want = PD_BIGORSMALL(f) ? 0.0f : f;
        ASSERT_EQ(ref::bits(signals::tabwrite_flushed(f)), ref::bits(want)) << f;
    }
}

// Results of the reference that lie in the subnormal range, which a host's
// flush-to-zero would change.
void expect_normal_results(const std::vector<float> &ins, const std::vector<float> &knees,
                           const std::vector<float> &cuts, const char *what)
{
    for (float in : ins)
        for (float knee : knees)
            for (float cut : cuts)
            {
                float out = ref::shape(in, knee, cut);
                ASSERT_NE(std::fpclassify(out), FP_SUBNORMAL)
                    << what << ": in " << in << " knee " << knee << " cut " << cut << " gives " << out;
            }
}

TEST(Signals, WhatAHostPlaysMakesNoSubnormal)
{
    std::vector<float> hosted = specials_at(signals::Hosted), inputs = specials_at(signals::Inputs);
    ASSERT_FALSE(hosted.empty());
    ASSERT_FALSE(inputs.empty());
    for (float f : hosted)
        EXPECT_NE(std::fpclassify(f), FP_SUBNORMAL) << f;
    for (float f : inputs)
        EXPECT_NE(std::fpclassify(f), FP_SUBNORMAL) << f;
    int kernels_subnormal = 0;
    for (float f : specials_at(signals::Kernels))
        kernels_subnormal += std::fpclassify(f) == FP_SUBNORMAL;
    EXPECT_GT(kernels_subnormal, 0) << "the kernels must see subnormals";

    // hosted values anywhere, also as inputs at the knee and beside
    // ordinary values
    std::vector<float> ins = hosted, params = hosted;
    for (float f : hosted)
        ins.push_back(std::fabs(f));
    signals::Draw d(2027);
    for (int i = 0; i < 64; i++)
    {
        signals::Frame f = d.hosted();
        ins.push_back(f.in), params.push_back(f.knee), params.push_back(f.cut);
    }
    expect_normal_results(ins, params, params, "hosted");
    // inputs beside the knees and cuts the render and help tests use
    expect_normal_results(inputs, {0.1f, 0.2f, 0.25f, 0.3f}, {0.3f, 0.5f, 0.7f, 0.9f}, "input");
}

} // namespace
