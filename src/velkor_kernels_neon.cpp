/* The kernels' path on AArch64's Advanced SIMD (NEON): two doubles per
 * vector, four samples per group.  NEON is part of every AArch64 CPU, so
 * the path needs no run-time check.  32-bit ARM NEON has no double lanes;
 * there the portable loop serves. */
#include "velkor_paths.h"

#if VELKOR_AARCH64
#include <arm_neon.h>

namespace {

struct velkor_neon
{
    typedef float64x2_t D;
    typedef float32x4_t F;
    /* two groups a step: half the cycles on llvm-mca's in-order
     * Cortex-A53 and A55 models with constant knee and cut, a quarter less
     * with a cut per sample; the same on the out-of-order ones */
    enum { G = 4, STEP = 2, WIDEN_FLOATS = 1, LOAD4 = 1 };
    /* the held check from two groups on: in a block of one group it costs
     * more than the division per sample it spares (qemu's instruction
     * counts at n = 4, constant knee and cut: 116 with it, 105 without) */
    enum { HOLD_FROM = 8 };
    /* a held block of 17 to 32 samples checked whole, then shaped with no
     * loop: the loop's set-up and its counters cost more there (qemu's
     * instructions at n = 32, constant knee and cut: 298 with the loop,
     * 273 without); the kernel checks shorter blocks itself */
    enum { HOLD_WHOLE = 1 };
    static D set1(double v) { return vdupq_n_f64(v); }
    static F set1f(float v) { return vdupq_n_f32(v); }
    static F loadf(const t_sample *p) { return vld1q_f32(p); }
    static void storef(t_sample *p, F f) { vst1q_f32(p, f); }
    static void load4f(const t_sample *p, F x[4])
    {
        float32x4x4_t v = vld1q_f32_x4(p);
        x[0] = v.val[0], x[1] = v.val[1], x[2] = v.val[2], x[3] = v.val[3];
    }
    /* the four floats in double */
    static void widenf(F f, D &lo, D &hi)
    {
        lo = vcvt_f64_f32(vget_low_f32(f));
        hi = vcvt_high_f64_f32(f);
    }
    static F narrow(D lo, D hi) { return vcvt_high_f32_f64(vcvt_f32_f64(lo), hi); }
    static uint32x4_t bitsf(F x) { return vreinterpretq_u32_f32(x); }
    static F floatsf(uint32x4_t u) { return vreinterpretq_f32_u32(u); }
    /* fabs clears the sign bit alone, as the other paths do: a NaN keeps
     * its payload, and no FP mode flushes a subnormal here */
    static F absf(F x) { return vabsq_f32(x); }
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
    /* the scan's vectors (velkor_scan_bits) */
    typedef uint32x4_t B;
    static B xorf(B a, B b) { return veorq_u32(a, b); }
    static B orf(B a, B b) { return vorrq_u32(a, b); }
    static bool allzero(B a) { return vmaxvq_u32(a) == 0; }
};

} // namespace

#include "velkor_simd.h"

VELKOR_PATH(neon) = velkor_simd_path<velkor_neon>("neon", VELKOR_NEEDS_NOTHING);
#endif
