/* The 128-bit operations (two doubles a vector, four samples a group) of
 * the SSE2 path, and of the AVX2 and AVX-512 paths for blocks shorter than
 * their groups.  Included by each of those files where its code is
 * compiled for its instruction set, after the #pragma that sets it: the
 * functions are compiled once in each, internal to it (velkor_simd.h says
 * why).  The includer has the intrinsics' header (SIMDe's in the emulated
 * AVX-512 build). */
#ifndef VELKOR_SIMD_SSE_H
#define VELKOR_SIMD_SSE_H

#include "velkor_paths.h"

namespace {

struct velkor_sse2
{
    typedef __m128d D;
    typedef __m128 F;
    enum { G = 4, STEP = 1, WIDEN_FLOATS = 0, LOAD4 = 0, PART = 1 };
    static D set1(double v) { return _mm_set1_pd(v); }
    static F set1f(float v) { return _mm_set1_ps(v); }
    static F loadf(const t_sample *p) { return _mm_loadu_ps(p); }
    static void storef(t_sample *p, F f) { _mm_storeu_ps(p, f); }
    /* the first r (0 < r < 4) floats from p, zeros after them, and back:
     * no float past them read or written, each in one access or two */
    static F loadf_part(const t_sample *p, t_int r)
    {
        if (r == 1)
            return _mm_load_ss(p);
        F two = _mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)p));
        return r == 2 ? two : _mm_movelh_ps(two, _mm_load_ss(p + 2));
    }
    static void storef_part(t_sample *p, F f, t_int r)
    {
        if (r == 1)
            return _mm_store_ss(p, f);
        _mm_storel_epi64((__m128i *)p, _mm_castps_si128(f));
        if (r == 3)
            _mm_store_ss(p + 2, _mm_movehl_ps(f, f));
    }
    /* the four floats in double */
    static void widenf(F f, D &lo, D &hi)
    {
        lo = _mm_cvtps_pd(f);
        hi = _mm_cvtps_pd(_mm_movehl_ps(f, f));
    }
    /* samples p[0..3] in double, converted from memory */
    static void widen(const t_sample *p, D &lo, D &hi)
    {
        lo = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)p)));
        hi = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)(p + 2))));
    }
    static F narrow(D lo, D hi) { return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)); }
    /* sample i of the group whose halves are lo and hi */
    static double laned(D lo, D hi, int i)
    {
        const D h = i < 2 ? lo : hi;
        return _mm_cvtsd_f64(i % 2 ? _mm_unpackhi_pd(h, h) : h);
    }
    static F absf(F x) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), x); }
    static D absd(D x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }
    static D add(D a, D b) { return _mm_add_pd(a, b); }
    static D mul(D a, D b) { return _mm_mul_pd(a, b); }
    static D sub(D a, D b) { return _mm_sub_pd(a, b); }
    static D div(D a, D b) { return _mm_div_pd(a, b); }
    static D gt(D a, D b) { return _mm_cmpgt_pd(a, b); }
    static F gtf(F a, F b) { return _mm_cmpgt_ps(a, b); }
    static D select(D m, D a, D b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
    static F selectf(F m, F a, F b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
    /* ~a & b */
    static F andnotf(F a, F b) { return _mm_andnot_ps(a, b); }
    static F xorf(F a, F b) { return _mm_xor_ps(a, b); }
    static F orf(F a, F b) { return _mm_or_ps(a, b); }
    static bool allzero(F a)
    {
        __m128i i = _mm_castps_si128(a);
        return _mm_movemask_epi8(_mm_cmpeq_epi32(i, _mm_setzero_si128())) == 0xffff;
    }
};

} // namespace

#endif
