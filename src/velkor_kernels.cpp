/* velkor~ signal kernels.  All three share the argument vector that
 * velkor_dsp() builds: w[1] record, w[2] input, w[3] knee, w[4] cut,
 * w[5] output, w[6] block length.  Each is one routine, velkor_perform(),
 * with the parameters' sources fixed; the output may be any of the input
 * buffers (Pd usually hands us the cut buffer).  No allocation, no host
 * calls: this file and the paths' files make a library of their own that
 * links nothing of Pd's. */
#include "velkor_paths.h"
#include "velkor_cpu.h"

#if VELKOR_AARCH64
#include <arm_neon.h>
#endif
#if VELKOR_X86_64
#include <emmintrin.h>

#include "velkor_simd_sse.h"
#include "velkor_simd.h"
#endif

/* The held check from 8 samples on: armhf's instructions with constant
 * knee and cut at n = 4 are 165 without it and 197 with it, at n = 8 about
 * 320 without and 265 with. */
static constexpr t_int velkor_portable_hold_from = 8;
static const velkor_path_entry velkor_path_portable = velkor_path_of<velkor_portable_block, velkor_varies_portable>(
    "portable", VELKOR_NEEDS_NOTHING, velkor_portable_hold_from);

/* The table, in the order of the lists in velkor_paths.h; the first
 * velkor_nchosen may be chosen at load. */
#define VELKOR_DECLARE_PATH(name) extern const velkor_path_entry velkor_path_##name;
#define VELKOR_TABLE_ENTRY(name) &velkor_path_##name,
#define VELKOR_COUNT_PATH(name) +1
VELKOR_PATH_LIST(VELKOR_DECLARE_PATH)
VELKOR_TEST_PATH_LIST(VELKOR_DECLARE_PATH)
static const velkor_path_entry *const velkor_paths[] = {
    &velkor_path_portable, VELKOR_PATH_LIST(VELKOR_TABLE_ENTRY) VELKOR_TEST_PATH_LIST(VELKOR_TABLE_ENTRY)};
static constexpr int velkor_npaths = (int)(sizeof velkor_paths / sizeof velkor_paths[0]);
static const int velkor_nchosen = 1 VELKOR_PATH_LIST(VELKOR_COUNT_PATH);

/* Chosen once while the module loads (until then, and for anyone calling
 * a kernel from another constructor, the portable loop). */
static int velkor_path_now = VELKOR_PATH_PORTABLE;
static const velkor_path_entry *velkor_now = &velkor_path_portable;

/* The exported kernels start a cache line, so that where the first
 * decisions of a call fall does not move with the code around them (in Pd
 * at [block~ 1] and [block~ 4] a kernel's place moved its call by 0.2 to
 * 0.4 ns). */
#if defined(__GNUC__)
#define VELKOR_ALIGN64 __attribute__((aligned(64)))
#else
#define VELKOR_ALIGN64
#endif

/* v, which the compiler must take as unknown where it comes from. */
template <class T>
static inline T velkor_in_register(T v)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(v));
#endif
    return v;
}

/* The block's knee and cut (k, c): those from a signal its last sample,
 * which the record then keeps; the others the record's. */
template <bool KneeSignal, bool CutSignal>
static VELKOR_INLINE void velkor_take_last(t_velkor *x, const t_sample *knee, const t_sample *cut, t_int n,
                                           t_float &k, t_float &c)
{
    k = KneeSignal ? knee[n - 1] : x->knee;
    c = CutSignal ? cut[n - 1] : x->cut;
    if (KneeSignal)
        x->knee = k;
    if (CutSignal)
        x->cut = c;
}

/* The rescale that goes with the block's cut c: with knee or cut from a
 * signal, the rule's, which the record then keeps; with both from the
 * record, the record's as it stands. */
template <bool KneeSignal, bool CutSignal>
static VELKOR_INLINE double velkor_take_rescale(t_velkor *x, t_float c)
{
    if (!(KneeSignal || CutSignal))
        return (double)x->rescale;
    const double rescale = velkor_rescale(c);
    x->rescale = (t_float)rescale;
    return rescale;
}

/* Silence for a muted block; the record is left alone.  Four samples a
 * store, the last one overlapping those before it, and the index hidden
 * from the compiler, which would otherwise make the loop a call of memset
 * (the kernels call no library). */
