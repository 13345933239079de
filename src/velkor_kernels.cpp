/* velkor~ signal kernels.  All three share the argument vector that
 * velkor_dsp() builds: w[1] record, w[2] input, w[3] knee, w[4] cut,
 * w[5] output, w[6] block length.  Each reads every input at index i before
 * it writes out[i], so the output may be any of the input buffers (Pd
 * usually hands us the cut buffer).  No allocation, no host calls. */
#include "velkor_paths.h"
#include "velkor_simd_table.h"

/* Silence for a muted block; the record is left alone. */
static void velkor_zero(t_sample *out, t_int n)
{
    for (t_int i = 0; i < n; i++)
        out[i] = 0;
}

/* Which NaN a result carries is left open by the language: where both
 * operands of an addition or a multiplication are NaN, x86 keeps the first
 * one's payload, and which one is first is the compiler's choice.  So the
 * kernels fix one rule, the left-to-right order of the transfer's
 * expression, ((|s| - k)(c - k) + k) r: a NaN result carries the payload of
 * the first NaN met in that order.  The vector paths get it from pinned
 * operand order; the portable loop, from this recomputation of its (rare)
 * NaN results, where each step keeps a NaN left operand as it is. */
static inline double velkor_left(double x, double y_result)
{
    return std::isnan(x) ? x : y_result;
}

static double velkor_nan_in_order(double s, double k, double c, double r)
{
    double a = std::fabs(s);
    double t = velkor_left(a - k, (a - k) * (c - k));
    double v = velkor_left(t, t + k);
    double m = velkor_left(v, v * r);
    return s > 0 ? m : -m;
}

/* One sample through the transfer.  Below the knee the sample itself is
 * stored, not its round trip through double: under the host's
 * flush-to-zero mode that trip would flush a subnormal that passes, and
 * whether it happens would be up to the compiler. */
static inline t_sample velkor_shape(t_sample in, double k, double c, double r)
{
    double y = velkor_transfer(in, k, c, r);
    if (std::isnan(y))
        y = velkor_nan_in_order(in, k, c, r);
    return k > std::fabs((double)in) ? in : (t_sample)y;
}

/* Knee and cut per sample (the scheduled case). */
static void velkor_loop_signal(const t_sample *in, const t_sample *knee,
                               const t_sample *cut, t_sample *out, t_int n)
{
    for (t_int i = 0; i < n; i++)
    {
        double c = cut[i];
        out[i] = velkor_shape(in[i], knee[i], c, velkor_rescale(c));
    }
}

/* Knee, cut and factor fixed for the block. */
static void velkor_loop_fixed(const t_sample *in, double k, double c, double r,
                              t_sample *out, t_int n)
{
    for (t_int i = 0; i < n; i++)
        out[i] = velkor_shape(in[i], k, c, r);
}

/* Knee per sample; cut and factor fixed. */
static void velkor_loop_knee(const t_sample *in, const t_sample *knee, double c,
                             double r, t_sample *out, t_int n)
{
    for (t_int i = 0; i < n; i++)
        out[i] = velkor_shape(in[i], knee[i], c, r);
}

/* Cut per sample; knee fixed. */
static void velkor_loop_cut(const t_sample *in, double k, const t_sample *cut,
                            t_sample *out, t_int n)
{
    for (t_int i = 0; i < n; i++)
    {
        double c = cut[i];
        out[i] = velkor_shape(in[i], k, c, velkor_rescale(c));
    }
}

/* The portable entries: a signal that holds one value for the whole block
 * (a float or [sig~] on the inlet, the usual case) is passed on as that
 * value, which spares the division per sample where the cut holds still. */
static void velkor_portable_signal(const t_sample *in, const t_sample *knee, const t_sample *cut,
                                   t_sample *out, t_int n)
{
    bool kfixed = velkor_constant_portable(knee, n), cfixed = velkor_constant_portable(cut, n);
    double k = knee[0], c = cut[0];
    if (kfixed && cfixed)
        velkor_loop_fixed(in, k, c, velkor_rescale(c), out, n);
    else if (cfixed)
        velkor_loop_knee(in, knee, c, velkor_rescale(c), out, n);
    else if (kfixed)
        velkor_loop_cut(in, k, cut, out, n);
    else
        velkor_loop_signal(in, knee, cut, out, n);
}

static void velkor_portable_knee(const t_sample *in, const t_sample *knee, double c, double r,
                                 t_sample *out, t_int n)
{
    if (velkor_constant_portable(knee, n))
        velkor_loop_fixed(in, knee[0], c, r, out, n);
    else
        velkor_loop_knee(in, knee, c, r, out, n);
}

static void velkor_portable_cut(const t_sample *in, double k, const t_sample *cut, t_sample *out,
                                t_int n)
{
    if (velkor_constant_portable(cut, n))
        velkor_loop_fixed(in, k, cut[0], velkor_rescale(cut[0]), out, n);
    else
        velkor_loop_cut(in, k, cut, out, n);
}

/* The portable loops are also the reference every other path must match
 * bit for bit. */
