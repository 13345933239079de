/* The kernels' path on WebAssembly SIMD (simd128): two doubles per vector,
 * four samples per group.  A module built with simd128 does not load at
 * all in an engine without it, so the path needs no run-time check: the
 * page chooses between a module built with it and one without (where the
 * portable loop serves). */
#include "velkor_paths.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

namespace {

struct velkor_simd128
{
    typedef v128_t D;
    typedef v128_t F;
    enum { G = 4, STEP = 1, WIDEN_FLOATS = 0, LOAD4 = 0 };
    static D set1(double v) { return wasm_f64x2_splat(v); }
    static F set1f(float v) { return wasm_f32x4_splat(v); }
    static F loadf(const t_sample *p) { return wasm_v128_load(p); }
    static void storef(t_sample *p, F f) { wasm_v128_store(p, f); }
    /* samples p[0..3] in double, converted from memory */
    static void widen(const t_sample *p, D &lo, D &hi)
    {
        F f = wasm_v128_load(p);
        lo = wasm_f64x2_promote_low_f32x4(f);
        hi = wasm_f64x2_promote_low_f32x4(wasm_i64x2_shuffle(f, f, 1, 0));
    }
    static F narrow(D lo, D hi)
    {
        return wasm_i64x2_shuffle(wasm_f32x4_demote_f64x2_zero(lo), wasm_f32x4_demote_f64x2_zero(hi), 0, 2);
    }
    /* on the bits, as the other paths do: a NaN keeps its payload */
    static F absf(F x) { return wasm_v128_andnot(x, wasm_i32x4_splat((int32_t)0x80000000u)); }
    static D absd(D x) { return wasm_v128_andnot(x, wasm_i64x2_splat((int64_t)0x8000000000000000u)); }
    static D add(D a, D b) { return wasm_f64x2_add(a, b); }
    static D mul(D a, D b) { return wasm_f64x2_mul(a, b); }
    static D sub(D a, D b) { return wasm_f64x2_sub(a, b); }
    static D div(D a, D b) { return wasm_f64x2_div(a, b); }
    static D gt(D a, D b) { return wasm_f64x2_gt(a, b); }
    static F gtf(F a, F b) { return wasm_f32x4_gt(a, b); }
    static D select(D m, D a, D b) { return wasm_v128_bitselect(a, b, m); }
    static F selectf(F m, F a, F b) { return wasm_v128_bitselect(a, b, m); }
    /* ~a & b */
    static F andnotf(F a, F b) { return wasm_v128_andnot(b, a); }
    static F xorf(F a, F b) { return wasm_v128_xor(a, b); }
    static F orf(F a, F b) { return wasm_v128_or(a, b); }
    static bool allzero(F a) { return !wasm_v128_any_true(a); }
};

} // namespace

#include "velkor_simd.h"

VELKOR_PATH(simd128) = velkor_simd_path<velkor_simd128>("simd128", VELKOR_NEEDS_NOTHING);
#endif