static void velkor_zero(t_sample *out, t_int n)
{
    struct four
    {
        t_sample s[4];
    };
    const four zeros = {};
    if (n < 4)
    {
        for (t_int i = 0; i < n; i = velkor_in_register(i + 1))
            out[i] = 0;
        return;
    }
    for (t_int i = 0; i < n - 4; i = velkor_in_register(i + 4))
        std::memcpy(out + i, &zeros, sizeof zeros);
    std::memcpy(out + n - 4, &zeros, sizeof zeros);
}

#if VELKOR_AARCH64
/* The longest block whose signals the kernel checks itself, whole, before
 * it picks the routine: up to 16 samples the check is four loads a signal
 * at most, and the routine then runs no check and no set-up for one.
 * With the paths' few4 routines, qemu's instructions a call with constant
 * knee and cut are at n = 4 91 (110 with the ends checked alone and the
 * division per sample), at n = 8 113 (139 with the held routine), at
 * n = 16 169 (190); checking up to 32 samples here would cost 4 more at
 * each of these, and the held routine checks a block of 17 to 32 whole
 * itself (velkor_neon::HOLD_WHOLE). */
static constexpr t_int velkor_check_to = 16;
static_assert(velkor_check_to <= 16, "the paths' few4 routines take 4 to 16 samples");

/* Which of the parameter signals (KneeSignal, CutSignal) vary in a block
 * of 4 to velkor_check_to samples, as bits: every sample's bits against
 * those of the last one (k, c), four at a time, the loads overlapping
 * where the block is not a whole number of them. */
template <bool KneeSignal, bool CutSignal>
static VELKOR_INLINE unsigned velkor_varies_short(const t_sample *knee, const t_sample *cut, t_int n, t_float k,
                                                   t_float c)
{
    auto off = [n](const t_sample *p, t_float last) {
        const uint32x4_t b = vreinterpretq_u32_f32(vdupq_n_f32(last));
        uint32x4_t d = vorrq_u32(veorq_u32(vreinterpretq_u32_f32(vld1q_f32(p)), b),
                                 veorq_u32(vreinterpretq_u32_f32(vld1q_f32(p + n - 4)), b));
        if (n > 8)
            d = vorrq_u32(d, vorrq_u32(veorq_u32(vreinterpretq_u32_f32(vld1q_f32(p + 4)), b),
                                       veorq_u32(vreinterpretq_u32_f32(vld1q_f32(p + n - 8)), b)));
        return d;
    };
    if constexpr (KneeSignal && CutSignal)
    {
        /* the knee's deviation in the low half, the cut's in the high */
        uint32x4_t m = vpmaxq_u32(off(knee, k), off(cut, c));
        m = vpmaxq_u32(m, m);
        const uint32x2_t both = vget_low_u32(m);
        const uint64_t set = vget_lane_u64(vreinterpret_u64_u32(vtst_u32(both, both)), 0);
        static_assert(VELKOR_KNEE_VARIES == 1 && VELKOR_CUT_VARIES == 2, "the knee's bit 31, the cut's 32");
        return (unsigned)(set >> 31) & 3u;
    }
    else if constexpr (KneeSignal)
        return vmaxvq_u32(off(knee, k)) ? VELKOR_KNEE_VARIES : 0u;
    else
        return vmaxvq_u32(off(cut, c)) ? VELKOR_CUT_VARIES : 0u;
}
#endif

/* Whether a signal's ends differ, for a short block in a build of the
 * portable loop alone, which needs no varies bits for one. */
template <bool KneeSignal, bool CutSignal>
static VELKOR_INLINE bool velkor_ends_differ(const t_sample *knee, const t_sample *cut, t_int n)
{
    return (KneeSignal && velkor_bits(knee) != velkor_bits(knee + n - 1)) ||
           (CutSignal && velkor_bits(cut) != velkor_bits(cut + n - 1));
}

/* Whether a signal's samples between its ends, which hold the bits of its
 * last (k or c), differ from them: for a block of three samples in a build
 * of the portable loop alone (longer ones are checked by halves), where
 * shaping with the constants spares more than this costs (armhf, constant
 * knee and cut, n = 4 when it took those: 165 instructions with the
 * division per sample, 149 with this). */
