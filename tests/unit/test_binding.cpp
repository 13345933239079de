// The module as Pd sees it: what setup registers, what the constructor
// builds (and what the kernels then make of it), what "mute" stores, what
// "dsp" schedules and the port texts.
#include "fake_pd.h"
#include "kernel_call.h"
#include "kernel_model.h"
#include "reference.h"
#include "signals.h"
#include "velkor_private.h"
#include "velkor_version.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

struct Made
{
    t_velkor *x;
    t_class *cls;
    fakepd::Log log;  // what the constructor asked of the host
};

// Sets the module up afresh and creates one object, recording only what the
// constructor does.
Made make(float knee, float cut)
{
    fakepd::reset();
    velkor_tilde_setup();
    t_class *cls = fakepd::log.classes.at(0);
    fakepd::reset();
    auto *x = (t_velkor *)velkor_new(knee, cut);
    return {x, cls, fakepd::log};
}

TEST(Setup, RegistersTheClassItsMethodsAndOneBanner)
{
    fakepd::reset();
    velkor_tilde_setup();
    const auto &log = fakepd::log;

    std::vector<std::string> order;
    for (const auto &c : log.calls)
        if (c != "gensym")
            order.push_back(c);
    EXPECT_EQ(order, (std::vector<std::string>{"class_new", "class_domainsignalin", "class_addmethod",
                                               "class_addmethod", "post"}));

    ASSERT_EQ(log.classes.size(), 1u);
    const t_class *c = log.classes[0];
    EXPECT_EQ(c->name, "velkor~");
    EXPECT_EQ(c->ctor, (t_newmethod)velkor_new);
    EXPECT_EQ(c->dtor, nullptr) << "Pd frees everything; there is no free method";
    EXPECT_EQ(c->size, sizeof(t_velkor));
    EXPECT_EQ(c->flags, 0);
    EXPECT_EQ(c->arg_types, (std::vector<int>{A_DEFFLOAT, A_DEFFLOAT}));

    ASSERT_EQ(log.mainsignalin.size(), 1u);
    EXPECT_EQ(log.mainsignalin[0].first, c);
    EXPECT_EQ(log.mainsignalin[0].second, (int)offsetof(t_velkor, in_scalar));

    ASSERT_EQ(log.methods.size(), 2u);
    EXPECT_EQ(log.methods[0].cls, c);
    EXPECT_EQ(log.methods[0].selector, "dsp");
    EXPECT_EQ(log.methods[0].fn, (t_method)velkor_dsp);
    EXPECT_EQ(log.methods[0].arg_types, std::vector<int>{A_CANT}) << "a patch must not reach dsp";
    EXPECT_EQ(log.methods[1].cls, c);
    EXPECT_EQ(log.methods[1].selector, "mute");
    EXPECT_EQ(log.methods[1].fn, (t_method)velkor_mute);
    EXPECT_EQ(log.methods[1].arg_types, std::vector<int>{A_FLOAT}) << "required, not A_DEFFLOAT";

    ASSERT_EQ(log.posts.size(), 1u);
    EXPECT_EQ(log.post_formats[0], "%s %s");
    const std::string banner = log.posts[0];
    EXPECT_EQ(banner.rfind("velkor~ ", 0), 0u) << banner;
    EXPECT_NE(banner.find(VELKOR_VERSION), std::string::npos) << banner;
    EXPECT_NE(banner.find("velkor collection"), std::string::npos) << banner;
    EXPECT_EQ(banner.find('\n'), std::string::npos) << "one console line";
}

// Creation arguments as Pd hands them over (its parser turns "1e39" into
// inf, keeps "-0", passes 0 for what was left out and drops extra
// arguments), and values no patch can type.
struct CtorCase
{
    const char *typed;  // as written in the object box
    float knee, cut;    // as Pd passes them
    bool defaults;      // the rules reject them
};

void PrintTo(const CtorCase &c, std::ostream *os)
{
    *os << "[velkor~ " << c.typed << "]";
}

class Constructor : public ::testing::TestWithParam<CtorCase>
{
};

// What the record must hold: the model's stored values, which must be the
// arguments themselves or the defaults, as the case says.
model::Params stored(const CtorCase &p)
{
    model::Params want = model::created(p.knee, p.cut), defaults = model::created(0, 0);
    if (p.defaults)
    {
        EXPECT_EQ(ref::bits(want.knee), ref::bits(defaults.knee)) << "the model keeps the arguments";
        EXPECT_EQ(ref::bits(want.cut), ref::bits(defaults.cut)) << "the model keeps the arguments";
    }
    else
    {
        EXPECT_EQ(ref::bits(want.knee), ref::bits(p.knee)) << "the model rejects the arguments";
        EXPECT_EQ(ref::bits(want.cut), ref::bits(p.cut)) << "the model rejects the arguments";
    }
    return want;
}

