// Random blocks, specials of every kind included, through every kernel on
// every code path, in every floating-point mode and every aliasing
// arrangement Pd can produce (tests/common/kernel_check.h).
#include "kernel_check.h"
#include "velkor_cpu.h"
#include "velkor_paths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
// away that a path needs.
TEST(CpuQuery, DecodesFeaturesFromTheRegisters)
{
    const velkor_x86_regs zen3 = {0x10, 0xfffa3203, 0x219c07ab, 0x207};
    const velkor_x86_regs zen4 = {0x10, 0xfffa3203, 0xf1bf97a9, 0x2e7};
    const velkor_x86_regs nehalem = {0xb, 0x80982201, 0, 0};  // qemu's -cpu Nehalem
    // the registers r with bits taken away (or, for XCR0, put in)
    auto ecx_without = [](velkor_x86_regs r, uint32_t b) { return r.leaf1_ecx &= ~b, r; };
    auto ebx_without = [](velkor_x86_regs r, uint32_t b) { return r.leaf7_ebx &= ~b, r; };
    auto xcr0_without = [](velkor_x86_regs r, uint64_t b) { return r.xcr0 &= ~b, r; };
    auto xcr0_with = [](velkor_x86_regs r, uint64_t b) { return r.xcr0 |= b, r; };
    auto max_leaf = [](velkor_x86_regs r, uint32_t m) { return r.max_leaf = m, r; };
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
        {"all zero", {0, 0, 0, 0}, none},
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
    };
    for (const auto &c : cases)
        EXPECT_EQ(velkor_x86_decode(c.r), c.want) << c.what;
}

} // namespace