template <bool KneeSignal, bool CutSignal>
static VELKOR_INLINE bool velkor_inside_varies(const t_sample *knee, const t_sample *cut, t_int n, t_float k,
                                               t_float c)
{
    const uint32_t kb = velkor_bits(&k), cb = velkor_bits(&c);
    uint32_t d = 0;
    for (t_int i = 1; i < n - 1; i++)
        d |= (KneeSignal ? velkor_bits(knee + i) ^ kb : 0u) | (CutSignal ? velkor_bits(cut + i) ^ cb : 0u);
    return d != 0;
}

/* Whether samples 0 to Half - 1 and n - Half to n - 1 of knee and cut
 * (Half = 4 or 8, Half <= n <= 2 Half), of those the bits of Held name,
 * hold the constants' bits kb and cb.  On Thumb-2 one chain of
 * velkor_hold8's kind does both: it leaves early where the cut's first
 * sample, then the knee's, differs (a varying signal almost always shows
 * it there), skips the second half where n = Half and reaches it from the
 * block's end, with no registers of its own for its addresses. */
template <int Half, unsigned Held>
static VELKOR_INLINE bool velkor_hold_halves(const t_sample *knee, const t_sample *cut, t_int n, uint32_t kb,
                                             uint32_t cb)
{
    static_assert(Half == 4 || Half == 8, "the chains are of 4 and 8 samples");
#if VELKOR_T2_HOLD
    struct both_halves
    {
        uint32_t w[2 * Half];
    };
    bool same;
    uint32_t a, b, c, d;
    const t_sample *t;
#define VELKOR_T2_LEAVE "bne 1f\n\t"
#define VELKOR_T2_TAIL(half) "\n\t" VELKOR_T2_LEAVE "cmp %[n], #" half "\n\tbeq 1f\n\t"
#define VELKOR_T2_OUT : "=@cceq"(same), [a] "=&r"(a), [b] "=&r"(b), [c] "=&r"(c), [d] "=&r"(d), [t] "=&r"(t)
    if constexpr (Held == (VELKOR_KNEE_VARIES | VELKOR_CUT_VARIES))
    {
        const both_halves &kh = *(const both_halves *)(const void *)knee,
                          &ch = *(const both_halves *)(const void *)cut;
        /* the tails' chains move their address from one signal's end to
         * the other's on the way */
        if constexpr (Half == 8)
            __asm__("ldr %[a], [%[c8]]\n\tcmp %[a], %[cb]\n\t" VELKOR_T2_LEAVE
                    VELKOR_T2_HOLD8_FIRST("[%[k]]", "[%[k], #8]", "kb") VELKOR_T2_LEAVE
                    VELKOR_T2_HOLD8_BOTH_REST("[%[k], #16]", "[%[k], #24]", "[%[c8]]", "[%[c8], #8]",
                                              "[%[c8], #16]", "[%[c8], #24]")
                    VELKOR_T2_TAIL("8") "add %[t], %[k], %[n], lsl #2\n\t"
                    VELKOR_T2_HOLD8_FIRST("[%[t], #-32]", "[%[t], #-24]", "kb")
                    "itttt eq\n\tcmpeq %[b], %[kb]\n\tldrdeq %[a], %[b], [%[t], #-16]\n\t"
                    "cmpeq %[c], %[kb]\n\tcmpeq %[d], %[kb]\n\t"
                    "itttt eq\n\tldrdeq %[c], %[d], [%[t], #-8]\n\tcmpeq %[a], %[kb]\n\t"
                    "cmpeq %[b], %[kb]\n\taddeq %[t], %[c8], %[n], lsl #2\n\t"
                    "itttt eq\n\tldrdeq %[a], %[b], [%[t], #-32]\n\tcmpeq %[c], %[kb]\n\t"
                    "cmpeq %[d], %[kb]\n\tldrdeq %[c], %[d], [%[t], #-24]\n\t"
                    "itttt eq\n\tcmpeq %[a], %[cb]\n\tcmpeq %[b], %[cb]\n\t"
                    "ldrdeq %[a], %[b], [%[t], #-16]\n\tcmpeq %[c], %[cb]\n\t"
                    "itttt eq\n\tcmpeq %[d], %[cb]\n\tldrdeq %[c], %[d], [%[t], #-8]\n\t"
                    "cmpeq %[a], %[cb]\n\tcmpeq %[b], %[cb]\n\t"
                    "itt eq\n\tcmpeq %[c], %[cb]\n\tcmpeq %[d], %[cb]\n"
                    "1:" VELKOR_T2_OUT
                    : [k] "r"(knee), [c8] "r"(cut), [n] "r"(n), [kb] "r"(kb), [cb] "r"(cb), "m"(kh), "m"(ch));
        else
            __asm__(VELKOR_T2_HOLD8_FIRST("[%[c8]]", "[%[c8], #8]", "cb") VELKOR_T2_LEAVE
                    "itttt eq\n\tcmpeq %[b], %[cb]\n\tcmpeq %[c], %[cb]\n\t"
                    "cmpeq %[d], %[cb]\n\tldrdeq %[a], %[b], [%[k]]\n\t"
                    "itttt eq\n\tldrdeq %[c], %[d], [%[k], #8]\n\tcmpeq %[a], %[kb]\n\t"
                    "cmpeq %[b], %[kb]\n\tcmpeq %[c], %[kb]\n\t"
                    "it eq\n\tcmpeq %[d], %[kb]"
                    VELKOR_T2_TAIL("4") "add %[t], %[c8], %[n], lsl #2\n\t"
                    VELKOR_T2_HOLD8_FIRST("[%[t], #-16]", "[%[t], #-8]", "cb")
                    "itttt eq\n\tcmpeq %[b], %[cb]\n\tcmpeq %[c], %[cb]\n\t"
                    "cmpeq %[d], %[cb]\n\taddeq %[t], %[k], %[n], lsl #2\n\t"
                    "itttt eq\n\tldrdeq %[a], %[b], [%[t], #-16]\n\tldrdeq %[c], %[d], [%[t], #-8]\n\t"
                    "cmpeq %[a], %[kb]\n\tcmpeq %[b], %[kb]\n\t"
                    "itt eq\n\tcmpeq %[c], %[kb]\n\tcmpeq %[d], %[kb]\n"
                    "1:" VELKOR_T2_OUT
                    : [k] "r"(knee), [c8] "r"(cut), [n] "r"(n), [kb] "r"(kb), [cb] "r"(cb), "m"(kh), "m"(ch));
    }
    else
    {
        const t_sample *p = Held == VELKOR_KNEE_VARIES ? knee : cut;
        const both_halves &ph = *(const both_halves *)(const void *)p;
        const uint32_t v = Held == VELKOR_KNEE_VARIES ? kb : cb;
        if constexpr (Half == 8)
            __asm__(VELKOR_T2_HOLD8_FIRST("[%[p]]", "[%[p], #8]", "v") VELKOR_T2_LEAVE
                    VELKOR_T2_HOLD8_ONE_REST("[%[p], #16]", "[%[p], #24]")
                    VELKOR_T2_TAIL("8") "add %[t], %[p], %[n], lsl #2\n\t"
                    VELKOR_T2_HOLD8_FIRST("[%[t], #-32]", "[%[t], #-24]", "v")
                    VELKOR_T2_HOLD8_ONE_REST("[%[t], #-16]", "[%[t], #-8]") "\n"
                    "1:" VELKOR_T2_OUT
                    : [p] "r"(p), [n] "r"(n), [v] "r"(v), "m"(ph));
        else
            __asm__(VELKOR_T2_HOLD8_FIRST("[%[p]]", "[%[p], #8]", "v") VELKOR_T2_LEAVE
                    "ittt eq\n\tcmpeq %[b], %[v]\n\tcmpeq %[c], %[v]\n\tcmpeq %[d], %[v]"
                    VELKOR_T2_TAIL("4") "add %[t], %[p], %[n], lsl #2\n\t"
                    VELKOR_T2_HOLD8_FIRST("[%[t], #-16]", "[%[t], #-8]", "v")
                    "ittt eq\n\tcmpeq %[b], %[v]\n\tcmpeq %[c], %[v]\n\tcmpeq %[d], %[v]\n"
                    "1:" VELKOR_T2_OUT
                    : [p] "r"(p), [n] "r"(n), [v] "r"(v), "m"(ph));
    }
#undef VELKOR_T2_OUT
#undef VELKOR_T2_TAIL
#undef VELKOR_T2_LEAVE
    return same;
#else
    uint32_t d = 0;
    for (t_int i = 0; i < Half; i++)
        d |= ((Held & VELKOR_KNEE_VARIES) ? (velkor_bits(knee + i) ^ kb) | (velkor_bits(knee + n - Half + i) ^ kb)
                                          : 0u) |
             ((Held & VELKOR_CUT_VARIES) ? (velkor_bits(cut + i) ^ cb) | (velkor_bits(cut + n - Half + i) ^ cb) : 0u);
    return d == 0;
#endif
}