TEST_P(Constructor, StoresArgumentsOrDefaults)
{
    const CtorCase p = GetParam();
    Made m = make(p.knee, p.cut);
    t_velkor *x = m.x;
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->obj.ob_pd, m.cls) << "record allocated from the class";
    EXPECT_EQ(m.log.calls.front(), "pd_new");
    model::Params want = stored(p);
    EXPECT_EQ(ref::bits(x->knee), ref::bits(want.knee));
    EXPECT_EQ(ref::bits(x->cut), ref::bits(want.cut));
    EXPECT_EQ(ref::bits(x->rescale), ref::bits(want.rescale));
    EXPECT_EQ(x->mute, 0);
    EXPECT_EQ(x->knee_is_signal, 0) << "left as Pd's zeroed allocation left it";
    EXPECT_EQ(x->in_scalar, 0.0f);

    // two signal inlets that forward "signal" to the object itself, then one signal outlet
    t_symbol *signal = gensym("signal");
    ASSERT_EQ(m.log.inlets.size(), 2u);
    for (const auto &in : m.log.inlets)
    {
        EXPECT_EQ(in.owner, &x->obj);
        EXPECT_EQ(in.dest, &x->obj.ob_pd);
        EXPECT_EQ(in.from, signal);
        EXPECT_EQ(in.to, signal);
    }
    ASSERT_EQ(m.log.outlets.size(), 1u);
    EXPECT_EQ(m.log.outlets[0].owner, &x->obj);
    EXPECT_EQ(m.log.outlets[0].type, signal);
    EXPECT_TRUE(m.log.posts.empty()) << "rejected arguments are replaced silently";
    fakepd::free_object(x);
}

// The kernels' output follows from what was stored: the stored-parameter
// kernel from the record, the scheduled one from its signals alone,
// whatever the arguments were.
TEST_P(Constructor, KernelsShapeFromTheRecordOrTheirSignals)
{
    const CtorCase p = GetParam();
    Made m = make(p.knee, p.cut);
    model::Params want = stored(p);
    static const float probe[] = {0.0f, -0.0f, 0.05f, 0.1f, 0.5f, -1.0f, 2.0f, 1e-40f, -3e38f, INFINITY};
    const size_t n = sizeof probe / sizeof probe[0];
    std::vector<float> knee(n, 0.2f), cut(n, 0.9f), out(n);
    run_kernel(velkor1_perform, m.x, probe, knee.data(), cut.data(), out.data(), (t_int)n);
    for (size_t i = 0; i < n; i++)
        EXPECT_TRUE(signals::exact(out[i], ref::shape(probe[i], want.knee, want.cut, (double)want.rescale)))
            << "stored kernel, input " << probe[i] << ": " << out[i];
    run_kernel(velkor2_perform, m.x, probe, knee.data(), cut.data(), out.data(), (t_int)n);
    for (size_t i = 0; i < n; i++)
        EXPECT_TRUE(signals::exact(out[i], ref::shape(probe[i], 0.2f, 0.9f)))
            << "scheduled kernel, input " << probe[i] << ": " << out[i];
    fakepd::free_object(m.x);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Constructor,
    ::testing::Values(CtorCase{"", 0, 0, true},
                      CtorCase{"0.2 0.9 7 knee", 0.2f, 0.9f, false},  // ordinary; Pd drops the extra ones
                      CtorCase{"2 5", 2, 5, false},                   // above 1 is fine
                      CtorCase{"0.5", 0.5f, 0, true},                 // one argument: cut is 0
                      CtorCase{"0.3 0.3", 0.3f, 0.3f, true},          // equal
                      CtorCase{"0.4 0.3", 0.4f, 0.3f, true},          // knee above cut
                      CtorCase{"-0.1 0.3", -0.1f, 0.3f, true},        // negative knee
                      CtorCase{"0 0.5", 0, 0.5f, true},               // zero knee
                      CtorCase{"-0 0.5", -0.0f, 0.5f, true},          // negative zero knee
                      CtorCase{"-0 0.3", -0.0f, 0.3f, true},
                      CtorCase{"0.1 -0", 0.1f, -0.0f, true},
                      CtorCase{"-0.5 -0.1", -0.5f, -0.1f, true},      // negative cut
                      CtorCase{"1e-30 2e-30", 1e-30f, 2e-30f, false}, // tiny but ordered
                      CtorCase{"1e-45 1e-40", 1e-45f, 1e-40f, false}, // subnormal: 1/cut overflows to inf
                      CtorCase{"1e-40 1e-45", 1e-40f, 1e-45f, true},
                      CtorCase{"1e38 3e38", 1e38f, 3e38f, false},
                      CtorCase{"70000 1e30", 7e4f, 1e30f, false},
                      CtorCase{"0.1 1e39", 0.1f, INFINITY, false},    // 1/inf = 0
                      CtorCase{"1e39", INFINITY, 0, true},
                      CtorCase{"1e39 1e39", INFINITY, INFINITY, true},
                      CtorCase{"-1e39 1e39", -INFINITY, INFINITY, true},
                      CtorCase{"(NaN) 0.5", NAN, 0.5f, true},         // NaN never satisfies 0 < knee < cut
                      CtorCase{"0.1 (NaN)", 0.1f, NAN, true}));

