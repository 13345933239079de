// Random blocks, specials of every kind included, through every kernel on
// every code path, in every floating-point mode and every aliasing
// arrangement Pd can produce (tests/common/kernel_check.h).
#include "kernel_check.h"
#include "reference.h"
#include "velkor_cpu.h"
#include "velkor_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One test a path, named from the table; a path this CPU cannot run says
// so instead of passing.
class Blocks : public testing::TestWithParam<int>
{
};

TEST_P(Blocks, EveryModeAndAliasingAgreesWithTheModelAndThePortablePath)
{
    int path = GetParam();
    if (!velkor_path_available(path))
        GTEST_SKIP() << "path " << velkor_path_name(path) << " NOT RUN: this CPU (or its OS) lacks what it needs";
    kcheck::Draw d(20261222);
    kcheck::Tally t;
    for (int round = 0; round < 3000; round++)
    {
        kcheck::Case c = d.any_case();
        ASSERT_EQ(kcheck::check(c, &t, path), "") << "round " << round;
    }
    std::printf("[ compared ] %s: %llu samples in %llu blocks\n", velkor_path_name(path), t.samples, t.blocks);
}

// Every block length up to more than two of the widest path's groups (so
// every tail after two groups a step, one group and none), and a few long
// ones, through the same check.
TEST_P(Blocks, EveryTailLengthAgreesWithTheModelAndThePortablePath)
{
    int path = GetParam();
    if (!velkor_path_available(path))
        GTEST_SKIP() << "path " << velkor_path_name(path) << " NOT RUN: this CPU (or its OS) lacks what it needs";
    kcheck::Draw d(20261226);
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 72; n++)
        lengths.push_back(n);
    for (size_t n : {127, 128, 129, 1000, 1024})
        lengths.push_back(n);
    for (size_t n : lengths)
        for (int round = 0; round < 8; round++)
        {
            kcheck::Case c = d.any_case();
            while (c.in.empty())
                c = d.any_case();
            c.misalign = (unsigned)(n + 3 * round) % 16;
            for (std::vector<float> *v : {&c.in, &c.knee, &c.cut})
                for (size_t i = v->size(); i < n; i++)
                    v->push_back((*v)[i % v->size()]);
            c.in.resize(n), c.knee.resize(n), c.cut.resize(n);
            ASSERT_EQ(kcheck::check(c, nullptr, path), "") << "n = " << n << ", round " << round;
        }
}

// Signals that hold their last sample's bits but for one sample anywhere
// inside (or for a stretch from there to the end but for the last sample):
// wherever a path stops taking them as constants, the block gives the
// model's bits, through every kernel that takes a signal; and through the
// kernel of two signals with either differing alone at every place (a
// check of both together may miss one's sample where it finds the other's
// held), the input there above both knees, so that the difference shows.
// Every length up to twice the widest group (AVX-512's 16) and one more,
// so every split of a held stretch before, inside and after a group, a
// pair and the last partial group, with the buffers at every place in a
// 64-byte line.
TEST_P(Blocks, SignalsHeldButForOneSampleAgreeWithTheModel)
{
    int path = GetParam();
    if (!velkor_path_available(path))
        GTEST_SKIP() << "path " << velkor_path_name(path) << " NOT RUN: this CPU (or its OS) lacks what it needs";
    kcheck::Draw d(20261227);
    std::vector<t_int> lengths;
    for (t_int n = 1; n <= 2 * 16 + 1; n++)
        lengths.push_back(n);
    for (t_int n : {64, 71, 130})
        lengths.push_back(n);
    for (t_int n : lengths)
        for (t_int at = 0; at < std::max<t_int>(n - 1, 1); at++)
            for (bool to_end : {false, true})
                for (int variant = 0; variant < 5; variant++)  // knee, cut, both; knee, cut alone of two
                {
                    const bool alone_of_two = variant > 2;
                    const int which = variant % 3;  // knee, cut, both
                    kcheck::Case c = d.any_case();
                    while (c.in.empty())
                        c = d.any_case();
                    c.kernel = which == 2 || at % 2 || alone_of_two ? model::TwoSignals : model::OneSignal;
                    c.record.knee_is_signal = which == 0;
                    c.misalign = (unsigned)(at + 5 * variant + (to_end ? 8 : 0)) % 16;
                    c.in.resize((size_t)n, 0.7f);
                    c.knee.assign((size_t)n, 0.25f);
                    c.cut.assign((size_t)n, 0.75f);
                    for (t_int i = at; i < (to_end ? n - 1 : std::min(at + 1, n - 1)); i++)
                    {
                        if (which != 1)
                            c.knee[(size_t)i] = 0.375f;
                        if (which != 0)
                            c.cut[(size_t)i] = 0.625f;
                        if (alone_of_two)
                            c.in[(size_t)i] = 0.7f;
                    }
                    ASSERT_EQ(kcheck::check(c, nullptr, path), "")
                        << "n = " << n << ", from " << at << (to_end ? " to the end" : " only") << ", which " << which
                        << (alone_of_two ? " alone of two" : "") << ", misaligned by " << c.misalign;
                }
}