/* Shapes Half to 2 Half samples (Half = 4 or 8; each sample reads only
 * its own input before it writes) with the constants k and c, unrolled,
 * for a build of the portable loop alone: the first Half, then the rest,
 * from 8 on by one jump into an unrolled tail by n, where a loop tests n
 * at every sample (armhf, constant knee and cut, n = 16: 12 instructions
 * fewer). */
template <int Half>
static VELKOR_INLINE void velkor_shape_halves(const t_sample *in, t_float k, t_float c, double rescale,
                                              t_sample *out, t_int n)
{
    typedef velkor_portable_block<false, false> P;
    const double cminusk = (double)c - (double)k;
    /* by calls the compiler must inline, where it keeps a lambda of its
     * body out of line */
#define VELKOR_ONE_AT(i) P::one(in, nullptr, nullptr, k, c, cminusk, rescale, out, i)
    for (t_int i = 0; i < Half; i++)
        VELKOR_ONE_AT(i);
    if constexpr (Half == 4)
        for (t_int i = Half; i < n; i++)
            VELKOR_ONE_AT(i);
    else
        switch (n)
        {
        case 16: VELKOR_ONE_AT(15); [[fallthrough]];
        case 15: VELKOR_ONE_AT(14); [[fallthrough]];
        case 14: VELKOR_ONE_AT(13); [[fallthrough]];
        case 13: VELKOR_ONE_AT(12); [[fallthrough]];
        case 12: VELKOR_ONE_AT(11); [[fallthrough]];
        case 11: VELKOR_ONE_AT(10); [[fallthrough]];
        case 10: VELKOR_ONE_AT(9); [[fallthrough]];
        case 9: VELKOR_ONE_AT(8); [[fallthrough]];
        default: break;
        }
#undef VELKOR_ONE_AT
}
#if VELKOR_X86_64
/* The rest of a block of 2 to 7 samples on x86-64 whose signals do not
 * all differ at their ends (KneeEnds, CutEnds: those that do): those
 * that hold still all through are shaped as constants, which spares the
 * division per sample.  Their samples are checked one at a time: Pd
 * fills an inlet that gets floats with a store a sample just before the
 * call, and a wider load of those samples waits for all of them (Pd
 * 0.53.1, [block~ 4], floats into both inlets: 16-18 ns a call with the
 * signals loaded four samples at a time, 9-10 with them checked one at a
 * time). */
