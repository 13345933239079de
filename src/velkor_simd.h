/* The block routine written once over a small set of vector operations;
 * each vector source file supplies the operations for its instruction set
 * (a struct O of static functions, O::G samples a group) and makes its
 * path's entry with velkor_simd_path<O>().  Three more facts of O choose
 * how the loops are laid out, where it pays on that instruction set:
 * O::STEP (1 or 2) groups shaped a step, O::WIDEN_FLOATS (widen from
 * registers, O::widenf, instead of from memory, O::widen) and O::LOAD4
 * (four groups in one load, O::load4f).  A comparison may give a mask
 * of its own type (O::gt, O::gtf), which only O::select, O::selectf and
 * O::andnotf take.  A block shorter than O::G samples takes O::N's
 * routines, a narrower set of operations, where O has one, or one group
 * of part of O's (O::PART), or else the portable loop; O::HOLD_FROM, where
 * O has it, is the shortest block whose held signals are checked, and
 * O::HOLD_WHOLE, where set, has a held block of five to eight groups
 * checked whole and shaped with no loop.  A block of 2 to 7 samples that
 * a kernel hands on whole (R::short_call) takes O::S's operations where
 * O has them, else the narrowest; these need O::PART and O::laned (a
 * sample's double from a group's halves).
 *
 * The operations are velkor_transfer() and velkor_rescale() step by step,
 * in double, so that every result that is a number has the bits of the
 * portable loop's.  Which NaN comes out where NaNs meet is left to the
 * compiler, as it is in the portable loop.
 *
 * Everything here has internal linkage on purpose: the same names are
 * compiled once for each instruction set, and the linker must never be
 * allowed to merge them. */
#ifndef VELKOR_SIMD_H
#define VELKOR_SIMD_H

#include "velkor_paths.h"

