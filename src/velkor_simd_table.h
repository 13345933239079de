/* The four inner loops a code path provides.  The perform routines pick the
 * loop for what varies in a block; the path decides how it is computed. */
#ifndef VELKOR_SIMD_TABLE_H
#define VELKOR_SIMD_TABLE_H

#include "velkor_private.h"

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

/* Defined only where the build has the path (x86-64 with GCC or Clang). */
extern const velkor_loops velkor_loops_sse2;
extern const velkor_loops velkor_loops_avx2;

#if (defined(__x86_64__) || defined(__i386__) && defined(__SSE2__)) && defined(__GNUC__)
#define VELKOR_HAVE_X86_PATHS 1
#else
#define VELKOR_HAVE_X86_PATHS 0
#endif

#endif
