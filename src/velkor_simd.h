/* The kernels' inner loops, written once over a small set of vector
 * operations; each x86 source file supplies the operations for its
 * instruction set and builds a table of loops from them.
 *
 * The operations mirror velkor_transfer() and velkor_rescale() step by step,
 * in double, with the operands of every step in the order the scalar code
 * evaluates them: where two NaNs meet, x86 keeps the first operand's
 * payload, so this order is what keeps the output bits equal to the
 * portable loop's (the path tests compare them bit for bit).
 *
 * Everything here has internal linkage on purpose: the same names are
 * compiled once for SSE2 and once for AVX2, and the linker must never be
 * allowed to merge the two. */
#ifndef VELKOR_SIMD_H
#define VELKOR_SIMD_H

#include "velkor_simd_table.h"

namespace {

/* One parameter of a group: a signal's samples, or one value for the whole
 * block; as floats (for the knee test) and widened to double. */
template <class O, bool FromSignal>
struct velkor_param
{
    typename O::F f;
    typename O::D lo, hi;
    velkor_param(typename O::F sig, typename O::F ff, typename O::D fixed)
    {
        if (FromSignal)
        {
            f = sig;
            O::widen(f, lo, hi);
        }
        else
        {
            f = ff;
            lo = hi = fixed;
        }
    }
};

/* The magnitude of the transfer's result for samples at or above the knee,
 * from a = |s|; the sign is given back after narrowing. */
template <class O>
inline typename O::D velkor_simd_line(typename O::D a, typename O::D k, typename O::D c,
                                      typename O::D r)
{
    return O::mul(O::add(O::mul(O::sub(a, k), O::sub(c, k)), k), r);
}

template <class O>
inline typename O::D velkor_simd_rescale(typename O::D c)
{
    typename O::D one = O::set1(1.0);
    return O::select(O::gt(c, O::set1(VELKOR_MIN_CUT)), O::div(one, c), one);
}

/* Parameters fixed for the block, in both forms a group takes them. */
template <class O>
struct velkor_fixed
{
    typename O::F kf;
    typename O::D k, c, r;
    velkor_fixed(double kk, double cc, double rr)
        : kf(O::set1f((float)kk)), k(O::set1(kk)), c(O::set1(cc)), r(O::set1(rr))
    {
    }
};

/* One group of O::G samples, from samples already loaded (all of a
 * group's inputs are read before any of its output is written, so out may
 * be any of the input buffers).  Samples below the knee are passed on as the
 * float they came in as (the knee test on floats is the same test as on
 * their widened doubles), so that flushing of subnormals in the conversion
 * never touches them, as in the scalar loop. */
template <class O, bool KneeSignal, bool CutSignal>
inline typename O::F velkor_simd_group(typename O::F sf, typename O::F kf, typename O::F cf,
                                       const velkor_fixed<O> &fx)
{
    /* |s| and the sign are taken on the floats: widening, narrowing and
     * negation commute exactly (NaNs included), and it halves the work */
    typename O::F af = O::absf(sf);
    typename O::D alo, ahi;
    O::widen(af, alo, ahi);
    velkor_param<O, KneeSignal> k(kf, fx.kf, fx.k);
    velkor_param<O, CutSignal> c(cf, fx.kf, fx.c);
    typename O::D rlo = fx.r, rhi = fx.r;
    if (CutSignal)
    {
        rlo = velkor_simd_rescale<O>(c.lo);
        rhi = velkor_simd_rescale<O>(c.hi);
    }
    typename O::F y = O::narrow(velkor_simd_line<O>(alo, k.lo, c.lo, rlo),
                                velkor_simd_line<O>(ahi, k.hi, c.hi, rhi));
    /* the sign bit wherever s is not above 0: zeros and NaNs go negative */
    typename O::F negative = O::andnotf(O::gtf(sf, O::set1f(0.0f)), O::set1f(-0.0f));
    return O::selectf(O::gtf(k.f, af), sf, O::xorf(y, negative));
}

/* A whole block.  While the parameter signals still hold the values of
 * their first samples (checked on bits, a group at a time, before the group
 * is stored), the group is computed with those values as fixed ones, so
 * that no division is left per sample: the same operations on the same
 * numbers.  From the first group where they differ on, the signals are read
 * lane by lane.  The last partial group goes through the same vector code,
 * loaded and stored lane by lane, so every sample gets the same
 * instructions whatever its position. */
template <class O, bool KneeSignal, bool CutSignal>
void velkor_simd_block(const t_sample *in, const t_sample *knee, const t_sample *cut, double k,
                       double c, double r, t_sample *out, t_int n)
{
    typedef typename O::F F;
    const velkor_fixed<O> fx(k, c, r);
    F none = fx.kf;
    t_int i = 0;
    if ((KneeSignal || CutSignal) && n >= O::G && (!KneeSignal || velkor_same_ends(knee, n)) &&
        (!CutSignal || velkor_same_ends(cut, n)))
    {
        double k0 = KneeSignal ? knee[0] : k, c0 = CutSignal ? cut[0] : c;
        const velkor_fixed<O> f0(k0, c0, CutSignal ? velkor_rescale(c0) : r);
        F kb = O::set1f(KneeSignal ? knee[0] : 0), cb = O::set1f(CutSignal ? cut[0] : 0);
        for (; i + O::G <= n; i += O::G)
        {
            F d = O::set1f(0);
            if (KneeSignal)
                d = O::orf(d, O::xorf(O::loadf(knee + i), kb));
            if (CutSignal)
                d = O::orf(d, O::xorf(O::loadf(cut + i), cb));
            if (!O::allzero(d))
                break;
            O::storef(out + i, velkor_simd_group<O, false, false>(O::loadf(in + i), none, none, f0));
        }
    }
    for (; i + O::G <= n; i += O::G)
        O::storef(out + i, velkor_simd_group<O, KneeSignal, CutSignal>(
                               O::loadf(in + i), KneeSignal ? O::loadf(knee + i) : none,
                               CutSignal ? O::loadf(cut + i) : none, fx));
    int m = (int)(n - i);
    if (m > 0)
        O::storen(out + i,
                  velkor_simd_group<O, KneeSignal, CutSignal>(
                      O::loadn(in + i, m), KneeSignal ? O::loadn(knee + i, m) : none,
                      CutSignal ? O::loadn(cut + i, m) : none, fx),
                  m);
}

template <class O>
void velkor_simd_signal(const t_sample *in, const t_sample *knee, const t_sample *cut,
                        t_sample *out, t_int n)
{
    velkor_simd_block<O, true, true>(in, knee, cut, 0, 0, 0, out, n);
}

template <class O>
void velkor_simd_fixed(const t_sample *in, double k, double c, double r, t_sample *out, t_int n)
{
    velkor_simd_block<O, false, false>(in, nullptr, nullptr, k, c, r, out, n);
}

template <class O>
void velkor_simd_knee(const t_sample *in, const t_sample *knee, double c, double r, t_sample *out,
                      t_int n)
{
    velkor_simd_block<O, true, false>(in, knee, nullptr, 0, c, r, out, n);
}

template <class O>
void velkor_simd_cut(const t_sample *in, double k, const t_sample *cut, t_sample *out, t_int n)
{
    velkor_simd_block<O, false, true>(in, nullptr, cut, k, 0, 0, out, n);
}

template <class O>
constexpr velkor_loops velkor_simd_loops()
{
    return velkor_loops{velkor_simd_signal<O>, velkor_simd_fixed<O>, velkor_simd_knee<O>,
                        velkor_simd_cut<O>};
}

} // namespace

#endif