template <bool KneeSignal, bool CutSignal>
VELKOR_OUT_OF_LINE static t_int *velkor_short_x86_held(t_int *w, t_float k, t_float c, bool knee_ends,
                                                       bool cut_ends)
{
    t_velkor *x = (t_velkor *)w[1];
    const t_sample *knee = (const t_sample *)w[3];
    const t_sample *cut = (const t_sample *)w[4];
    const t_int n = w[6];
    /* the samples between the ends against the last one's bits: 1 to 3,
     * and n - 3 and n - 2 beyond 5 samples, which cover them all below 8 */
    auto inside = [n](const t_sample *p, t_float last) {
        const uint32_t b = velkor_bits(&last);
        if (n < 4)
            return n == 3 && velkor_bits(p + 1) != b;
        uint32_t d = (velkor_bits(p + 1) ^ b) | (velkor_bits(p + 2) ^ b) | (velkor_bits(p + 3) ^ b);
        if (n > 5)
            d |= (velkor_bits(p + n - 3) ^ b) | (velkor_bits(p + n - 2) ^ b);
        return d != 0;
    };
    const bool knee_varies = knee_ends || (KneeSignal && inside(knee, k));
    const bool cut_varies = cut_ends || (CutSignal && inside(cut, c));
    const double rescale = cut_varies ? 0 : velkor_take_rescale<KneeSignal, CutSignal>(x, c);
    return velkor_now->short_call[(knee_varies ? VELKOR_KNEE_VARIES : 0u) | (cut_varies ? VELKOR_CUT_VARIES : 0u)](
        w, k, c, rescale);
}

/* A block of 2 to 7 samples on x86-64: the kernel leaves knee and cut in
 * the record, checks the signals itself and hands the block on whole to
 * the path's short_call, which shapes it in one group or two and, where
 * the cut varies, takes the record's rescale from its own division (Pd
 * 0.53.1, [block~ 4], both per sample: 4.7 -> 3.5 ns a call on AVX-512,
 * 1.9 -> 1.4 times [clip~]).  Signals that differ at their ends, the
 * usual kind, are taken as they come at once. */
