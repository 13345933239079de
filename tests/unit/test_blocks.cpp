// Random blocks, specials of every kind included, through every kernel on
// every code path, in every floating-point mode and every aliasing
// arrangement Pd can produce (tests/common/kernel_check.h).
#include "kernel_check.h"
#include "velkor_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(Blocks, EveryPathModeAndAliasingAgreesWithTheModelAndThePortablePath)
{
    kcheck::Draw d(20261222);
    kcheck::Tally t;
    for (int round = 0; round < 3000; round++)
    {
        kcheck::Case c = d.any_case();
        ASSERT_EQ(kcheck::check(c, &t), "") << "round " << round;
    }
    std::printf("[ compared ] %llu samples in %llu blocks\n", t.samples, t.blocks);
}

TEST(PathSelection, ChosenAtLoadAndSwitchable)
{
    int now = velkor_path_current();
    ASSERT_TRUE(velkor_path_available(now));
    EXPECT_TRUE(velkor_path_available(VELKOR_PATH_PORTABLE));
    EXPECT_STREQ(velkor_path_name(VELKOR_PATH_PORTABLE), "portable");
    // the most wanted path the CPU runs is the one taken at load
    for (int p = now + 1; p < velkor_path_count(); p++)
        EXPECT_FALSE(velkor_path_available(p)) << velkor_path_name(p) << " runs but was not chosen";
    std::string names;
    for (int p = 0; p < velkor_path_count(); p++)
        names += std::string(" ") + velkor_path_name(p);
#if defined(__x86_64__) && defined(__GNUC__)
    EXPECT_EQ(names, " portable sse2 avx2");
    EXPECT_TRUE(velkor_path_available(1)) << "SSE2 is the x86-64 baseline";
    EXPECT_EQ(velkor_path_available(2), __builtin_cpu_supports("avx2") != 0);
#elif defined(__aarch64__) && defined(__GNUC__)
    EXPECT_EQ(names, " portable neon");
    EXPECT_STREQ(velkor_path_name(now), "neon") << "every AArch64 CPU has NEON";
#else
    EXPECT_EQ(names, " portable");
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

} // namespace