// A parameter signal counts as constant only where all its samples have the
// same bits: one sample that differs, at any place, by -0 against +0, by a
// NaN's payload, by its lowest bit or its sign, makes it vary.  (One
// sample alone is always constant.)
TEST_P(Blocks, TheScanFindsOneSampleThatDiffersInItsBits)
{
    int path = GetParam();
    if (!velkor_path_available(path))
        GTEST_SKIP() << "path " << velkor_path_name(path) << " NOT RUN: this CPU (or its OS) lacks what it needs";
    const velkor_path_entry *e = velkor_path_entry_of(path);
    ASSERT_NE(e, nullptr);
    struct
    {
        const char *what;
        uint32_t same, other;
    } kinds[] = {
        {"+0 beside -0", 0x00000000, 0x80000000},
        {"NaN beside another payload", 0x7fc00000, 0x7fc00001},
        {"quiet NaN beside signalling", 0x7fc00000, 0x7f800001},
        {"one in its lowest bit", 0x3f400000, 0x3f400001},
        {"0.75 beside -0.75", 0x3f400000, 0xbf400000},
        {"subnormal beside its neighbour", 0x00000001, 0x00000002},
    };
    std::vector<t_int> lengths;
    for (t_int n = 1; n <= 70; n++)
        lengths.push_back(n);
    for (t_int n : {127, 128, 129, 1024})
        lengths.push_back(n);
    for (const auto &k : kinds)
        for (t_int n : lengths)
        {
            std::vector<float> same((size_t)n, ref::from_bits(k.same)), odd = same;
            const t_sample *const both[VELKOR_NPARAMS] = {same.data(), same.data()};
            ASSERT_EQ(e->varies(both, n), 0u) << k.what << ", n = " << n << ": all the same";
            for (t_int at = 0; at < n && n > 1; at++)
            {
                odd.assign((size_t)n, ref::from_bits(k.same));
                odd[(size_t)at] = ref::from_bits(k.other);
                const t_sample *const knee_odd[VELKOR_NPARAMS] = {odd.data(), same.data()};
                const t_sample *const cut_odd[VELKOR_NPARAMS] = {same.data(), odd.data()};
                const t_sample *const cut_only[VELKOR_NPARAMS] = {nullptr, odd.data()};
                const t_sample *const knee_only[VELKOR_NPARAMS] = {odd.data(), nullptr};
                std::string where = std::string(k.what) + ", n = " + std::to_string(n) + ", at " + std::to_string(at);
                ASSERT_EQ(e->varies(knee_odd, n), VELKOR_KNEE_VARIES) << where;
                ASSERT_EQ(e->varies(cut_odd, n), VELKOR_CUT_VARIES) << where;
                ASSERT_EQ(e->varies(cut_only, n), VELKOR_CUT_VARIES) << where;
                ASSERT_EQ(e->varies(knee_only, n), VELKOR_KNEE_VARIES) << where;
            }
        }
}

