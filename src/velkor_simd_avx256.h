/* The 256-bit operations (four doubles a vector, eight samples a group)
 * of the AVX2 path, and of the AVX-512 path for blocks shorter than its
 * group; shorter blocks still take the 128-bit ones, or velkor_avx4.
 * Included by each of those files where its code is compiled for its
 * instruction set, after the #pragma that sets it: the functions are
 * compiled once in each, internal to it (velkor_simd.h says why).  The
 * includer has the intrinsics' header (SIMDe's in the emulated AVX-512
 * build). */
#ifndef VELKOR_SIMD_AVX256_H
#define VELKOR_SIMD_AVX256_H

#include "velkor_paths.h"
#include "velkor_simd_sse.h"

namespace {

/* Four doubles a vector: the arithmetic of both structs below. */
struct velkor_avx256_doubles
{
    typedef __m256d D;
    static D set1(double v) { return _mm256_set1_pd(v); }
    static D absd(D x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
    static D add(D a, D b) { return _mm256_add_pd(a, b); }
    static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D div(D a, D b) { return _mm256_div_pd(a, b); }
    static D gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static D select(D m, D a, D b) { return _mm256_blendv_pd(b, a, m); }
};

/* Four samples a group in one 256-bit vector of doubles: for a block of 2
 * to 7 samples that a kernel hands on whole, where a group of 128-bit
 * halves costs twice the arithmetic (qemu's count of a call of
 * velkor2_perform on the AVX2 path, knee and cut per sample, n = 4: 123
 * instructions with the 128-bit routines, 84 with these).  A group's two
 * halves are one and the same vector, so the compiler shapes it once. */
struct velkor_avx4 : velkor_avx256_doubles
{
    typedef __m128 F;
    enum { G = 4, STEP = 1, WIDEN_FLOATS = 0, LOAD4 = 0, PART = 1 };
    static F set1f(float v) { return _mm_set1_ps(v); }
    static F loadf(const t_sample *p) { return _mm_loadu_ps(p); }
    static void storef(t_sample *p, F f) { _mm_storeu_ps(p, f); }
    static F loadf_part(const t_sample *p, t_int r) { return velkor_sse2::loadf_part(p, r); }
    static void storef_part(t_sample *p, F f, t_int r) { velkor_sse2::storef_part(p, f, r); }
    static void widenf(F f, D &lo, D &hi) { lo = hi = _mm256_cvtps_pd(f); }
    static void widen(const t_sample *p, D &lo, D &hi) { lo = hi = _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static F narrow(D lo, D) { return _mm256_cvtpd_ps(lo); }
    /* sample i of the group whose halves are lo and hi */
    static double laned(D lo, D, int i)
    {
        const __m128d h = i < 2 ? _mm256_castpd256_pd128(lo) : _mm256_extractf128_pd(lo, 1);
        return _mm_cvtsd_f64(i % 2 ? _mm_unpackhi_pd(h, h) : h);
    }
    static F absf(F x) { return velkor_sse2::absf(x); }
    static F gtf(F a, F b) { return _mm_cmp_ps(a, b, _CMP_GT_OQ); }
    static F selectf(F m, F a, F b) { return _mm_blendv_ps(b, a, m); }
    /* ~a & b */
    static F andnotf(F a, F b) { return _mm_andnot_ps(a, b); }
    static F xorf(F a, F b) { return _mm_xor_ps(a, b); }
};

struct velkor_avx256 : velkor_avx256_doubles
{
    typedef __m256 F;
    enum { G = 8, STEP = 1, WIDEN_FLOATS = 0, LOAD4 = 0 };
    /* a shorter block: four samples a group; one of 2 to 7 samples that
     * the kernel hands on whole, in 256-bit doubles */
    typedef velkor_sse2 N;
    typedef velkor_avx4 S;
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
    static F gtf(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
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
