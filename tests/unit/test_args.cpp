// Creation arguments at the edges of what Pd's parser hands over (it turns
// "1e39" into inf, keeps "-0", and passes 0 for what was left out): the
// record gets the stored values the rules give, and the kernels' output
// follows from them — the stored-parameter kernel from the record, the
// scheduled one from its signals alone, whatever the arguments were.
#include "fake_pd.h"
#include "kernel_call.h"
#include "kernel_model.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct ArgCase
{
    const char *typed;  // as written in the object box
    float knee, cut;    // as Pd passes them
    bool defaults;      // the rules reject them
};

std::ostream &operator<<(std::ostream &o, const ArgCase &c)
{
    return o << "[velkor~ " << c.typed << "]";
}

class Args : public ::testing::TestWithParam<ArgCase>
{
};

const std::vector<float> probe = {0.0f, -0.0f, 0.05f, 0.1f, 0.5f, -1.0f, 2.0f, 1e-40f, -3e38f, INFINITY};

TEST_P(Args, StoredValuesAndOutputFollowTheRules)
{
    const ArgCase &c = GetParam();
    fakepd::reset();
    velkor_tilde_setup();
    auto *x = (t_velkor *)velkor_new(c.knee, c.cut);
    const float dk = 0.1f, dc = 0.3f;
    float want_knee = c.defaults ? dk : c.knee, want_cut = c.defaults ? dc : c.cut;
    EXPECT_TRUE(model::same(x->knee, want_knee)) << x->knee;
    EXPECT_TRUE(model::same(x->cut, want_cut)) << x->cut;
    EXPECT_TRUE(model::same(x->rescale, (float)(1.0 / (double)want_cut))) << x->rescale;
    EXPECT_EQ(x->mute, 0);

    size_t n = probe.size();
    std::vector<float> knee(n, 0.2f), cut(n, 0.9f), out(n);
    run_kernel(velkor1_perform, x, probe.data(), knee.data(), cut.data(), out.data(), (t_int)n);
    for (size_t i = 0; i < n; i++)
        EXPECT_LE(ref::ulps(out[i], ref::shape(probe[i], want_knee, want_cut, (double)x->rescale)), 1u)
            << "stored kernel, input " << probe[i];
    run_kernel(velkor2_perform, x, probe.data(), knee.data(), cut.data(), out.data(), (t_int)n);
    for (size_t i = 0; i < n; i++)
        EXPECT_LE(ref::ulps(out[i], ref::shape(probe[i], 0.2f, 0.9f)), 1u) << "scheduled kernel, input " << probe[i];
    fakepd::free_object(x);
}

INSTANTIATE_TEST_SUITE_P(
    FromPd, Args,
    ::testing::Values(ArgCase{"", 0, 0, true}, ArgCase{"0.5", 0.5f, 0, true},
                      ArgCase{"0.2 0.9 7 knee", 0.2f, 0.9f, false},  // extra arguments are dropped by Pd
                      ArgCase{"1e39", INFINITY, 0, true}, ArgCase{"0.1 1e39", 0.1f, INFINITY, false},
                      ArgCase{"-1e39 1e39", -INFINITY, INFINITY, true}, ArgCase{"-0 0.3", -0.0f, 0.3f, true},
                      ArgCase{"0.1 -0", 0.1f, -0.0f, true}, ArgCase{"1e38 3e38", 1e38f, 3e38f, false},
                      ArgCase{"1e-45 1e-40", 1e-45f, 1e-40f, false},  // 1/cut overflows to inf
                      ArgCase{"1e-40 1e-45", 1e-40f, 1e-45f, true}, ArgCase{"70000 1e30", 7e4f, 1e30f, false}));

} // namespace
