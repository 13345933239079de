/* The kernels' loops on AArch64's Advanced SIMD (NEON): two doubles per
 * vector, four samples per group.  NEON is part of every AArch64 CPU, so
 * this path needs no run-time check.  32-bit ARM NEON has no double lanes;
 * there the portable loops serve (see velkor_best_path). */
#include "velkor_simd_table.h"

#if VELKOR_HAVE_NEON_PATH
#include <arm_neon.h>

namespace {

/* Which NaN comes out where two meet: every double here is a widened float
 * or a result, so every NaN is quiet, and AArch64 then returns the first
 * operand's, as x86 does.  The operations are written in the expression's
 * operand order; a compiler that swapped those of add or mul would change
 * only which NaN payload comes out, never whether the result is a NaN. */
struct velkor_neon
{
    typedef float64x2_t D;
    typedef float32x4_t F;
    enum { G = 4 };
    static D set1(double v) { return vdupq_n_f64(v); }
    static F set1f(float v) { return vdupq_n_f32(v); }
    static F loadf(const t_sample *p) { return vld1q_f32(p); }
    static void storef(t_sample *p, F f) { vst1q_f32(p, f); }
    /* the first m (1 to 3) samples, without touching the ones after them */
    static F loadn(const t_sample *p, int m)
    {
        F f = vld1q_lane_f32(p, vdupq_n_f32(0), 0);
        if (m > 1)
            f = vld1q_lane_f32(p + 1, f, 1);
        if (m > 2)
            f = vld1q_lane_f32(p + 2, f, 2);
        return f;
    }
    static void storen(t_sample *p, F f, int m)
    {
        vst1q_lane_f32(p, f, 0);
        if (m > 1)
            vst1q_lane_f32(p + 1, f, 1);
        if (m > 2)
            vst1q_lane_f32(p + 2, f, 2);
    }
    static void widen(F f, D &lo, D &hi)
    {
        lo = vcvt_f64_f32(vget_low_f32(f));
        hi = vcvt_high_f64_f32(f);
    }
    static F narrow(D lo, D hi) { return vcvt_high_f32_f64(vcvt_f32_f64(lo), hi); }
    static uint32x4_t bitsf(F x) { return vreinterpretq_u32_f32(x); }
    static F floatsf(uint32x4_t u) { return vreinterpretq_f32_u32(u); }
    /* on the bits, as the other paths do: a NaN keeps its payload */
    static F absf(F x) { return floatsf(vbicq_u32(bitsf(x), vdupq_n_u32(0x80000000u))); }
    static D add(D a, D b) { return vaddq_f64(a, b); }
    static D mul(D a, D b) { return vmulq_f64(a, b); }
    static D sub(D a, D b) { return vsubq_f64(a, b); }
    static D div(D a, D b) { return vdivq_f64(a, b); }
    static D gt(D a, D b) { return vreinterpretq_f64_u64(vcgtq_f64(a, b)); }
    static F gtf(F a, F b) { return floatsf(vcgtq_f32(a, b)); }
    static D select(D m, D a, D b) { return vbslq_f64(vreinterpretq_u64_f64(m), a, b); }
    static F selectf(F m, F a, F b) { return vbslq_f32(bitsf(m), a, b); }
    /* ~a & b */
    static F andnotf(F a, F b) { return floatsf(vbicq_u32(bitsf(b), bitsf(a))); }
    static F xorf(F a, F b) { return floatsf(veorq_u32(bitsf(a), bitsf(b))); }
    static F orf(F a, F b) { return floatsf(vorrq_u32(bitsf(a), bitsf(b))); }
    static bool allzero(F a) { return vmaxvq_u32(bitsf(a)) == 0; }
};

} // namespace

#include "velkor_simd.h"

const velkor_loops velkor_loops_neon = velkor_simd_loops<velkor_neon>();
#endif