template <bool KneeSignal, bool CutSignal>
static VELKOR_INLINE t_int *velkor_short_x86(t_int *w, t_velkor *x, const t_sample *in, const t_sample *knee,
                                             const t_sample *cut, t_sample *out, t_int n)
{
    t_float k, c;
    velkor_take_last<KneeSignal, CutSignal>(x, knee, cut, n, k, c);
    const bool knee_ends = KneeSignal && velkor_bits(knee) != velkor_bits(knee + n - 1);
    const bool cut_ends = CutSignal && velkor_bits(cut) != velkor_bits(cut + n - 1);
    if (CutSignal && cut_ends && knee_ends == KneeSignal)
    {
        /* two samples here, in half a group of SSE2, the baseline's, which
         * every x86-64 path would take for them: no call to choose (Pd
         * 0.53.1, [block~ 2], both per sample, AVX-512: 3.9 -> 3.7 ns a
         * call, 1.55 -> 1.36-1.46 times [clip~]) */
        if (n == 2)
        {
            const double last = velkor_simd_part<velkor_sse2, KneeSignal, CutSignal>(in, knee, cut, k, c, 0, out, 2);
            x->rescale = (t_float)last;
            return w + 7;
        }
        return velkor_now->short_call[(KneeSignal ? VELKOR_KNEE_VARIES : 0u) | (CutSignal ? VELKOR_CUT_VARIES : 0u)](
            w, k, c, 0);
    }
    return velkor_short_x86_held<KneeSignal, CutSignal>(w, k, c, knee_ends, cut_ends);
}
#endif

/* How a kernel reaches the block routines of the path it takes: through
 * the path's entry; by name, the portable loop's, inlined into the kernel
 * so that they cost no call (on armhf one whose arguments go on the
 * stack), for a block of one sample (Inline: no vector code gains on one
 * sample: in Pd at [block~ 1] SSE2's group of one took 3.8 ns a call
 * against 3.5 for the portable loop's sample), and for a short block
 * (Short) in a build with the portable loop alone (armhf, say), which has
 * no choice to make.  A long block's loop is left out of line, where it
 * has the registers to itself. */
enum { VELKOR_BY_ENTRY, VELKOR_SHORT, VELKOR_ONE };
template <int How, class... A>
static VELKOR_INLINE t_int *velkor_block_of(const velkor_path_entry *path, unsigned v, A... a)
{
    if constexpr (How == VELKOR_ONE || (How == VELKOR_SHORT && velkor_npaths == 1))
        switch (v)
        {
        case 0: return velkor_portable_block<false, false>::run(a...);
        case VELKOR_KNEE_VARIES: return velkor_portable_block<true, false>::run(a...);
        case VELKOR_CUT_VARIES: return velkor_portable_block<false, true>::run(a...);
        default: return velkor_portable_block<true, true>::run(a...);
        }
    return path->block[v](a...);
}

/* Every kernel: knee and cut from their signals or from the record, as
 * the template arguments say.  What a call must do is decided first, and
 * nothing else is done: a muted block is silence; otherwise the record
 * takes what came from a signal (its last sample) and the rescale that
 * goes with the cut, before the block, which may overwrite the parameter
 * buffers (and then no value need outlive the block's routine).  With both
 * from the record, its rescale is applied as it stands, even where it is
 * not 1/cut.
 *
 * A parameter signal that holds still is handed on as a constant, which
 * spares the division per sample where the cut holds still; this is the
 * only place that decides it.  A block of one sample holds its signals
 * still.  A short block's signals the kernel checks whole itself where
 * that costs less than the held routine (AArch64 from 4 to 16 samples,
 * x86-64 from 2 to 7, a portable-only build below 17).  Otherwise a signal whose ends differ
 * varies; in a block of two samples the ends are all there is, and in one
 * shorter than the path's hold_from the signals are taken as they come,
 * as the check would cost more than it spares.  Otherwise, as far as the path's held routine finds the signals
 * at their last samples' bits, it shapes with them as constants, and the
 * scan picks the routine for the rest (a routine that takes a parameter
 * from its signal gives the same bits where that signal holds the
 * constant's, so where the split falls changes no result). */