std::string test_name(const testing::TestParamInfo<int> &info)
{
    std::string name = velkor_path_name(info.param);
    for (char &ch : name)
        if (!std::isalnum((unsigned char)ch))
            ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Path, Blocks, testing::Range(0, velkor_path_count()), test_name);

// The path's number, by its name in the table; -1 if the build has none.
[[maybe_unused]] int path_named(const char *name)
{
    for (int p = 0; p < velkor_path_count(); p++)
        if (std::string(velkor_path_name(p)) == name)
            return p;
    return -1;
}

TEST(PathSelection, ChosenAtLoadAndSwitchable)
{
    int now = velkor_path_current();
    ASSERT_TRUE(velkor_path_available(now));
    EXPECT_TRUE(velkor_path_available(VELKOR_PATH_PORTABLE));
    EXPECT_STREQ(velkor_path_name(VELKOR_PATH_PORTABLE), "portable");
    // the most wanted path the CPU runs is the one taken at load; paths
    // only tests have are never taken
    EXPECT_LT(now, velkor_path_choosable());
    for (int p = now + 1; p < velkor_path_choosable(); p++)
        EXPECT_FALSE(velkor_path_available(p)) << velkor_path_name(p) << " runs but was not chosen";
    for (int p = velkor_path_choosable(); p < velkor_path_count(); p++)
        EXPECT_NE(std::strstr(velkor_path_name(p), "emulated"), nullptr) << "only tests have " << velkor_path_name(p);
#if defined(__x86_64__) && defined(__GNUC__)
    EXPECT_EQ(velkor_path_needs(path_named("sse2")), 0u) << "SSE2 is the x86-64 baseline";
#elif defined(__aarch64__) && defined(__GNUC__)
    EXPECT_EQ(now, path_named("neon")) << "every AArch64 CPU has NEON";
#else
    EXPECT_EQ(velkor_path_count(), 1);
#endif
    EXPECT_EQ(velkor_path_select(VELKOR_PATH_PORTABLE), now);
    EXPECT_EQ(velkor_path_current(), VELKOR_PATH_PORTABLE);
    EXPECT_EQ(velkor_path_select(now), VELKOR_PATH_PORTABLE);
    EXPECT_EQ(velkor_path_current(), now);

    for (int bad : {-1, velkor_path_count(), 99})
    {
        EXPECT_FALSE(velkor_path_available(bad));
        EXPECT_EQ(velkor_path_select(bad), -1);
        EXPECT_EQ(velkor_path_current(), now) << "a refused select changes nothing";
        EXPECT_STREQ(velkor_path_name(bad), "unknown");
    }
}

