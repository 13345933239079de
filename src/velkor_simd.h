/* The block routine written once over a small set of vector operations;
 * each vector source file supplies the operations for its instruction set
 * (a struct O of static functions, O::G samples a group) and makes its
 * path's entry with velkor_simd_path<O>().  A comparison may give a mask
 * of its own type (O::gt, O::gtf), which only O::select, O::selectf and
 * O::andnotf take.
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

/* One group of O::G samples.  All of a group's inputs are read before its
 * output is written, so out may be any input buffer.  The samples are
 * widened straight from memory for the line (|s| taken on the doubles);
 * the knee test and the sign are done on the floats: widening, narrowing
 * and negation commute exactly.
 * Samples below the knee are passed on as the float they came in as (the
 * test on floats is the test on their widened doubles), so flushing of
 * subnormals in a conversion never touches them, as in the portable loop. */
template <class O, bool KneeSignal, bool CutSignal>
inline void velkor_simd_group(const t_sample *in, const t_sample *knee, const t_sample *cut,
                              t_sample *out, const velkor_simd_consts<O> &p)
{
    typename O::D alo, ahi, klo = p.k, khi = p.k, clo = p.c, chi = p.c;
    typename O::F sf = O::loadf(in), af = O::absf(sf), kf = KneeSignal ? O::loadf(knee) : p.kf;
    O::widen(in, alo, ahi);
    if (KneeSignal)
        O::widen(knee, klo, khi);
    if (CutSignal)
        O::widen(cut, clo, chi);
    typename O::F y =
        O::narrow(velkor_simd_line<O, KneeSignal, CutSignal>(O::absd(alo), klo, clo, p),
                  velkor_simd_line<O, KneeSignal, CutSignal>(O::absd(ahi), khi, chi, p));
    /* the sign bit wherever s is not above 0: zeros and NaNs go negative */
    typename O::F negative = O::andnotf(O::gtf(sf, O::set1f(0.0f)), O::set1f(-0.0f));
    O::storef(out, O::selectf(O::gtf(kf, af), sf, O::xorf(y, negative)));
}

/* A whole block: R<KneeSignal, CutSignal>::run is the path's block routine.
 * The last partial group goes through the same vector code, from and to a
 * copy on the stack. */
template <class O>
struct velkor_simd_routines
{
    template <bool KneeSignal, bool CutSignal>
    struct R
    {
        static void run(const t_sample *in, const t_sample *knee, const t_sample *cut, t_float k, t_float c,
                        double rescale, t_sample *out, t_int n)
        {
            const velkor_simd_consts<O> p(k, c, rescale);
            t_int i = 0;
            for (; i + O::G <= n; i += O::G)
                velkor_simd_group<O, KneeSignal, CutSignal>(in + i, KneeSignal ? knee + i : nullptr,
                                                            CutSignal ? cut + i : nullptr, out + i, p);
            t_int m = n - i;
            if (m > 0)
            {
                t_sample tin[O::G] = {}, tknee[O::G] = {}, tcut[O::G] = {}, tout[O::G];
                for (t_int j = 0; j < m; j++)
                {
                    tin[j] = in[i + j];
                    if (KneeSignal)
                        tknee[j] = knee[i + j];
                    if (CutSignal)
                        tcut[j] = cut[i + j];
                }
                velkor_simd_group<O, KneeSignal, CutSignal>(tin, tknee, tcut, tout, p);
                for (t_int j = 0; j < m; j++)
                    out[i + j] = tout[j];
            }
        }
    };
};

/* Which parameter signals vary, a vector at a time: first their ends, where
 * a varying signal almost always shows it, then ORs of XORs over the block,
 * the last group overlapping the ones before it.  One independent chain a
 * parameter, always VELKOR_NPARAMS of them so that they stay in registers:
 * where fewer signals are left to scan, the first runs through the spare
 * chains as well. */
template <class O>
unsigned velkor_simd_varies(const t_sample *const param[VELKOR_NPARAMS], t_int n)
{
    typedef typename O::F F;
    const t_sample *scan[VELKOR_NPARAMS];
    int bit[VELKOR_NPARAMS], m = 0;
    unsigned v = 0;
    for (int j = 0; j < VELKOR_NPARAMS; j++)
        if (param[j] && velkor_bits(param[j]) != velkor_bits(param[j] + n - 1))
            v |= 1u << j;
        else if (param[j])
            scan[m] = param[j], bit[m++] = j;
    if (m == 0)
        return v;
    if (n < 2 * O::G)
    {
        for (int s = 0; s < m; s++)
            if (velkor_varies_scalar(scan[s], n))
                v |= 1u << bit[s];
        return v;
    }
    for (int s = m; s < VELKOR_NPARAMS; s++)
        scan[s] = scan[0], bit[s] = bit[0];
    F first[VELKOR_NPARAMS], d[VELKOR_NPARAMS];
    for (int s = 0; s < VELKOR_NPARAMS; s++)
    {
        first[s] = O::set1f(scan[s][0]);
        d[s] = O::xorf(O::loadf(scan[s] + n - O::G), first[s]);
    }
    for (t_int i = 0; i + O::G < n; i += O::G)
        for (int s = 0; s < VELKOR_NPARAMS; s++)
            d[s] = O::orf(d[s], O::xorf(O::loadf(scan[s] + i), first[s]));
    for (int s = 0; s < VELKOR_NPARAMS; s++)
        if (!O::allzero(d[s]))
            v |= 1u << bit[s];
    return v;
}

template <class O>
constexpr velkor_path_entry velkor_simd_path(const char *name, unsigned needs)
{
    return velkor_path_of<velkor_simd_routines<O>::template R>(name, needs, velkor_simd_varies<O>);
}

} // namespace

#endif