TEST(Constructor, RescaleOfTheDefaultsIsOneOverSinglePrecisionPointThree)
{
    Made m = make(0, 0);
    // 1.0 / 0.3f in double is 3.33333325...; rounded to float that is 3.3333333f
    EXPECT_EQ(ref::bits(m.x->rescale), ref::bits((float)(1.0 / (double)0.3f)));
    EXPECT_EQ(ref::bits(m.x->rescale), 0x40555555u);
    fakepd::free_object(m.x);
}

struct MuteCase
{
    float value;
    int16_t stored;
};

void PrintTo(const MuteCase &c, std::ostream *os)
{
    *os << c.value;
}

class Mute : public ::testing::TestWithParam<MuteCase>
{
};

TEST_P(Mute, TruncatesTowardZeroIntoSixteenBits)
{
    Made m = make(0, 0);
    m.x->mute = 12345;
    velkor_mute(m.x, GetParam().value);
    EXPECT_EQ(m.x->mute, GetParam().stored) << "mute " << GetParam().value;
    EXPECT_EQ(m.x->knee, 0.1f) << "mute touches nothing else";
    fakepd::free_object(m.x);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Mute,
    ::testing::Values(MuteCase{1, 1}, MuteCase{0, 0}, MuteCase{-0.0f, 0}, MuteCase{0.5f, 0},
                      MuteCase{-0.5f, 0}, MuteCase{0.999f, 0}, MuteCase{1e-40f, 0}, MuteCase{-1, -1},
                      MuteCase{2.7f, 2}, MuteCase{-2.7f, -2}, MuteCase{32767.5f, 32767},
                      MuteCase{-32768.5f, INT16_MIN}, MuteCase{-32768.0f, INT16_MIN},
                      MuteCase{32768, INT16_MIN}, MuteCase{-32769, INT16_MIN}, MuteCase{65536, INT16_MIN},
                      MuteCase{1e9f, INT16_MIN}, MuteCase{INFINITY, INT16_MIN},
                      MuteCase{-INFINITY, INT16_MIN}, MuteCase{NAN, INT16_MIN}));

TEST(Dsp, SchedulesTheTwoSignalKernelWithTheInputsBlockLength)
{
    Made m = make(0.2f, 0.9f);
    t_sample a[8], b[8], c[8], d[8];
    // lengths differ on purpose: the block length is the input's
    t_signal s0{}, s1{}, s2{}, s3{};
    s0.s_n = 8, s0.s_vec = a;
    s1.s_n = 4, s1.s_vec = b;
    s2.s_n = 2, s2.s_vec = c;
    s3.s_n = 1, s3.s_vec = d;
    t_signal *sp[4] = {&s0, &s1, &s2, &s3};
    fakepd::reset();
    velkor_dsp(m.x, sp);
    ASSERT_EQ(fakepd::log.calls, std::vector<std::string>{"dsp_add"});
    ASSERT_EQ(fakepd::log.dsp.size(), 1u);
    EXPECT_EQ(fakepd::log.dsp[0].routine, velkor2_perform);
    EXPECT_EQ(fakepd::log.dsp[0].args,
              (std::vector<t_int>{(t_int)m.x, (t_int)a, (t_int)b, (t_int)c, (t_int)d, 8}));
    fakepd::free_object(m.x);
}

struct AssistCase
{
    int32_t m, a;
    const char *text;  // nullptr: buffer untouched
};

void PrintTo(const AssistCase &c, std::ostream *os)
{
    *os << "m" << c.m << "_a" << c.a;
}

class Assist : public ::testing::TestWithParam<AssistCase>
{
};

TEST_P(Assist, WritesOnlyTheTextAndItsTerminator)
{
    const AssistCase p = GetParam();
    unsigned char buf[40];
    std::memset(buf, 0xAA, sizeof buf);
    velkor_assist(nullptr, nullptr, p.m, p.a, (char *)buf);
    size_t written = p.text ? std::strlen(p.text) + 1 : 0;
    if (p.text)
    {
        EXPECT_STREQ((const char *)buf, p.text);
    }
    for (size_t i = written; i < sizeof buf; i++)
        ASSERT_EQ(buf[i], 0xAA) << "byte " << i << " changed for m=" << p.m << " a=" << p.a;
}

INSTANTIATE_TEST_SUITE_P(
    Ports, Assist,
    ::testing::Values(AssistCase{1, 0, "(signal) Input"}, AssistCase{1, 1, "(signal/float) Knee"},
                      AssistCase{1, 2, "(signal/float) Cut"}, AssistCase{1, 3, nullptr},
                      AssistCase{1, -1, nullptr}, AssistCase{1, INT32_MIN, nullptr},
                      AssistCase{2, 0, "(signal) Output"}, AssistCase{2, 5, "(signal) Output"},
                      AssistCase{2, -1, "(signal) Output"}, AssistCase{0, 0, nullptr},
                      AssistCase{3, 0, nullptr}, AssistCase{-1, 1, nullptr}));

TEST(Assist, LongestTextFitsTwentyBytes)
{
    char buf[20];
    std::memset(buf, 'x', sizeof buf);
    velkor_assist(nullptr, nullptr, 1, 1, buf);
    EXPECT_EQ(std::strlen(buf), 19u);
}

} // namespace