// Registers of CPUs and OSes this machine is not.  The start is a Zen 3
// (this machine's, read with cpuid) and a Zen 4; each case takes one thing
// away that a path needs.  On macOS XCR0 lacks the AVX-512 state until a
// thread's first AVX-512 instruction, and the CPU's word is taken instead.
TEST(CpuQuery, DecodesFeaturesFromTheRegisters)
{
    const velkor_x86_regs zen3 = {0x10, 0xfffa3203, 0x219c07ab, 0x207, 0};
    const velkor_x86_regs zen4 = {0x10, 0xfffa3203, 0xf1bf97a9, 0x2e7, 0};
    const velkor_x86_regs nehalem = {0xb, 0x80982201, 0, 0, 0};  // qemu's -cpu Nehalem
    // the registers r with bits taken away (or, for XCR0, put in)
    auto ecx_without = [](velkor_x86_regs r, uint32_t b) { return r.leaf1_ecx &= ~b, r; };
    auto ebx_without = [](velkor_x86_regs r, uint32_t b) { return r.leaf7_ebx &= ~b, r; };
    auto xcr0_without = [](velkor_x86_regs r, uint64_t b) { return r.xcr0 &= ~b, r; };
    auto xcr0_with = [](velkor_x86_regs r, uint64_t b) { return r.xcr0 |= b, r; };
    auto max_leaf = [](velkor_x86_regs r, uint32_t m) { return r.max_leaf = m, r; };
    auto on_darwin = [](velkor_x86_regs r) { return r.darwin = 1, r; };
    // a Mac's thread before its first AVX-512 instruction: XMM and YMM state only
    const velkor_x86_regs mac_zen4 = on_darwin(xcr0_without(zen4, 0xe0));
    const unsigned none = 0, avx2 = VELKOR_X86_AVX2, avx512 = VELKOR_X86_AVX2 | VELKOR_X86_AVX512F;
    struct
    {
        const char *what;
        velkor_x86_regs r;
        unsigned want;
    } cases[] = {
        {"Zen 3: AVX2, no AVX-512", zen3, avx2},
        {"Zen 4: AVX2 and AVX-512F", zen4, avx512},
        {"Nehalem: SSE only", nehalem, none},
        {"all zero", {0, 0, 0, 0, 0}, none},
        {"AVX2 but the OS saves no YMM state", xcr0_without(zen3, 1u << 2), none},
        {"AVX2 but the OS saves no XMM state", xcr0_without(zen3, 1u << 1), none},
        {"AVX2 but XSAVE not enabled by the OS (OSXSAVE clear)", ecx_without(zen3, 1u << 27), none},
        {"AVX2 without AVX", ecx_without(zen3, 1u << 28), none},
        {"AVX without AVX2", ebx_without(zen3, 1u << 5), none},
        {"AVX2 bit, but leaf 7 beyond the maximum leaf", max_leaf(zen3, 6), none},
        {"AVX2 without SSE4.2", ecx_without(zen3, 1u << 20), none},
        {"AVX2 without FMA: not needed", ecx_without(zen3, 1u << 12), avx2},
        {"AVX-512F but the OS saves no opmask state", xcr0_without(zen4, 1u << 5), avx2},
        {"AVX-512F but the OS saves no upper ZMM halves", xcr0_without(zen4, 1u << 6), avx2},
        {"AVX-512F but the OS saves no ZMM16-31", xcr0_without(zen4, 1u << 7), avx2},
        {"AVX-512F but the OS saves no YMM state", xcr0_without(zen4, 1u << 2), none},
        {"AVX-512F with OSXSAVE clear", ecx_without(zen4, 1u << 27), none},
        {"AVX-512F without FMA, which its target implies", ecx_without(zen4, 1u << 12), avx2},
        {"AVX-512F without F16C, which its target implies", ecx_without(zen4, 1u << 29), avx2},
        {"AVX-512F without AVX2", ebx_without(zen4, 1u << 5), none},
        {"ZMM state saved but no AVX-512F", ebx_without(zen4, 1u << 16), avx2},
        {"Zen 3 registers with ZMM state in XCR0", xcr0_with(zen3, 0xe0), avx2},
        {"XCR0 full of state but OSXSAVE clear", ecx_without(xcr0_with(zen4, 0xe7), 1u << 27), none},
        {"macOS, AVX-512F, XCR0 without ZMM state yet", mac_zen4, avx512},
        {"the same registers elsewhere than macOS", xcr0_without(zen4, 0xe0), avx2},
        {"macOS, AVX-512F, ZMM state already enabled", on_darwin(zen4), avx512},
        {"macOS, ZMM state in XCR0 but no AVX-512F", ebx_without(on_darwin(zen4), 1u << 16), avx2},
        {"macOS, AVX-512F without FMA", ecx_without(mac_zen4, 1u << 12), avx2},
        {"macOS, AVX-512F but the OS saves no YMM state", xcr0_without(mac_zen4, 1u << 2), none},
        {"macOS, AVX-512F with OSXSAVE clear", ecx_without(mac_zen4, 1u << 27), none},
        {"macOS, Zen 3: AVX2 only", on_darwin(zen3), avx2},
        {"macOS, all zero", on_darwin({0, 0, 0, 0, 0}), none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(velkor_x86_decode(c.r), c.want) << c.what;
}

} // namespace
