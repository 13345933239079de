// Calling a kernel the way Pd does: through an argument vector that
// velkor_dsp() would have built, with the host forbidden meanwhile.
#ifndef VELKOR_KERNEL_CALL_H
#define VELKOR_KERNEL_CALL_H

#include "fake_pd.h"
#include "velkor_private.h"

#include <gtest/gtest.h>

inline void run_kernel(t_perfroutine kernel, t_velkor *x, const t_sample *in, const t_sample *knee,
                       const t_sample *cut, t_sample *out, t_int n)
{
    t_int w[8] = {(t_int)kernel, (t_int)x,   (t_int)in, (t_int)knee,
                  (t_int)cut,    (t_int)out, n,         (t_int)0x5eed};
    int before = fakepd::log.forbidden_calls;
    fakepd::forbidden = true;
    t_int *next = kernel(w);
    fakepd::forbidden = false;
    EXPECT_EQ(next, w + 7) << "a kernel returns the word after its six arguments";
    EXPECT_EQ(w[7], (t_int)0x5eed) << "a kernel must not touch the next routine's words";
    EXPECT_EQ(fakepd::log.forbidden_calls, before) << "a kernel called the host";
}

#endif
