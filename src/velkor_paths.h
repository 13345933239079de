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

#if defined(_MSC_VER) && !defined(__clang__)
#define VELKOR_NOINLINE __declspec(noinline)
#define VELKOR_INLINE __forceinline
#else
#define VELKOR_NOINLINE __attribute__((noinline))
#define VELKOR_INLINE inline __attribute__((always_inline))
#endif
/* Out of line with the block routines' own arguments: GCC would otherwise
 * drop the unused ones of a copy (.isra), and then the caller moves every
 * argument into its new place before it jumps there. */
#if defined(__GNUC__) && !defined(__clang__)
#define VELKOR_OUT_OF_LINE __attribute__((noinline, noclone))
#else
#define VELKOR_OUT_OF_LINE VELKOR_NOINLINE
#endif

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
 * writes out[i], so out may be any of the input buffers.  It returns next,
 * the kernel's result, so that a kernel's call of it can be its last and
 * need no stack frame. */
typedef t_int *(*velkor_block)(const t_sample *in, const t_sample *knee, const t_sample *cut, t_float k,
                               t_float c, double rescale, t_sample *out, t_int n, t_int *next);

/* The rest of a kernel's call for a block of 2 to 7 samples (w, the
 * kernel's arguments), once the kernel has chosen which parameters come
 * from their signals (the routine's) and which as constants (k, c, and
 * the rescale), and left knee and cut in the record: the block shaped,
 * and, where the cut comes from its signal, its last sample's rescale in
 * the record. */
typedef t_int *(*velkor_short_call)(t_int *w, t_float k, t_float c, double rescale);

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
    /* the same, for a block of 4 to 16 samples alone (R::few4): a kernel
     * that has checked such a block's signals itself (AArch64) calls these
     * straight, which may spare the choice by length that block[]'s make */
    velkor_block few4[1u << VELKOR_NPARAMS];
    /* the same, for a block shorter than 8 samples (R::narrow): the
     * routines of the path's narrowest group, which the kernel calls
     * straight rather than through each wider group's choice of length */
    velkor_block narrow[1u << VELKOR_NPARAMS];
    /* by the same bits: R::short_call, the rest of a kernel's call for a
     * block of 2 to 7 samples, which the x86-64 kernels hand on whole */
    velkor_short_call short_call[1u << VELKOR_NPARAMS];
    /* held[v][h], by the bits of what varies (v) and of signals that may
     * hold still (h, none of v; h = 0 unused): block[v]'s shaping, the
     * signals in h taken as their constants (their last samples), which
     * checks on the way that they hold the constants' bits in each stretch
     * before it shapes the stretch; from the first one where they do not,
     * the scan and the routine it picks take the rest (velkor_rest). */
    velkor_block held[1u << VELKOR_NPARAMS][1u << VELKOR_NPARAMS];
    /* the shortest block whose signals the held routines check: in a
     * shorter one the check costs more than the division per sample it
     * may spare, and its signals go to block[] as they come */
    t_int hold_from;
};

/* The rest of a block of n samples from done on, where a held routine of
 * R<KneeSignal, CutSignal> found the signals in Held no longer holding:
 * Varies, the path's scan, on those signals, and the block routine of R it
 * picks.  Out of line, so that the held routines need no stack frame for
 * it. */
template <template <bool, bool> class R, unsigned (*Varies)(const t_sample *const *, t_int), bool KneeSignal,
          bool CutSignal, unsigned Held>
