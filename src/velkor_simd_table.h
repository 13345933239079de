/* The four inner loops a code path provides, one for each way the
 * parameters reach a kernel.  Each gives the bits of the per-sample loop;
 * how it gets them (and whether it notices that a signal holds still) is the
 * path's business. */
#ifndef VELKOR_SIMD_TABLE_H
#define VELKOR_SIMD_TABLE_H

#include "velkor_private.h"

#include <cstring>

struct velkor_loops
{
    /* knee and cut per sample, factor from each cut */
    void (*signal)(const t_sample *in, const t_sample *knee, const t_sample *cut, t_sample *out,
                   t_int n);
    /* knee, cut and factor fixed for the block */
    void (*fixed)(const t_sample *in, double k, double c, double r, t_sample *out, t_int n);
    /* knee per sample; cut and factor fixed */
    void (*knee)(const t_sample *in, const t_sample *knee, double c, double r, t_sample *out,
                 t_int n);
    /* cut per sample, factor from each cut; knee fixed */
    void (*cut)(const t_sample *in, double k, const t_sample *cut, t_sample *out, t_int n);
};

/* Whether a parameter signal holds one value for the block is decided on
 * bits, not values: a block of -0 next to +0, or of different NaNs, is not
 * one parameter.  A varying signal almost always shows it at its ends. */
static inline uint32_t velkor_bits(const t_sample *p)
{
    uint32_t b;
    std::memcpy(&b, p, sizeof b);
    return b;
}

static inline bool velkor_same_ends(const t_sample *p, t_int n)
{
    return velkor_bits(p) == velkor_bits(p + n - 1);
}

/* Past the ends, chunks keep the test vectorisable and stop it early. */
static inline bool velkor_constant_portable(const t_sample *p, t_int n)
{
    if (!velkor_same_ends(p, n))
        return false;
    uint32_t first = velkor_bits(p);
    for (t_int i = 0; i < n; i += 64)
    {
        t_int end = n - i < 64 ? n : i + 64;
        uint32_t diff = 0;
        for (t_int j = i; j < end; j++)
            diff |= velkor_bits(p + j) ^ first;
        if (diff)
            return false;
    }
    return true;
}

/* Defined only where the build has the path (x86-64, or AArch64, with GCC
 * or Clang). */
extern const velkor_loops velkor_loops_sse2;
extern const velkor_loops velkor_loops_avx2;
extern const velkor_loops velkor_loops_neon;

#if (defined(__x86_64__) || defined(__i386__) && defined(__SSE2__)) && defined(__GNUC__)
#define VELKOR_HAVE_X86_PATHS 1
#else
#define VELKOR_HAVE_X86_PATHS 0
#endif

#if defined(__aarch64__) && defined(__GNUC__)
#define VELKOR_HAVE_NEON_PATH 1
#else
#define VELKOR_HAVE_NEON_PATH 0
#endif

#endif
