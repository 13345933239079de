/* Everything about the kernels' code paths: what a path is made of, which
 * paths a build has, and how the module chooses and the tests and
 * benchmarks force one.  Internal: none of this is exported from the module.
 *
 * A path is one file, src/velkor_kernels_NAME.cpp (the build takes every
 * such file, and stops where the lists below do not name it), that defines
 * velkor_path_NAME, and one entry in VELKOR_PATH_LIST below.  What the CPU
 * must have for a path is said once, in its entry (needs).  Paths are
 * numbered 0 to velkor_path_count() - 1 in the list's order, which is also
 * the order of preference; 0 is always the portable loop, every other
 * path's reference. */
#ifndef VELKOR_PATHS_H
#define VELKOR_PATHS_H

#include "velkor_private.h"

#include <cstring>

/* x86-64 only: on 32-bit x86 the portable loop may compute on the x87 unit,
 * with more precision than the vector paths. */
#if defined(__x86_64__) && defined(__GNUC__)
#define VELKOR_X86_64 1
#else
#define VELKOR_X86_64 0
#endif
/* On AArch64 NEON carries two doubles a vector.  32-bit ARM's NEON has no
 * double lanes, and the transfer is worked in double: there the portable
 * loop serves. */
#if defined(__aarch64__) && defined(__GNUC__)
#define VELKOR_AARCH64 1
#else
#define VELKOR_AARCH64 0
#endif

/* The paths after the portable loop, least wanted first: X(NAME) for each. */
#if VELKOR_X86_64
#define VELKOR_PATH_LIST(X) X(sse2) X(avx2) X(avx512)
#elif VELKOR_AARCH64
#define VELKOR_PATH_LIST(X) X(neon)
/* WebAssembly SIMD only in a module built for it (-msimd128) */
#elif defined(__wasm_simd128__)
#define VELKOR_PATH_LIST(X) X(simd128)
#else
#define VELKOR_PATH_LIST(X)
#endif
/* Paths only test builds have (VELKOR_TEST_PATHS), after the others and
 * never chosen at load: on x86-64 the AVX-512 path's code on SIMDe's
 * portable intrinsics, so that its logic is checked on CPUs without it. */
#if VELKOR_X86_64 && VELKOR_TEST_PATHS
#define VELKOR_TEST_PATH_LIST(X) X(avx512_emulated)
#else
#define VELKOR_TEST_PATH_LIST(X)
#endif

/* The parameters a block takes either as constants or as signals, in the
 * order of the bits of a block's variety. */
enum
{
    VELKOR_KNEE,
    VELKOR_CUT,
    VELKOR_NPARAMS
};
const unsigned VELKOR_KNEE_VARIES = 1u << VELKOR_KNEE, VELKOR_CUT_VARIES = 1u << VELKOR_CUT;

/* The one shape of the kernels' inner loop.  A block routine shapes n
 * samples of in into out; each parameter comes either as a constant (k, c
 * and the rescale belonging to c) or as a signal (knee, cut: n samples
 * each, with the rescale derived from each cut sample).  Constant knee and
 * cut come as the floats they were: a path that tests the knee on floats
 * needs it exactly so, in every FP mode.  Which of the two is decided by
 * the caller, once per block; a path supplies one routine for each
 * combination.  Every routine reads all of a sample's inputs before it
 * writes out[i], so out may be any of the input buffers. */
typedef void (*velkor_block)(const t_sample *in, const t_sample *knee, const t_sample *cut,
                             t_float k, t_float c, double rescale, t_sample *out, t_int n);

struct velkor_path_entry
{
    const char *name;
    /* the CPU features (bits of velkor_x86_features()) the path's code uses
     * beyond the build's baseline: the path runs where the CPU has all */
    unsigned needs;
    /* which parameter signals vary in the block, as bits (1 << VELKOR_KNEE
     * ...): param[j] holds n (> 0) samples, or is null where parameter j is
     * not a signal */
    unsigned (*varies)(const t_sample *const param[VELKOR_NPARAMS], t_int n);
    /* by the bits of what varies: the routine that takes those parameters
     * from their signals and the others as constants */
    velkor_block block[1u << VELKOR_NPARAMS];
};

/* A path's entry from R<KneeSignal, CutSignal>::run, its block routines. */
template <template <bool, bool> class R>
constexpr velkor_path_entry velkor_path_of(const char *name, unsigned needs,
                                           unsigned (*varies)(const t_sample *const *, t_int))
{
    static_assert(VELKOR_KNEE_VARIES == 1 && VELKOR_CUT_VARIES == 2, "the grid below is in this order");
    return velkor_path_entry{name,
                             needs,
                             varies,
                             {R<false, false>::run, R<true, false>::run, R<false, true>::run, R<true, true>::run}};
}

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

static inline unsigned velkor_varies_portable(const t_sample *const param[VELKOR_NPARAMS], t_int n)
{
    unsigned v = 0;
    for (int j = 0; j < VELKOR_NPARAMS; j++)
        if (param[j] && velkor_varies_scalar(param[j], n))
            v |= 1u << j;
    return v;
}

/* How a path's file defines its entry: VELKOR_PATH(NAME) = ...; */
#define VELKOR_PATH(name)                                                                          \
    extern const velkor_path_entry velkor_path_##name;                                             \
    const velkor_path_entry velkor_path_##name

/* A path's needs where it uses nothing beyond what the build already
 * assumes. */
const unsigned VELKOR_NEEDS_NOTHING = 0;

enum { VELKOR_PATH_PORTABLE = 0 };

/* How many paths this build has (whether this CPU runs them or not). */
int velkor_path_count(void);

/* How many of them, from 0, may be chosen at load: the rest are the paths
 * only tests have. */
int velkor_path_choosable(void);

/* Nonzero if this build has the path and this CPU can run it. */
int velkor_path_available(int path);

/* What the CPU must have for the path (its entry's needs; 0 for a path
 * the build lacks). */
unsigned velkor_path_needs(int path);

/* A short lower-case name ("portable", "sse2", "avx2", ...), or "unknown". */
const char *velkor_path_name(int path);

/* The path the kernels take now. */
int velkor_path_current(void);

/* Makes the kernels take an available path; returns the one taken before,
 * or -1 (changing nothing) if the path is not available.  Not for use
 * while audio runs. */
int velkor_path_select(int path);

#endif