static const velkor_loops velkor_loops_portable = {velkor_portable_signal, velkor_loop_fixed,
                                                   velkor_portable_knee, velkor_portable_cut};

static const velkor_loops *velkor_path_loops(int path)
{
#if VELKOR_HAVE_X86_PATHS
    if (path == VELKOR_PATH_SSE2)
        return &velkor_loops_sse2;
    if (path == VELKOR_PATH_AVX2)
        return &velkor_loops_avx2;
#endif
#if VELKOR_HAVE_NEON_PATH
    if (path == VELKOR_PATH_NEON)
        return &velkor_loops_neon;
#endif
    return path == VELKOR_PATH_PORTABLE ? &velkor_loops_portable : nullptr;
}

static int velkor_best_path(void)
{
#if VELKOR_HAVE_X86_PATHS
    /* may run from the module's constructors, before libgcc's own */
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? VELKOR_PATH_AVX2 : VELKOR_PATH_SSE2;
#elif VELKOR_HAVE_NEON_PATH
    return VELKOR_PATH_NEON;
#else
    /* 32-bit ARM among others: its NEON has no double lanes, and the
     * transfer is worked in double, so the portable loops serve */
    return VELKOR_PATH_PORTABLE;
#endif
}

/* Chosen once while the module loads (until then, and for anyone calling
 * a kernel from another constructor, the portable loops); a block costs
 * one indirect call. */
static int velkor_path_now = VELKOR_PATH_PORTABLE;
static const velkor_loops *velkor_now = &velkor_loops_portable;

/* All parameters from the record, which is only read: the stored rescale is
 * applied as it stands, even where it is not 1/cut. */
VELKOR_EXPORT t_int *velkor1_perform(t_int *w)
{
    t_velkor *x = (t_velkor *)w[1];
    const t_sample *in = (const t_sample *)w[2];
    t_sample *out = (t_sample *)w[5];
    t_int n = w[6];
    if (x->mute)
        velkor_zero(out, n);
    else
        velkor_now->fixed(in, x->knee, x->cut, x->rescale, out, n);
    return w + 7;
}

/* Knee and cut from the signal inlets, sample by sample.  The last sample's
 * parameters are kept in the record; they are read before the loop because
 * the output may overwrite the parameter buffers. */
VELKOR_EXPORT t_int *velkor2_perform(t_int *w)
{
    t_velkor *x = (t_velkor *)w[1];
    const t_sample *in = (const t_sample *)w[2];
    const t_sample *knee = (const t_sample *)w[3];
    const t_sample *cut = (const t_sample *)w[4];
    t_sample *out = (t_sample *)w[5];
    t_int n = w[6];
    if (x->mute)
        velkor_zero(out, n);
    else if (n > 0)
    {
        t_sample klast = knee[n - 1], clast = cut[n - 1];
        velkor_now->signal(in, knee, cut, out, n);
        x->knee = klast;
        x->cut = clast;
        x->rescale = (t_float)velkor_rescale(clast);
    }
    return w + 7;
}

/* One parameter from its signal, the other from the record, as
 * knee_is_signal says; what came from the signal, and the factor used,
 * are kept in the record. */
VELKOR_EXPORT t_int *velkor3_perform(t_int *w)
{
    t_velkor *x = (t_velkor *)w[1];
    const t_sample *in = (const t_sample *)w[2];
    const t_sample *knee = (const t_sample *)w[3];
    const t_sample *cut = (const t_sample *)w[4];
    t_sample *out = (t_sample *)w[5];
    t_int n = w[6];
    if (x->mute)
        velkor_zero(out, n);
    else if (n > 0 && x->knee_is_signal)
    {
        double c = x->cut, r = velkor_rescale(c);
        t_sample klast = knee[n - 1];
        velkor_now->knee(in, knee, c, r, out, n);
        x->knee = klast;
        x->rescale = (t_float)r;
    }
    else if (n > 0)
    {
        t_sample clast = cut[n - 1];
        velkor_now->cut(in, x->knee, cut, out, n);
        x->cut = clast;
        x->rescale = (t_float)velkor_rescale(clast);
    }
    return w + 7;
}

int velkor_path_available(int path)
{
    if (!velkor_path_loops(path))
        return 0;
#if VELKOR_HAVE_X86_PATHS
    if (path == VELKOR_PATH_AVX2)
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }
#endif
    return 1;
}

const char *velkor_path_name(int path)
{
    static const char *const names[VELKOR_PATH_COUNT] = {"portable", "sse2", "avx2", "neon"};
    return path >= 0 && path < VELKOR_PATH_COUNT ? names[path] : "unknown";
}

int velkor_path_current(void)
{
    return velkor_path_now;
}

int velkor_path_select(int path)
{
    if (!velkor_path_available(path))
        return -1;
    int before = velkor_path_now;
    velkor_path_now = path;
    velkor_now = velkor_path_loops(path);
    return before;
}

[[maybe_unused]] static const int velkor_path_at_load = velkor_path_select(velkor_best_path());