template <bool KneeSignal, bool CutSignal>
static inline t_int *velkor_perform(t_int *w)
{
    t_velkor *x = (t_velkor *)w[1];
    const t_sample *in = (const t_sample *)w[2];
    const t_sample *knee = (const t_sample *)w[3];
    const t_sample *cut = (const t_sample *)w[4];
    t_sample *out = (t_sample *)w[5];
    t_int n = w[6];
    if (x->mute)
    {
        velkor_zero(out, n);
        return w + 7;
    }
    /* a block whose signals the kernel checks itself, told apart first:
     * it is no block of one sample, nor an empty one */
#if VELKOR_AARCH64
    const bool checked = (KneeSignal || CutSignal) && (uint64_t)n - 4 <= (uint64_t)velkor_check_to - 4;
#else
    const bool checked = false;
#endif
#if VELKOR_X86_64
    /* x86-64: a block of one sample first, straight on from the entry, in
     * the portable loop; then those of 2 to 7 samples, handed on whole */
    if (n == 1)
    {
        t_float k, c;
        velkor_take_last<KneeSignal, CutSignal>(x, knee, cut, 1, k, c);
        const double rescale = velkor_take_rescale<KneeSignal, CutSignal>(x, c);
        return velkor_portable_block<false, false>::run(in, knee, cut, k, c, rescale, out, 1, w + 7);
    }
    if ((uint64_t)n - 2 < 6)
        return velkor_short_x86<KneeSignal, CutSignal>(w, x, in, knee, cut, out, n);
#endif
    if (!checked && n <= 0)
        return w + 7;
    t_float k, c;
    velkor_take_last<KneeSignal, CutSignal>(x, knee, cut, n, k, c);
    const double rescale = velkor_take_rescale<KneeSignal, CutSignal>(x, c);
    /* a build of the portable loop alone has no other path to take, and
     * its routines are then called by name (armhf: three loads fewer) */
    const velkor_path_entry *path = velkor_npaths == 1 ? &velkor_path_portable : velkor_now;
#if VELKOR_AARCH64
    if (checked)
        return path->few4[velkor_varies_short<KneeSignal, CutSignal>(knee, cut, n, k, c)](in, knee, cut, k, c,
                                                                                        rescale, out, n, w + 7);
#endif
    const unsigned signals = (KneeSignal ? VELKOR_KNEE_VARIES : 0u) | (CutSignal ? VELKOR_CUT_VARIES : 0u);
    /* a portable-only build with parameter signals: the blocks of one and
     * two samples told apart by one test, which spares the longer ones a
     * test of n each (armhf, constant knee and cut: n = 1 55 -> 56
     * instructions, n = 4 142 -> 141, n = 32 759 -> 751) */
    if (velkor_npaths == 1 && (KneeSignal || CutSignal) && n <= 2)
    {
        const unsigned v = n == 2 && velkor_ends_differ<KneeSignal, CutSignal>(knee, cut, n) ? signals : 0u;
        return n == 2 ? velkor_block_of<VELKOR_SHORT>(path, v, in, knee, cut, k, c, rescale, out, n, w + 7)
                      : velkor_block_of<VELKOR_ONE>(path, 0, in, knee, cut, k, c, rescale, out, n, w + 7);
    }
    if (n == 1)
        return velkor_block_of<VELKOR_ONE>(path, 0, in, knee, cut, k, c, rescale, out, n, w + 7);
    if (!(KneeSignal || CutSignal))
        return velkor_block_of<VELKOR_BY_ENTRY>(path, 0, in, knee, cut, k, c, rescale, out, n, w + 7);
    /* a portable-only build, 3 to 7 samples: every sample checked, with
     * no varies bits to build; from 4 on as two halves, held ones shaped
     * with the constants inlined (armhf, constant knee and cut, n = 4:
     * 148 -> 142 instructions, 135 by halves) */
    if (velkor_npaths == 1 && n < velkor_portable_hold_from)
    {
        if (n > 3 && velkor_hold_halves<4, signals>(knee, cut, n, velkor_bits(&k), velkor_bits(&c)))
        {
            velkor_shape_halves<4>(in, k, c, rescale, out, n);
            return w + 7;
        }
        const bool vary = n > 3 || velkor_ends_differ<KneeSignal, CutSignal>(knee, cut, n) ||
                          velkor_inside_varies<KneeSignal, CutSignal>(knee, cut, n, k, c);
        return velkor_block_of<VELKOR_SHORT>(path, vary ? signals : 0u, in, knee, cut, k, c, rescale, out, n, w + 7);
    }
    /* a portable-only build, 8 to 16 samples: the held check (two of
     * eight samples) before the varies bits, and the constants' shaping
     * inlined, which spares those bits and the held routine's call and
     * set-up (armhf, constant knee and cut: n = 8 230 -> 224 instructions,
     * n = 16 416 -> 393; per-sample cut, n = 8: 5 for the check) */
    if (velkor_npaths == 1 && (uintptr_t)n - 8 <= 8)
    {
        const uint32_t kb = velkor_bits(&k), cb = velkor_bits(&c);
        if (velkor_hold_halves<8, signals>(knee, cut, n, kb, cb))
        {
            velkor_shape_halves<8>(in, k, c, rescale, out, n);
            return w + 7;
        }
    }
    const unsigned varies =
        (KneeSignal && velkor_bits(knee) != velkor_bits(knee + n - 1) ? VELKOR_KNEE_VARIES : 0u) |
        (CutSignal && velkor_bits(cut) != velkor_bits(cut + n - 1) ? VELKOR_CUT_VARIES : 0u);
    const t_int hold_from = velkor_npaths == 1 ? velkor_portable_hold_from : path->hold_from;
    /* the usual held case, every signal at one value at its ends, by a
     * fixed place */
    const velkor_block routine = n < 8                 ? path->narrow[n == 2 ? varies : signals]
                                 : n < hold_from     ? path->block[signals]
                                 : varies == signals ? path->block[varies]
                                 : varies == 0       ? path->held[0][signals]
                                                     : path->held[varies][signals & ~varies];
    /* x86-64: in and out read again, so that GCC keeps fewer values
     * through the choice and saves two registers fewer (bench/micro,
     * velkor2/avx512 at n = 64: 0.3 ns a call); on AArch64 it costs two
     * instructions more */
#if VELKOR_X86_64
    w = velkor_in_register(w);
    in = (const t_sample *)w[2];
    out = (t_sample *)w[5];
#endif
    return routine(in, knee, cut, k, c, rescale, out, n, w + 7);
}