VELKOR_NOINLINE t_int *velkor_rest(const t_sample *in, const t_sample *knee, const t_sample *cut, t_float k,
                                   t_float c, double rescale, t_sample *out, t_int n, t_int done, t_int *next)
{
    static const velkor_block blocks[1u << VELKOR_NPARAMS] = {R<false, false>::run, R<true, false>::run,
                                                              R<false, true>::run, R<true, true>::run};
    const bool knee_read = KneeSignal || (Held & VELKOR_KNEE_VARIES), cut_read = CutSignal || (Held & VELKOR_CUT_VARIES);
    if (knee_read)
        knee += done;
    if (cut_read)
        cut += done;
    const t_sample *const param[VELKOR_NPARAMS] = {Held & VELKOR_KNEE_VARIES ? knee : nullptr,
                                                   Held & VELKOR_CUT_VARIES ? cut : nullptr};
    const unsigned varies =
        (KneeSignal ? VELKOR_KNEE_VARIES : 0u) | (CutSignal ? VELKOR_CUT_VARIES : 0u) | Varies(param, n - done);
    return blocks[varies](in + done, knee, cut, k, c, rescale, out + done, n - done, next);
}

/* R<KneeFrom, CutFrom>::short_call where R has none better: the block by
 * its narrow routine, and the record's rescale from the cut's last sample
 * beforehand (the routine may write over the cut). */
template <template <bool, bool> class R, bool KneeFrom, bool CutFrom>
t_int *velkor_short_by_narrow(t_int *w, t_float k, t_float c, double rescale)
{
    if (CutFrom)
        ((t_velkor *)w[1])->rescale = (t_float)velkor_rescale(c);
    return R<KneeFrom, CutFrom>::narrow((const t_sample *)w[2], (const t_sample *)w[3], (const t_sample *)w[4], k,
                                        c, rescale, (t_sample *)w[5], w[6], w + 7);
}

/* The held<Held> of a path's routines R<KneeSignal, CutSignal>, whose
 * scan is VARIES: written into R by this macro, so that it is compiled for
 * R's instruction set and inlines R's shape<Held>. */
#define VELKOR_HELD_ROUTINE(R, VARIES)                                                             \
    template <unsigned Held>                                                                       \
    static t_int *held(const t_sample *in, const t_sample *knee, const t_sample *cut, t_float k,   \
                       t_float c, double rescale, t_sample *out, t_int n, t_int *next)             \
    {                                                                                              \
        const t_int done = shape<Held>(in, knee, cut, k, c, rescale, out, n);                      \
        return done == n ? next                                                                    \
                         : velkor_rest<R, VARIES, KneeSignal, CutSignal, Held>(in, knee, cut, k, c, \
                                                                               rescale, out, n,    \
                                                                               done, next);        \
    }

/* A path's entry from R<KneeSignal, CutSignal>::run, its block routines
 * (::few4 those for 4 to 16 samples, ::narrow those for fewer than 8,
 * ::short_call the rest of a kernel's call for 2 to 7),
 * R<KneeSignal, CutSignal>::held<Held>,
 * its held routines, and Varies, its scan. */
