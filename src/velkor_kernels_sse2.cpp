/* The kernels' path on SSE2, the x86-64 baseline: two doubles per vector,
 * four samples per group. */
#include "velkor_paths.h"

#if VELKOR_X86_64
#include <emmintrin.h>

namespace {

// Supplies the operations from which velkor_simd.h builds this path's scan, block and held
// routines. With neither MASKED nor B defined here, the templates divide through select and scan
// on float vectors.
struct velkor_sse2
{
    typedef __m128d D;
    typedef __m128 F;
    enum { G = 4, STEP = 1, WIDEN_FLOATS = 0, LOAD4 = 0 };
    static D set1(double v) { return _mm_set1_pd(v); }
    static F set1f(float v) { return _mm_set1_ps(v); }
    // Unaligned, since the scan's last group starts at p + n - G, wherever that falls.
    static F loadf(const t_sample *p) { return _mm_loadu_ps(p); }
    static void storef(t_sample *p, F f) { _mm_storeu_ps(p, f); }
    /* samples p[0..3] in double, converted from memory */
    static void widen(const t_sample *p, D &lo, D &hi)
    {
        // Loads just 8 bytes, two floats, so nothing past p[3] is read.
        lo = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)p)));
        hi = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)(p + 2))));
    }
    // Each conversion leaves its two floats in the low lanes; {1,2} and {3,4} join as {1,2,3,4}.
    static F narrow(D lo, D hi) { return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)); }
    static F absf(F x) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), x); }
    static D absd(D x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }
    static D add(D a, D b) { return _mm_add_pd(a, b); }
    static D mul(D a, D b) { return _mm_mul_pd(a, b); }
    static D sub(D a, D b) { return _mm_sub_pd(a, b); }
    static D div(D a, D b) { return _mm_div_pd(a, b); }
    // False for NaN, so a NaN cut gets rescale 1.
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
        // Compared as integers, because a float compare would take -0 for zero and miss a lone
        // sign-bit difference; one nonzero lane clears four of the 16 mask bits.
        return _mm_movemask_epi8(_mm_cmpeq_epi32(i, _mm_setzero_si128())) == 0xffff;
    }
};

} // namespace

#include "velkor_simd.h"

VELKOR_PATH(sse2) =
    velkor_simd_path<velkor_sse2>("sse2", VELKOR_NEEDS_NOTHING);
#endif
