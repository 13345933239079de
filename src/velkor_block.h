/* The one shape of the kernels' inner loop, and what a code path is made
 * of.  A block routine shapes n samples of in into out; each parameter
 * comes either as a constant (k, c and the rescale r belonging to c) or as
 * a signal (knee, cut: n samples each, with the rescale derived from each
 * cut sample).  Which of the two is decided by the caller, once per block;
 * a path supplies one routine for each of the four combinations.  Every
 * routine reads all of a sample's inputs before it writes out[i], so out
 * may be any of the input buffers. */
#ifndef VELKOR_BLOCK_H
#define VELKOR_BLOCK_H

#include "velkor_private.h"

typedef void (*velkor_block)(const t_sample *in, const t_sample *knee, const t_sample *cut,
                             double k, double c, double r, t_sample *out, t_int n);

struct velkor_path_entry
{
    const char *name;
    /* nonzero if this CPU can run the path */
    int (*runs)(void);
    /* [knee from its signal][cut from its signal] */
    velkor_block block[2][2];
};

/* Shared by the paths' entries: the path needs nothing beyond what the
 * build already assumes. */
static inline int velkor_runs_always(void)
{
    return 1;
}

#if (defined(__x86_64__) || defined(__i386__) && defined(__SSE2__)) && defined(__GNUC__)
#define VELKOR_HAVE_X86_PATHS 1
#else
#define VELKOR_HAVE_X86_PATHS 0
#endif

#endif
