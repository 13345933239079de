/* The one shape of the kernels' inner loop, and what a code path is made
 * of.  A block routine shapes n samples of in into out; each parameter
 * comes either as a constant (k, c and the rescale belonging to c) or as
 * a signal (knee, cut: n samples each, with the rescale derived from each
 * cut sample).  Constant knee and cut come as the floats they were: a path
 * that tests the knee on floats needs it exactly so, in every FP mode.  Which of the two is decided by the caller, once per block;
 * a path supplies one routine for each of the four combinations.  Every
 * routine reads all of a sample's inputs before it writes out[i], so out
 * may be any of the input buffers. */
#ifndef VELKOR_BLOCK_H
#define VELKOR_BLOCK_H

#include "velkor_private.h"

#include <cstring>

typedef void (*velkor_block)(const t_sample *in, const t_sample *knee, const t_sample *cut,
                             t_float k, t_float c, double rescale, t_sample *out, t_int n);

struct velkor_path_entry
{
    const char *name;
    /* nonzero if this CPU can run the path */
    int (*runs)(void);
    /* which of the parameter signals vary in the block (VELKOR_KNEE_VARIES,
     * VELKOR_CUT_VARIES): knee and cut hold n (> 0) samples each, or are
     * null where the parameter is not a signal */
    unsigned (*varies)(const t_sample *knee, const t_sample *cut, t_int n);
    /* [knee from its signal][cut from its signal] */
    velkor_block block[2][2];
};

const unsigned VELKOR_KNEE_VARIES = 1, VELKOR_CUT_VARIES = 2;

/* Whether a parameter signal holds one value for the block (a float or
 * [sig~] on the inlet, the usual case) is decided on bits, not values: a
 * block of -0 next to +0, or of different NaNs, is not one parameter.  A
 * varying signal almost always shows it at its ends. */
static inline uint32_t velkor_bits(const t_sample *p)
{
    uint32_t b;
    std::memcpy(&b, p, sizeof b);
    return b;
}

static inline bool velkor_varies_scalar(const t_sample *p, t_int n)
{
    uint32_t first = velkor_bits(p), diff = first ^ velkor_bits(p + n - 1);
    for (t_int i = 1; i < n - 1 && !diff; i++)
        diff |= velkor_bits(p + i) ^ first;
    return diff != 0;
}

static inline unsigned velkor_varies_portable(const t_sample *knee, const t_sample *cut, t_int n)
{
    return (knee && velkor_varies_scalar(knee, n) ? VELKOR_KNEE_VARIES : 0u) |
           (cut && velkor_varies_scalar(cut, n) ? VELKOR_CUT_VARIES : 0u);
}

/* Shared by the paths' entries: the path needs nothing beyond what the
 * build already assumes. */
static inline int velkor_runs_always(void)
{
    return 1;
}

/* x86-64 only: on 32-bit x86 the portable loop may compute on the x87 unit,
 * with more precision than the vector paths. */
#if defined(__x86_64__) && defined(__GNUC__)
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
