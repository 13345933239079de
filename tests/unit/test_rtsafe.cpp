// No kernel allocates or frees memory, on any path, in any state: the C
// allocator is replaced in this test executable and counts what happens
// while a kernel runs.  (Host calls are caught by the stand-in host.)
#include "alloc_hooks.h"
#include "kernel_call.h"
#include "velkor_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(RealTime, NoKernelAllocates)
{
    // the counter itself must see an allocation, or it proves nothing
    velkor_alloc::armed = true;
    delete new volatile int(1);
    velkor_alloc::armed = false;
    ASSERT_EQ(velkor_alloc::allocations.load(), 1u);
    ASSERT_EQ(velkor_alloc::frees.load(), 1u);
    velkor_alloc::allocations = 0, velkor_alloc::frees = 0;

    const t_perfroutine kernels[] = {velkor1_perform, velkor2_perform, velkor3_perform};
    std::vector<float> in(8192), knee(8192, 0.1f), cut(8192, 0.3f), out(8192);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = (float)(i % 200) / 100 - 1, cut[i] = i % 3 ? 0.3f : 0.0f;
    int before = velkor_path_current(), runs = 0;
    for (int path = 0; path < VELKOR_PATH_COUNT; path++)
    {
        if (!velkor_path_available(path))
            continue;
        velkor_path_select(path);
        for (t_perfroutine k : kernels)
            for (int16_t mute : {(int16_t)0, (int16_t)1})
                for (int16_t sel : {(int16_t)0, (int16_t)1})
                    for (t_int n : {0, 1, 7, 64, 8192})
                    {
                        t_velkor x;
                        std::memset(&x, 0, sizeof x);
                        x.knee = 0.1f, x.cut = 0.3f, x.rescale = 3.0f, x.mute = mute, x.knee_is_signal = sel;
                        velkor_alloc::armed = true;
                        run_kernel(k, &x, in.data(), knee.data(), cut.data(), out.data(), n);
                        velkor_alloc::armed = false;
                        runs++;
                    }
    }
    velkor_path_select(before);
    EXPECT_EQ(velkor_alloc::allocations.load(), 0u) << "allocations inside kernels";
    EXPECT_EQ(velkor_alloc::frees.load(), 0u) << "frees inside kernels";
    std::printf("[ counted  ] %d kernel runs, %llu allocations inside them\n", runs,
                velkor_alloc::allocations.load());
}

} // namespace