template <template <bool, bool> class R, unsigned (*Varies)(const t_sample *const *, t_int)>
constexpr velkor_path_entry velkor_path_of(const char *name, unsigned needs, t_int hold_from)
{
    static_assert(VELKOR_KNEE_VARIES == 1 && VELKOR_CUT_VARIES == 2, "the grid below is in this order");
    const unsigned K = VELKOR_KNEE_VARIES, C = VELKOR_CUT_VARIES;
    velkor_path_entry e = {name,
                           needs,
                           Varies,
                           {R<false, false>::run, R<true, false>::run, R<false, true>::run, R<true, true>::run},
                           {R<false, false>::few4, R<true, false>::few4, R<false, true>::few4, R<true, true>::few4},
                           {R<false, false>::narrow, R<true, false>::narrow, R<false, true>::narrow,
                            R<true, true>::narrow},
                           {R<false, false>::short_call, R<true, false>::short_call,
                            R<false, true>::short_call, R<true, true>::short_call},
                           {},
                           hold_from};
    e.held[0][K] = R<false, false>::template held<K>;
    e.held[0][C] = R<false, false>::template held<C>;
    e.held[0][K | C] = R<false, false>::template held<K | C>;
    e.held[K][C] = R<true, false>::template held<C>;
    e.held[C][K] = R<false, true>::template held<K>;
    return e;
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

/* p, which the compiler may take to be a t_sample's alignment even where
 * it copies bytes from it */
static inline const t_sample *velkor_assume_sample_aligned(const t_sample *p)
{
#if defined(__GNUC__)
    return (const t_sample *)__builtin_assume_aligned(p, alignof(t_sample));
#else
    return p;
#endif
}

/* The eight samples from p on, each XORed with the bits first, ORed into
 * four chains.  The eight are copied as one, so that the compiler may load
 * them in pairs. */
static inline void velkor_xor8(const t_sample *p, uint32_t first, uint32_t d[4])
{
    struct
    {
        uint32_t w[8];
    } b;
    std::memcpy(&b, velkor_assume_sample_aligned(p), sizeof b);
    for (int j = 0; j < 8; j++)
        d[j % 4] |= b.w[j] ^ first;
}

#if defined(__thumb2__) && defined(__GNUC__) && defined(__GCC_ASM_FLAG_OUTPUTS__)
#define VELKOR_T2_HOLD 1
/* velkor_hold8's chains, in the asm operands a, b, c, d (loaded pairs)
 * against v, or kb then cb: eight samples of one signal at the addresses
 * P0, P8, P16 and P24 (of samples 0, 2, 4 and 6), or of both, the knee's
 * at K0..K24 and the cut's at C0..C24; the flags say eq where all held.
 * Each is its first compare (_FIRST, against V) and the rest. */
#define VELKOR_T2_HOLD8_FIRST(P0, P8, V)                                                           \
    "ldrd %[a], %[b], " P0 "\n\tldrd %[c], %[d], " P8 "\n\tcmp %[a], %[" V "]\n\t"
#define VELKOR_T2_HOLD8_ONE_REST(P16, P24)                                                         \
    "itttt eq\n\tcmpeq %[b], %[v]\n\tldrdeq %[a], %[b], " P16 "\n\t"                               \
    "cmpeq %[c], %[v]\n\tcmpeq %[d], %[v]\n\t"                                                     \
    "itttt eq\n\tldrdeq %[c], %[d], " P24 "\n\tcmpeq %[a], %[v]\n\t"                               \
    "cmpeq %[b], %[v]\n\tcmpeq %[c], %[v]\n\t"                                                     \
    "it eq\n\tcmpeq %[d], %[v]"
#define VELKOR_T2_HOLD8_BOTH_REST(K16, K24, C0, C8, C16, C24)                                      \
    "itttt eq\n\tcmpeq %[b], %[kb]\n\tldrdeq %[a], %[b], " K16 "\n\t"                              \
    "cmpeq %[c], %[kb]\n\tcmpeq %[d], %[kb]\n\t"                                                   \
    "itttt eq\n\tldrdeq %[c], %[d], " K24 "\n\tcmpeq %[a], %[kb]\n\t"                              \
    "cmpeq %[b], %[kb]\n\tldrdeq %[a], %[b], " C0 "\n\t"                                           \
    "itttt eq\n\tcmpeq %[c], %[kb]\n\tcmpeq %[d], %[kb]\n\t"                                       \
    "ldrdeq %[c], %[d], " C8 "\n\tcmpeq %[a], %[cb]\n\t"                                           \
    "itttt eq\n\tcmpeq %[b], %[cb]\n\tldrdeq %[a], %[b], " C16 "\n\t"                              \
    "cmpeq %[c], %[cb]\n\tcmpeq %[d], %[cb]\n\t"                                                   \
    "itttt eq\n\tldrdeq %[c], %[d], " C24 "\n\tcmpeq %[a], %[cb]\n\t"                              \
    "cmpeq %[b], %[cb]\n\tcmpeq %[c], %[cb]\n\t"                                                   \
    "it eq\n\tcmpeq %[d], %[cb]"
#else
#define VELKOR_T2_HOLD 0
#endif

/* Whether the eight samples from knee and from cut, of those the bits of
 * Held name, hold the constants' bits kb and cb.  On Thumb-2 (armhf) a
 * chain of conditional compares on loaded pairs does in 1.9 instructions a
 * sample what XOR and OR do in 3: this check is most of what a block of
 * constant knee and cut costs there beyond its shaping. */
template <unsigned Held>
static inline bool velkor_hold8(const t_sample *knee, const t_sample *cut, uint32_t kb, uint32_t cb)
{
#if VELKOR_T2_HOLD
    struct eight
    {
        uint32_t w[8];
    };
    bool same;
    uint32_t a, b, c, d;
    if constexpr (Held == (VELKOR_KNEE_VARIES | VELKOR_CUT_VARIES))
    {
        const eight &k8 = *(const eight *)(const void *)knee, &c8 = *(const eight *)(const void *)cut;
        __asm__(VELKOR_T2_HOLD8_FIRST("[%[k]]", "[%[k], #8]", "kb") VELKOR_T2_HOLD8_BOTH_REST(
                    "[%[k], #16]", "[%[k], #24]", "[%[c8]]", "[%[c8], #8]", "[%[c8], #16]", "[%[c8], #24]")
                : "=@cceq"(same), [a] "=&r"(a), [b] "=&r"(b), [c] "=&r"(c), [d] "=&r"(d)
                : [k] "r"(knee), [c8] "r"(cut), [kb] "r"(kb), [cb] "r"(cb), "m"(k8), "m"(c8));
    }
    else
    {
        const t_sample *p = Held == VELKOR_KNEE_VARIES ? knee : cut;
        const eight &p8 = *(const eight *)(const void *)p;
        const uint32_t v = Held == VELKOR_KNEE_VARIES ? kb : cb;
        __asm__(VELKOR_T2_HOLD8_FIRST("[%[p]]", "[%[p], #8]", "v")
                    VELKOR_T2_HOLD8_ONE_REST("[%[p], #16]", "[%[p], #24]")
                : "=@cceq"(same), [a] "=&r"(a), [b] "=&r"(b), [c] "=&r"(c), [d] "=&r"(d)
                : [p] "r"(p), [v] "r"(v), "m"(p8));
    }
    return same;
#else
    uint32_t d[4] = {0, 0, 0, 0};
    if (Held & VELKOR_KNEE_VARIES)
        velkor_xor8(knee, kb, d);
    if (Held & VELKOR_CUT_VARIES)
        velkor_xor8(cut, cb, d);
    return (d[0] | d[1] | d[2] | d[3]) == 0;
#endif
}

/* Its ends first; then an OR of XORs over the rest with no exit on the
 * way, eight samples a step, the last step overlapping the ones before it:
 * this costs less than a test a sample would spare (the ends almost always
 * tell a varying signal). */
static inline bool velkor_varies_scalar(const t_sample *p, t_int n)
{
    const uint32_t first = velkor_bits(p);
    if (velkor_bits(p + n - 1) != first)
        return true;
    uint32_t d[4] = {0, 0, 0, 0};
    const t_sample *q = p + 1, *end = p + n - 1;
    if (end - q < 8)
        for (; q < end; q++)
            d[0] |= velkor_bits(q) ^ first;
    else
    {
        for (; q + 8 < end; q += 8)
            velkor_xor8(q, first, d);
        velkor_xor8(end - 8, first, d);
    }
    return (d[0] | d[1] | d[2] | d[3]) != 0;
}

static inline unsigned velkor_varies_portable(const t_sample *const param[VELKOR_NPARAMS], t_int n)
{
    unsigned v = 0;
    for (int j = 0; j < VELKOR_NPARAMS; j++)
        if (param[j] && velkor_varies_scalar(param[j], n))
            v |= 1u << j;
    return v;
}

/* The portable block routine: the transfer's definition sample by sample,
 * and the reference every other path must match bit for bit.  It is
 * velkor_transfer() with its steps ordered for the compiler: |s| taken on
 * the float and then widened, which is exact, so the knee test is one
 * test on floats (the test on their widened doubles) and no magnitude is
 * taken twice; c - k hoisted where both hold still; the sign put on the
 * narrowed result, as narrowing and negation commute.  Below the knee the
 * sample itself is stored, not its round trip through double: under the
 * host's flush-to-zero mode that trip would flush a subnormal that passes,
 * and whether it happens would be up to the compiler.  Here, not in the
 * portable path's file, as every kernel shapes a block of one sample with
 * it, and the vector paths blocks shorter than their narrowest group. */
namespace {
template <bool KneeSignal, bool CutSignal>
struct velkor_portable_block
{
    /* The block routine, and with Held (bits of the signals taken as their
     * constants, k and c) its held routine (velkor_path_entry): eight
     * samples a step, each step's stretch of the held signals checked
     * before it is shaped. */
    template <unsigned Held>
    static t_int shape(const t_sample *in, const t_sample *knee, const t_sample *cut, t_float k, t_float c,
                       double rescale, t_sample *out, t_int n)
    {
        const double cminusk = (double)c - (double)k;
        auto sample = [&](t_int i) { one(in, knee, cut, k, c, cminusk, rescale, out, i); };
        t_int i = 0;
        if (Held)
        {
            const uint32_t kb = velkor_bits(&k), cb = velkor_bits(&c);
            for (; i + 8 <= n; i += 8)
            {
                if (!velkor_hold8<Held>(knee + i, cut + i, kb, cb))
                    return i;
                for (t_int j = i; j < i + 8; j++)
                    sample(j);
            }
            for (; i < n; i++)
            {
                if (((Held & VELKOR_KNEE_VARIES) && velkor_bits(knee + i) != kb) ||
                    ((Held & VELKOR_CUT_VARIES) && velkor_bits(cut + i) != cb))
                    return i;
                sample(i);
            }
            return n;
        }
        for (; i < n; i++)
            sample(i);
        return n;
    }
    /* Sample i, cminusk being c - k in double. */
    static VELKOR_INLINE void one(const t_sample *in, const t_sample *knee, const t_sample *cut, t_float k,
                                  t_float c, double cminusk, double rescale, t_sample *out, t_int i)
    {
        t_sample s = in[i], a = std::fabs(s);
        t_float kf = KneeSignal ? knee[i] : k;
        double kd = kf, cd = CutSignal ? (double)cut[i] : (double)c;
        double line = KneeSignal || CutSignal ? cd - kd : cminusk;
        double r = CutSignal ? velkor_rescale(cd) : rescale;
        t_sample y = (t_sample)((kd + ((double)a - kd) * line) * r);
        out[i] = kf > a ? s : s > 0 ? y : -y;
    }
    static t_int *run(const t_sample *in, const t_sample *knee, const t_sample *cut, t_float k, t_float c,
                      double rescale, t_sample *out, t_int n, t_int *next)
    {
        shape<0>(in, knee, cut, k, c, rescale, out, n);
        return next;
    }
    static constexpr velkor_block few4 = run, narrow = run;
    static constexpr velkor_short_call short_call = velkor_short_by_narrow<velkor_portable_block, KneeSignal, CutSignal>;
    VELKOR_HELD_ROUTINE(velkor_portable_block, velkor_varies_portable)
};
} // namespace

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

/* A path's entry (its scan and block routines, for the tests), or null if
 * the build has no such path. */
const velkor_path_entry *velkor_path_entry_of(int path);

/* The path the kernels take now. */
int velkor_path_current(void);

/* Makes the kernels take an available path; returns the one taken before,
 * or -1 (changing nothing) if the path is not available.  Not for use
 * while audio runs. */
int velkor_path_select(int path);

#endif
