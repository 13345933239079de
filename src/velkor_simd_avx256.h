/* The 256-bit operations (four doubles a vector, eight samples a group)
 * of the AVX2 path, and of the AVX-512 path for blocks shorter than its
 * group; shorter blocks still take the 128-bit ones.  Included by each of those files where its code is compiled for
 * its instruction set, after the #pragma that sets it: the functions are
 * compiled once in each, internal to it (velkor_simd.h says why).  The
 * includer has the intrinsics' header (SIMDe's in the emulated AVX-512
 * build). */
#ifndef VELKOR_SIMD_AVX256_H
#define VELKOR_SIMD_AVX256_H

#include "velkor_paths.h"
#include "velkor_simd_sse.h"

namespace {

struct velkor_avx256
{
    typedef __m256d D;
    typedef __m256 F;
    enum { G = 8, STEP = 1, WIDEN_FLOATS = 0, LOAD4 = 0 };
    /* a shorter block: four samples a group */
    typedef velkor_sse2 N;
    static D set1(double v) { return _mm256_set1_pd(v); }
    static F set1f(float v) { return _mm256_set1_ps(v); }
    static F loadf(const t_sample *p) { return _mm256_loadu_ps(p); }
    static void storef(t_sample *p, F f) { _mm256_storeu_ps(p, f); }
    /* samples p[0..7] in double, converted from memory */
    static void widen(const t_sample *p, D &lo, D &hi)
    {
        lo = _mm256_cvtps_pd(_mm_loadu_ps(p));
        hi = _mm256_cvtps_pd(_mm_loadu_ps(p + 4));
    }
    static F narrow(D lo, D hi)
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)),
                                    _mm256_cvtpd_ps(hi), 1);
    }
    static F absf(F x) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x); }
    static D absd(D x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
    static D add(D a, D b) { return _mm256_add_pd(a, b); }
    static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D div(D a, D b) { return _mm256_div_pd(a, b); }
    static D gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static F gtf(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static D select(D m, D a, D b) { return _mm256_blendv_pd(b, a, m); }
    static F selectf(F m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
    /* ~a & b */
    static F andnotf(F a, F b) { return _mm256_andnot_ps(a, b); }
    static F xorf(F a, F b) { return _mm256_xor_ps(a, b); }
    static F orf(F a, F b) { return _mm256_or_ps(a, b); }
    static bool allzero(F a)
    {
        __m256i i = _mm256_castps_si256(a);
        return _mm256_testz_si256(i, i) != 0;
    }
};

} // namespace

#endif
