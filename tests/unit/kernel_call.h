// A kernel called the way Pd calls it (tests/common/kernel_check.h), as a
// GoogleTest expectation.
#ifndef VELKOR_KERNEL_CALL_H
#define VELKOR_KERNEL_CALL_H

#include "kernel_check.h"

#include <gtest/gtest.h>

inline void run_kernel(t_perfroutine kernel, t_velkor *x, const t_sample *in, const t_sample *knee,
                       const t_sample *cut, t_sample *out, t_int n)
{
    EXPECT_EQ(kcheck::call(kernel, x, in, knee, cut, out, n), "");
}

#endif