/* All parameters from the record, which is only read. */
VELKOR_EXPORT VELKOR_ALIGN64 t_int *velkor1_perform(t_int *w)
{
    return velkor_perform<false, false>(w);
}

/* Knee and cut from the signal inlets, sample by sample. */
VELKOR_EXPORT VELKOR_ALIGN64 t_int *velkor2_perform(t_int *w)
{
    return velkor_perform<true, true>(w);
}

/* One parameter from its signal, the other from the record, as
 * knee_is_signal says. */
VELKOR_EXPORT VELKOR_ALIGN64 t_int *velkor3_perform(t_int *w)
{
    t_velkor *x = (t_velkor *)w[1];
    return x->knee_is_signal ? velkor_perform<true, false>(w) : velkor_perform<false, true>(w);
}

int velkor_path_count(void)
{
    return velkor_npaths;
}

int velkor_path_choosable(void)
{
    return velkor_nchosen;
}

int velkor_path_available(int path)
{
    if (path < 0 || path >= velkor_npaths)
        return 0;
    unsigned needs = velkor_paths[path]->needs;
    return (velkor_x86_features() & needs) == needs;
}

unsigned velkor_path_needs(int path)
{
    return path >= 0 && path < velkor_npaths ? velkor_paths[path]->needs : 0;
}

const char *velkor_path_name(int path)
{
    return path >= 0 && path < velkor_npaths ? velkor_paths[path]->name : "unknown";
}

const velkor_path_entry *velkor_path_entry_of(int path)
{
    return path >= 0 && path < velkor_npaths ? velkor_paths[path] : nullptr;
}

int velkor_path_current(void)
{
    return velkor_path_now;
}

int velkor_path_select(int path)
{
    if (!velkor_path_available(path))
        return -1;
    int before = velkor_path_now;
    velkor_path_now = path;
    velkor_now = velkor_paths[path];
    return before;
}

static int velkor_best_path(void)
{
    int best = VELKOR_PATH_PORTABLE;
    for (int p = 0; p < velkor_nchosen; p++)
        if (velkor_path_available(p))
            best = p;
    return best;
}

[[maybe_unused]] static const int velkor_path_at_load = velkor_path_select(velkor_best_path());
