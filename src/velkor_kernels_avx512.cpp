/* The kernels' path on AVX-512F: eight doubles per vector, sixteen samples
 * per group.  Only this file is compiled for AVX-512F, and nothing in it
 * is called unless the CPU has it and the OS saves its registers
 * (the entry's needs).
 *
 * Compiled a second time for the tests with VELKOR_SIMDE: the same code on
 * SIMDe's portable implementations of the intrinsics, in baseline code,
 * as the path "avx512-emulated", so that its logic is checked on CPUs
 * without AVX-512.  The module never holds that one. */
#include "velkor_cpu.h"
#include "velkor_paths.h"

#if VELKOR_X86_64 && VELKOR_SIMDE
/* SIMDe's 512-bit types in baseline code go to functions in memory, not in
 * registers, which clang warns of; every such function is internal here */
#pragma GCC diagnostic ignored "-Wpsabi"
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
#define VELKOR_AVX512_BUILD 1
#elif VELKOR_X86_64
#include <immintrin.h>
#define VELKOR_AVX512_BUILD 1
#endif

#if VELKOR_AVX512_BUILD

/* Per-sample knee or cut take the AVX-512 routines too, as constant ones
 * do, in the real path and the emulated one alike.  Such a block is
 * bound by the division per sample, and the reasoning once was that the
 * vector units divide no more doubles a cycle at 512 bits than at 256; on
 * Zen 5 (bench/micro, velkor2/avx512/varying at n=64, alternated on one
 * core) the AVX-512 routines took 0.24 ns a sample against 0.36-0.37 for
 * AVX2's, the AVX-512 division floor 0.18-0.20.  Where a CPU lowers its
 * clock under 512-bit arithmetic (some Intel parts) the constant blocks do
 * so already, so keeping the varying ones at 256 bits spares nothing. */
#if !VELKOR_SIMDE

/* From here on every function may use AVX-512F; the headers above are
 * compiled for the baseline, so no inline function they define can come
 * out in AVX-512 and be shared with baseline code. */
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
/* GCC 12's _mm512_undefined_pd() is "__m512d y = y", which
 * -Wmaybe-uninitialized and -Wuninitialized take for a use of an unset
 * value (GCC bug 105593) */
#if __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#endif
#endif

#include "velkor_simd_avx256.h"

namespace {

#if VELKOR_SIMDE
typedef simde__mmask8 velkor_mask8;
typedef simde__mmask16 velkor_mask16;
/* SIMDe has no 512-bit conversions between float and double: made of its
 * 256-bit ones, the same conversion lane by lane. */
__m512d velkor_cvtps_pd(__m256 f)
{
    return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_cvtps_pd(_mm256_extractf128_ps(f, 0))),
                              _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1)), 1);
}
__m256 velkor_cvtpd_ps(__m512d d)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(_mm512_extractf64x4_pd(d, 0))),
                                _mm256_cvtpd_ps(_mm512_extractf64x4_pd(d, 1)), 1);
}
#else
typedef __mmask8 velkor_mask8;
typedef __mmask16 velkor_mask16;
__m512d velkor_cvtps_pd(__m256 f)
{
    return _mm512_cvtps_pd(f);
}
__m256 velkor_cvtpd_ps(__m512d d)
{
    return _mm512_cvtpd_ps(d);
}
#endif

/* AVX-512F alone: its float logic (and, xor, or on __m512) is AVX-512DQ's,
 * so the bits go through the integer forms. */
struct velkor_avx512
{
    typedef __m512d D;
    typedef __m512 F;
    /* comparisons give masks, one bit a lane */
    typedef velkor_mask8 MD;
    typedef velkor_mask16 MF;
    /* two groups a step: on Zen 5 5-10 % faster than one (bench/micro) */
    enum { G = 16, STEP = 2, WIDEN_FLOATS = 0, LOAD4 = 0, MASKED = 1 };
    /* a shorter block: eight samples a group.  Masked loads and stores of
     * one 16-lane group took 4.5 to 18 ns at n = 2 to 8 on Zen 5, by where
     * the buffers lay (bench/micro, velkor2/avx512): a masked access is 64
     * bytes wide, and after a store to any of them a load waits. */
    typedef velkor_avx256 N;
    typedef velkor_avx4 S;
    static D set1(double v) { return _mm512_set1_pd(v); }
    static F set1f(float v) { return _mm512_set1_ps(v); }
    static F loadf(const t_sample *p) { return _mm512_loadu_ps(p); }
    static void storef(t_sample *p, F f) { _mm512_storeu_ps(p, f); }
    /* samples p[0..15] in double, converted from memory */
    static void widen(const t_sample *p, D &lo, D &hi)
    {
        lo = velkor_cvtps_pd(_mm256_loadu_ps(p));
        hi = velkor_cvtps_pd(_mm256_loadu_ps(p + 8));
    }
    static F narrow(D lo, D hi)
    {
        __m512d l = _mm512_castps_pd(_mm512_castps256_ps512(velkor_cvtpd_ps(lo)));
        return _mm512_castpd_ps(_mm512_insertf64x4(l, _mm256_castps_pd(velkor_cvtpd_ps(hi)), 1));
    }
    static __m512i bitsf(F x) { return _mm512_castps_si512(x); }
    static F floatsf(__m512i i) { return _mm512_castsi512_ps(i); }
    /* on the bits: a NaN keeps its payload */
    static F absf(F x) { return _mm512_abs_ps(x); }
    static D absd(D x) { return _mm512_abs_pd(x); }
    static D add(D a, D b) { return _mm512_add_pd(a, b); }
    static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D div(D a, D b) { return _mm512_div_pd(a, b); }
    static MD gt(D a, D b) { return (MD)_mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static MF gtf(F a, F b) { return (MF)_mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
    static D select(MD m, D a, D b) { return _mm512_mask_blend_pd(m, b, a); }
    static F selectf(MF m, F a, F b) { return _mm512_mask_blend_ps(m, b, a); }
    /* b where m is clear, else 0 */
    static F andnotf(MF m, F b) { return _mm512_maskz_mov_ps((MF)~m, b); }
    static MF notf(MF m) { return (MF)~m; }
    /* a / b where m is set, else src, with no flag from the lanes left out */
    static D mask_div(D src, MD m, D a, D b) { return _mm512_mask_div_pd(src, m, a, b); }
    static F mask_xorf(F src, MF m, F a, F b)
    {
        return floatsf(_mm512_mask_xor_epi32(bitsf(src), m, bitsf(a), bitsf(b)));
    }
    static F xorf(F a, F b) { return floatsf(_mm512_xor_si512(bitsf(a), bitsf(b))); }
    static F orf(F a, F b) { return floatsf(_mm512_or_si512(bitsf(a), bitsf(b))); }
    static bool allzero(F a) { return _mm512_test_epi32_mask(bitsf(a), bitsf(a)) == 0; }
};

} // namespace

#include "velkor_simd.h"

#if VELKOR_SIMDE
VELKOR_PATH(avx512_emulated) = velkor_simd_path<velkor_avx512>("avx512-emulated", VELKOR_NEEDS_NOTHING);
#else
VELKOR_PATH(avx512) = velkor_simd_path<velkor_avx512>("avx512", VELKOR_X86_AVX2 | VELKOR_X86_AVX512F);

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
#endif