namespace {

/* std::void_t, without the C++ library (the macOS slices are built with
 * the C headers alone) */
template <class...>
using velkor_void = void;

/* Whether O's operations take a mask to act on some lanes alone (O::MASKED
 * set: O::mask_div, O::mask_xorf and O::notf, AVX-512), which spares a
 * select in each of two places a group; a lane left out raises no flag. */
template <class O, class = void>
struct velkor_masked_ops
{
    enum { value = 0 };
};
template <class O>
struct velkor_masked_ops<O, velkor_void<decltype(O::MASKED)>>
{
    enum { value = O::MASKED };
};

/* The shortest block whose signals the held routines check
 * (velkor_path_entry::hold_from): O::HOLD_FROM where O says, else a group,
 * as a shorter block goes to the narrower routines. */
template <class O, class = void>
struct velkor_hold_from
{
    enum { value = O::G };
};
template <class O>
struct velkor_hold_from<O, velkor_void<decltype(O::HOLD_FROM)>>
{
    enum { value = O::HOLD_FROM };
};

/* Whether a held block of five to eight groups is checked whole before
 * any of it is shaped, and then shaped two groups at a time with no loop
 * (O::HOLD_WHOLE set, NEON); where a signal leaves its constant anywhere
 * in it, the scan takes the whole block. */
template <class O, class = void>
struct velkor_hold_whole
{
    enum { value = 0 };
};
template <class O>
struct velkor_hold_whole<O, velkor_void<decltype(O::HOLD_WHOLE)>>
{
    enum { value = O::HOLD_WHOLE };
};

/* The routines for a block shorter than O's group: those of O::N, a
 * narrower set of operations, where O has one, else the portable loop. */
template <class O, class = void>
struct velkor_narrower
{
    template <bool KneeSignal, bool CutSignal>
    using R = velkor_portable_block<KneeSignal, CutSignal>;
};
template <class O>
struct velkor_narrower<O, velkor_void<typename O::N>>;


/* The narrowest set of operations O leads to by O::N, O itself where it
 * has none. */
template <class O, class = void>
struct velkor_narrowest
{
    typedef O T;
};
template <class O>
struct velkor_narrowest<O, velkor_void<typename O::N>>
{
    typedef typename velkor_narrowest<typename O::N>::T T;
};

/* The operations for a block of 2 to 7 samples that a kernel hands on
 * whole (R::short_call): O::S where O has it, else O's narrowest. */
template <class O, class = void>
struct velkor_short_ops
{
    typedef typename velkor_narrowest<O>::T T;
};
template <class O>
struct velkor_short_ops<O, velkor_void<typename O::S>>
{
    typedef typename O::S T;
};

/* What a block holds constant, broadcast once: the knee as a float (for
 * the knee test) and in double, cut - knee and the rescale. */
template <class O>
struct velkor_simd_consts
{
    typename O::F kf;
    typename O::D k, c, cminusk, rescale;
    velkor_simd_consts(t_float kk, t_float cc, double rr)
        : kf(O::set1f(kk)), k(O::set1((double)kk)), c(O::set1((double)cc)),
          cminusk(O::set1((double)cc - (double)kk)), rescale(O::set1(rr))
    {
    }
};

/* 1/c, or 1/1 where the rule says 1: no lane divides by a cut that the
 * rule passes over (zero, say, in the tail's padding), so the vector paths
 * raise no division-by-zero flag that the portable loop would not. */
template <class O>
inline typename O::D velkor_simd_rescale(typename O::D c)
{
    typename O::D one = O::set1(1.0);
    if constexpr (velkor_masked_ops<O>::value)
        return O::mask_div(one, O::gt(c, O::set1(VELKOR_MIN_CUT)), one, c);
    else
        return O::div(one, O::select(O::gt(c, O::set1(VELKOR_MIN_CUT)), c, one));
}

/* Half a group in double: the magnitude of the result from a = |s| and
 * the knee's and cut's halves (widened where they are signals, else the
 * block's constants, with cut - knee and the rescale hoisted). */
template <class O, bool KneeSignal, bool CutSignal>
inline typename O::D velkor_simd_line(typename O::D a, typename O::D k, typename O::D c,
                                      const velkor_simd_consts<O> &p)
{
    typename O::D cminusk = KneeSignal || CutSignal ? O::sub(c, k) : p.cminusk;
    typename O::D rescale = CutSignal ? velkor_simd_rescale<O>(c) : p.rescale;
    return O::mul(O::add(O::mul(O::sub(a, k), cminusk), k), rescale);
}

/* One group of O::G samples, its result in y (not returned: a 512-bit
 * vector returned from baseline code, as the emulated AVX-512 build has,
 * changes the ABI, which GCC warns of).  The knee test and the
 * sign are done on the floats: widening, narrowing and negation commute
 * exactly.  Where O widens from registers (O::WIDEN_FLOATS: a load and a
 * conversion of each half cost more than one load, AArch64), each input is
 * loaded once and |s| widened from its float; else the doubles come
 * straight from memory (x86 folds the load into the conversion) and |s| is
 * taken on them.
 * Samples below the knee are passed on as the float they came in as (the
 * test on floats is the test on their widened doubles), so flushing of
 * subnormals in a conversion never touches them, as in the portable loop. */
template <class O, bool KneeSignal, bool CutSignal>
inline void velkor_simd_finish(typename O::D alo, typename O::D ahi, typename O::D klo, typename O::D khi,
                               typename O::D clo, typename O::D chi, typename O::F sf, typename O::F af,
                               typename O::F kf, const velkor_simd_consts<O> &p, typename O::F &y)
{
    typename O::F line = O::narrow(velkor_simd_line<O, KneeSignal, CutSignal>(alo, klo, clo, p),
                                   velkor_simd_line<O, KneeSignal, CutSignal>(ahi, khi, chi, p));
    /* the sign bit wherever s is not above 0: zeros and NaNs go negative */
    if constexpr (velkor_masked_ops<O>::value)
        line = O::mask_xorf(line, O::notf(O::gtf(sf, O::set1f(0.0f))), line, O::set1f(-0.0f));
    else
        line = O::xorf(line, O::andnotf(O::gtf(sf, O::set1f(0.0f)), O::set1f(-0.0f)));
    y = O::selectf(O::gtf(kf, af), sf, line);
}

/* A group from its floats in registers (sf the input, kf the knee's and
 * cf the cut's, where they are signals), all widened from there. */
template <class O, bool KneeSignal, bool CutSignal>
inline void velkor_simd_group_of(typename O::F sf, typename O::F kf, typename O::F cf,
                                 const velkor_simd_consts<O> &p, typename O::F &y)
{
    typename O::D alo, ahi, klo = p.k, khi = p.k, clo = p.c, chi = p.c;
    typename O::F af = O::absf(sf);
    O::widenf(af, alo, ahi);
    if (KneeSignal)
        O::widenf(kf, klo, khi);
    if (CutSignal)
        O::widenf(cf, clo, chi);
    velkor_simd_finish<O, KneeSignal, CutSignal>(alo, ahi, klo, khi, clo, chi, sf, af, kf, p, y);
}

template <class O, bool KneeSignal, bool CutSignal>
inline void velkor_simd_group(const t_sample *in, const t_sample *knee, const t_sample *cut,
                              const velkor_simd_consts<O> &p, typename O::F &y)
{
    typename O::F sf = O::loadf(in), kf = KneeSignal ? O::loadf(knee) : p.kf;
    if constexpr (O::WIDEN_FLOATS)
        velkor_simd_group_of<O, KneeSignal, CutSignal>(sf, kf, CutSignal ? O::loadf(cut) : p.kf, p, y);
    else
    {
        typename O::D alo, ahi, klo = p.k, khi = p.k, clo = p.c, chi = p.c;
        O::widen(in, alo, ahi);
        alo = O::absd(alo);
        ahi = O::absd(ahi);
        if (KneeSignal)
            O::widen(knee, klo, khi);
        if (CutSignal)
            O::widen(cut, clo, chi);
        velkor_simd_finish<O, KneeSignal, CutSignal>(alo, ahi, klo, khi, clo, chi, sf, O::absf(sf), kf, p, y);
    }
}

/* A block shorter than O's group in one group of its own, where O loads
 * and stores part of one (O::PART set: O::loadf_part, O::storef_part),
 * its lanes past the block zero: nothing past the block is read or
 * written, and no lane divides by a zero cut (velkor_simd_rescale). */
template <class O, class = void>
struct velkor_part_ops
{
    enum { value = 0 };
};
template <class O>
struct velkor_part_ops<O, velkor_void<decltype(O::PART)>>
{
    enum { value = O::PART };
};

/* A block of n < 4 samples in one group of part of T's (T::PART), its
 * lanes past the block zero, T's halves one and the same where n is 2;
 * the cut's last rescale where the cut is a signal (else 0), for the
 * record. */
template <class T, bool KneeSignal, bool CutSignal>
inline double velkor_simd_part(const t_sample *in, const t_sample *knee, const t_sample *cut, t_float k,
                               t_float c, double rescale, t_sample *out, t_int n)
{
    const velkor_simd_consts<T> p(k, c, rescale);
    const typename T::F sf = T::loadf_part(in, n), kf = KneeSignal ? T::loadf_part(knee, n) : p.kf,
                        cf = CutSignal ? T::loadf_part(cut, n) : p.kf, af = T::absf(sf);
    typename T::D alo, ahi, klo = p.k, khi = p.k, clo = p.c, chi = p.c;
    T::widenf(af, alo, ahi);
    if (KneeSignal)
        T::widenf(kf, klo, khi);
    if (CutSignal)
        T::widenf(cf, clo, chi);
    if (n == 2)
        ahi = alo, khi = klo, chi = clo;
    typename T::F y;
    velkor_simd_finish<T, KneeSignal, CutSignal>(alo, ahi, klo, khi, clo, chi, sf, af, kf, p, y);
    const double last =
        CutSignal ? T::laned(velkor_simd_rescale<T>(clo), velkor_simd_rescale<T>(chi), (int)n - 1) : 0;
    T::storef_part(out, y, n);
    return last;
}

/* Four groups from p on, in one load where O has one (O::LOAD4). */
template <class O>
inline void velkor_simd_load4(const t_sample *p, typename O::F x[4])
{
    if constexpr (O::LOAD4)
        O::load4f(p, x);
    else
        for (int j = 0; j < 4; j++)
            x[j] = O::loadf(p + j * O::G);
}

/* The vectors the scan works on: O::B, from a float vector by O::bitsf,
 * where O has it (NEON: GCC keeps a chain of integer vectors in place, but
 * copies a chain of float vectors reinterpreted at every step), else O::F
 * itself.  O::xorf, O::orf and O::allzero take either. */
template <class O, class = void>
struct velkor_scan_bits
{
    typedef typename O::F B;
    static B of(typename O::F f) { return f; }
};
template <class O>
struct velkor_scan_bits<O, velkor_void<typename O::B>>
{
    typedef typename O::B B;
    static B of(typename O::F f) { return O::bitsf(f); }
};

/* Where the signals in Held (bits of VELKOR_NPARAMS) differ from the bits
 * of the constants kb and cb over count (1, 2 or 4) groups from i on,
 * ORed into d. */
template <class O, unsigned Held, int Count, class B>
inline B velkor_simd_off(const t_sample *knee, const t_sample *cut, t_int i, B kb, B cb, B d)
{
    typedef velkor_scan_bits<O> S;
    auto add = [&](const t_sample *p, B want) {
        typename O::F x[4];
        if (Count == 4)
            velkor_simd_load4<O>(p + i, x);
        else
            for (int g = 0; g < Count; g++)
                x[g] = O::loadf(p + i + g * O::G);
        for (int g = 0; g < Count; g++)
            d = O::orf(d, O::xorf(S::of(x[g]), want));
    };
    if (Held & VELKOR_KNEE_VARIES)
        add(knee, kb);
    if (Held & VELKOR_CUT_VARIES)
        add(cut, cb);
    return d;
}

/* Whether they hold those bits there. */
template <class O, unsigned Held, int Count, class B>
inline bool velkor_simd_holds(const t_sample *knee, const t_sample *cut, t_int i, B kb, B cb)
{
    return O::allzero(velkor_simd_off<O, Held, Count>(knee, cut, i, kb, cb, O::xorf(kb, kb)));
}

/* A whole block: R<KneeSignal, CutSignal>::run is the path's block routine,
 * and R<KneeSignal, CutSignal>::shape<Held> its held routine for the
 * signals in Held (velkor_path_entry), which checks each step's stretch of
 * those signals before it shapes the step.  O::STEP groups at a time, all of
 * their inputs read before any output is written (so out may be any input
 * buffer): on an in-order core the second group's chain fills the first
 * one's waits.  Then single groups, then the last partial group: the
 * last whole group of the block, overlapping the ones before it, shaped
 * first, so that its inputs are read before any output is written over
 * them, and stored last (the samples it shares with the group before get
 * the same bits twice).  A block shorter than a group goes to run()'s
 * narrower routines, and no held routine is called for one (hold_from). */
template <class O>
unsigned velkor_simd_varies(const t_sample *const param[VELKOR_NPARAMS], t_int n);

template <class O>
struct velkor_simd_routines
{
    template <bool KneeSignal, bool CutSignal>
    struct R
    {
        static void group(const t_sample *in, const t_sample *knee, const t_sample *cut, t_int i,
                          const velkor_simd_consts<O> &p, typename O::F &y)
        {
            velkor_simd_group<O, KneeSignal, CutSignal>(in + i, KneeSignal ? knee + i : nullptr,
                                                        CutSignal ? cut + i : nullptr, p, y);
        }
        /* two groups from at on, both read before either is stored */
        static VELKOR_INLINE void pair(const t_sample *in, const t_sample *knee, const t_sample *cut, t_int at,
                                       const velkor_simd_consts<O> &p, t_sample *out)
        {
            typename O::F y0, y1;
            group(in, knee, cut, at, p, y0);
            group(in, knee, cut, at + O::G, p, y1);
            O::storef(out + at, y0);
            O::storef(out + at + O::G, y1);
        }
        /* A block of one to Most groups with no loop to set up, a group
         * at a time (two, where Pairs): the last group (overlapping the
         * one before where the block is not a whole number of groups)
         * shaped first and stored last, as in shape(). */
        template <int Most, bool Pairs>
        static VELKOR_INLINE void groups(const t_sample *in, const t_sample *knee, const t_sample *cut,
                                         const velkor_simd_consts<O> &p, t_sample *out, t_int n)
        {
            typename O::F ylast;
            group(in, knee, cut, n - O::G, p, ylast);
            before_last<0, Most, Pairs>(in, knee, cut, p, out, n);
            O::storef(out + n - O::G, ylast);
        }
        /* the groups from From on that lie wholly before the last one */
        template <int From, int Most, bool Pairs>
        static VELKOR_INLINE void before_last(const t_sample *in, const t_sample *knee, const t_sample *cut,
                                              const velkor_simd_consts<O> &p, t_sample *out, t_int n)
        {
            if constexpr (Pairs && From + 2 < Most)
                if (n > (From + 2) * O::G)
                {
                    pair(in, knee, cut, From * O::G, p, out);
                    return before_last<From + 2, Most, Pairs>(in, knee, cut, p, out, n);
                }
            if constexpr (From + 1 < Most)
                if (n > (From + 1) * O::G)
                {
                    typename O::F y;
                    group(in, knee, cut, From * O::G, p, y);
                    O::storef(out + From * O::G, y);
                    before_last<From + 1, Most, Pairs>(in, knee, cut, p, out, n);
                }
        }
        template <unsigned Held>
        static VELKOR_INLINE t_int shape(const t_sample *in, const t_sample *knee, const t_sample *cut, t_float k,
                                         t_float c, double rescale, t_sample *out, t_int n)
        {
            typedef typename velkor_scan_bits<O>::B B;
            const velkor_simd_consts<O> p(k, c, rescale);
            const B kb = velkor_scan_bits<O>::of(p.kf), cb = velkor_scan_bits<O>::of(O::set1f(c));
            if constexpr (Held != 0 && velkor_hold_whole<O>::value)
                if ((uint64_t)n - (4 * O::G + 1) < 4 * O::G)
                {
                    /* the first four groups and the last four, which
                     * overlap them where n is under eight groups */
                    B d = velkor_simd_off<O, Held, 4>(knee, cut, 0, kb, cb, O::xorf(kb, kb));
                    if (!O::allzero(velkor_simd_off<O, Held, 4>(knee, cut, n - 4 * O::G, kb, cb, d)))
                        return 0;
                    groups<8, true>(in, knee, cut, p, out, n);
                    return n;
                }
            t_int i = 0;
            const bool overlap = n % O::G != 0;
            const bool last = overlap && (!Held || velkor_simd_holds<O, Held, 1>(knee, cut, n - O::G, kb, cb));
            typename O::F ylast;
            if (last)
                group(in, knee, cut, n - O::G, p, ylast);
            else
                ylast = p.kf;
            /* two groups shaped a step, after checking four where held
             * signals are checked at all, so the check costs less */
            auto pair = [&](t_int at) { R::pair(in, knee, cut, at, p, out); };
            if constexpr (O::STEP == 2)
            {
                if (Held)
                {
                    for (; i + 4 * O::G <= n; i += 4 * O::G)
                    {
                        if (!velkor_simd_holds<O, Held, 4>(knee, cut, i, kb, cb))
                            return i;
                        pair(i);
                        pair(i + 2 * O::G);
                    }
                    if (i + 2 * O::G <= n)
                    {
                        if (!velkor_simd_holds<O, Held, 2>(knee, cut, i, kb, cb))
                            return i;
                        pair(i);
                        i += 2 * O::G;
                    }
                }
                else
                    for (; i + 2 * O::G <= n; i += 2 * O::G)
                        pair(i);
            }
            /* after pairs, one group at most */
            while (i + O::G <= n)
            {
                if (Held && !velkor_simd_holds<O, Held, 1>(knee, cut, i, kb, cb))
                    return i;
                typename O::F y;
                group(in, knee, cut, i, p, y);
                O::storef(out + i, y);
                i += O::G;
                if (O::STEP == 2)
                    break;
            }
            if (i == n)
                return n;
            if (last)
            {
                O::storef(out + n - O::G, ylast);
                return n;
            }
            return i;
        }
        VELKOR_HELD_ROUTINE(velkor_simd_routines<O>::template R, velkor_simd_varies<O>)
        static t_int *run(const t_sample *in, const t_sample *knee, const t_sample *cut, t_float k, t_float c,
                          double rescale, t_sample *out, t_int n, t_int *next)
        {
            /* n from one group to four, by one test */
            if ((uint64_t)n - O::G <= 3 * O::G)
                return few(in, knee, cut, k, c, rescale, out, n, next);
            if (n < O::G)
                return shorter(in, knee, cut, k, c, rescale, out, n, next);
            return longer(in, knee, cut, k, c, rescale, out, n, next);
        }
        /* A block of one to four groups, a group at a time (groups()): on
         * AArch64, constant knee and cut, and called straight as few4, 10
         * instructions fewer at n = 4 than shape<0>, 17 at n = 8 and 22 at
         * n = 16.  Each kind of block
         * out of line, so that run() is its choice alone and copies no
         * argument for the others. */
        VELKOR_OUT_OF_LINE static t_int *few(const t_sample *in, const t_sample *knee, const t_sample *cut,
                                             t_float k, t_float c, double rescale, t_sample *out, t_int n,
                                             t_int *next)
        {
            groups<4, false>(in, knee, cut, velkor_simd_consts<O>(k, c, rescale), out, n);
            return next;
        }
        /* The rest of a kernel's call for a block of 2 to 7 samples
         * (velkor_short_call), in groups of four of the short operations
         * S, where they load and store part of a group, else by narrow.
         * Below four samples, one group of part of the block (two in half
         * a group, where S's halves differ); from four, the last group
         * and, beyond four, the first, overlapping it, both shaped before
         * either is stored.  A cut from its signal leaves its last
         * sample's rescale in the record, from the group's own division
         * (the compiler shares it), stored last, as the record might for
         * all the compiler knows be one of the buffers. */
        static t_int *short_call(t_int *w, t_float k, t_float c, double rescale)
        {
            typedef typename velkor_short_ops<O>::T S;
            typedef typename S::F F;
            typedef typename S::D D;
            if constexpr (!velkor_part_ops<S>::value)
                return velkor_short_by_narrow<velkor_simd_routines<O>::template R, KneeSignal, CutSignal>(w, k, c,
                                                                                                    rescale);
            else
            {
                t_velkor *x = (t_velkor *)w[1];
                const t_sample *in = (const t_sample *)w[2];
                const t_sample *knee = (const t_sample *)w[3];
                const t_sample *cut = (const t_sample *)w[4];
                t_sample *out = (t_sample *)w[5];
                const t_int n = w[6];
                double last = 0;
                /* two samples in half a 128-bit group where the narrowest
                 * operations have one: S's 256-bit arithmetic costs more */
                typedef typename velkor_narrowest<O>::T H;
                if (n == 2 && velkor_part_ops<H>::value && sizeof(typename H::D) == 16)
                    last = velkor_simd_part<H, KneeSignal, CutSignal>(in, knee, cut, k, c, rescale, out, n);
                else if (n < 4)
                    last = velkor_simd_part<S, KneeSignal, CutSignal>(in, knee, cut, k, c, rescale, out, n);
                else
                {
                    const velkor_simd_consts<S> p(k, c, rescale);
                    F y;
                    velkor_simd_group<S, KneeSignal, CutSignal>(in + n - 4, knee + n - 4, cut + n - 4, p, y);
                    F first = y;
                    if (n > 4)
                        velkor_simd_group<S, KneeSignal, CutSignal>(in, knee, cut, p, first);
                    if (CutSignal)
                    {
                        D lo, hi;
                        S::widen(cut + n - 4, lo, hi);
                        last = S::laned(velkor_simd_rescale<S>(lo), velkor_simd_rescale<S>(hi), 3);
                    }
                    if (n > 4)
                        S::storef(out, first);
                    S::storef(out + n - 4, y);
                }
                if (CutSignal)
                    x->rescale = (t_float)last;
                return w + 7;
            }
        }
        static constexpr velkor_block few4 = O::G == 4 ? few : run;
        static constexpr velkor_block narrow =
            velkor_simd_routines<typename velkor_narrowest<O>::T>::template R<KneeSignal, CutSignal>::run;
        /* A block longer than four groups. */
        VELKOR_OUT_OF_LINE static t_int *longer(const t_sample *in, const t_sample *knee, const t_sample *cut,
                                             t_float k, t_float c, double rescale, t_sample *out, t_int n,
                                             t_int *next)
        {
            shape<0>(in, knee, cut, k, c, rescale, out, n);
            return next;
        }
        /* A block shorter than a group.  Out of line, so that run() keeps
         * no stack frame of its own for it (on AVX-512 an aligned one for
         * the 256-bit code: 0.7 ns a call at n = 16 and 32). */
        VELKOR_OUT_OF_LINE static t_int *shorter(const t_sample *in, const t_sample *knee, const t_sample *cut,
                                              t_float k, t_float c, double rescale, t_sample *out, t_int n,
                                              t_int *next)
        {
            if constexpr (velkor_part_ops<O>::value)
            {
                const velkor_simd_consts<O> p(k, c, rescale);
                typename O::F y;
                velkor_simd_group_of<O, KneeSignal, CutSignal>(
                    O::loadf_part(in, n), KneeSignal ? O::loadf_part(knee, n) : p.kf,
                    CutSignal ? O::loadf_part(cut, n) : p.kf, p, y);
                O::storef_part(out, y, n);
                return next;
            }
            else
                return velkor_narrower<O>::template R<KneeSignal, CutSignal>::run(in, knee, cut, k, c, rescale, out,
                                                                                 n, next);
        }
    };
};

template <class O>
struct velkor_narrower<O, velkor_void<typename O::N>>
{
    template <bool KneeSignal, bool CutSignal>
    using R = typename velkor_simd_routines<typename O::N>::template R<KneeSignal, CutSignal>;
};

/* Whether one parameter signal varies, a vector at a time: first its ends,
 * where a varying signal almost always shows it, then ORs of XORs over the
 * block with no exit on the way, four groups a step in four chains (no
 * chain waits on another).  The last group is taken first, overlapping the
 * ones before it, so no partial group is left. */
template <class O>
bool velkor_simd_varies_one(const t_sample *p, t_int n)
{
    typedef velkor_scan_bits<O> S;
    typedef typename S::B B;
    if (velkor_bits(p) != velkor_bits(p + n - 1))
        return true;
    if (n < O::G)
        return velkor_varies_scalar(p, n);
    const B first = S::of(O::set1f(p[0]));
    B d0 = O::xorf(S::of(O::loadf(p + n - O::G)), first), d1 = d0, d2 = d0, d3 = d0;
    const t_sample *q = p, *end = p + n;
    for (; end - q >= 4 * O::G; q += 4 * O::G)
    {
        typename O::F x[4];
        velkor_simd_load4<O>(q, x);
        d0 = O::orf(d0, O::xorf(S::of(x[0]), first));
        d1 = O::orf(d1, O::xorf(S::of(x[1]), first));
        d2 = O::orf(d2, O::xorf(S::of(x[2]), first));
        d3 = O::orf(d3, O::xorf(S::of(x[3]), first));
    }
    for (; end - q >= O::G; q += O::G)
        d0 = O::orf(d0, O::xorf(S::of(O::loadf(q)), first));
    return !O::allzero(O::orf(O::orf(d0, d1), O::orf(d2, d3)));
}

/* Which parameter signals vary, as bits. */
template <class O>
unsigned velkor_simd_varies(const t_sample *const param[VELKOR_NPARAMS], t_int n)
{
    unsigned v = 0;
    for (int j = 0; j < VELKOR_NPARAMS; j++)
        if (param[j] && velkor_simd_varies_one<O>(param[j], n))
            v |= 1u << j;
    return v;
}

template <class O>
constexpr velkor_path_entry velkor_simd_path(const char *name, unsigned needs)
{
    return velkor_path_of<velkor_simd_routines<O>::template R, velkor_simd_varies<O>>(name, needs,
                                                                                      velkor_hold_from<O>::value);
}

} // namespace

#endif
