/* velkor~ private header: the object record, the exported entry points and
 * the one definition of the knee transfer and the rescale rule that every
 * kernel shares.  Nothing here is seen by Pd except the exported names. */
#ifndef VELKOR_PRIVATE_H
#define VELKOR_PRIVATE_H

#include <m_pd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define VELKOR_EXPORT extern "C" __declspec(dllexport)
#else
#define VELKOR_EXPORT extern "C" __attribute__((visibility("default")))
#endif

static_assert(sizeof(t_float) == 4 && sizeof(t_sample) == 4,
              "velkor~ is built for single-precision Pd");

/* The object record.  Pd allocates and zeroes it through pd_new() and frees
 * it on deletion; the field order is part of the module's binary contract. */
typedef struct _velkor
{
    t_object obj;
    t_float in_scalar;       /* Pd's float for the main signal inlet */
    t_float knee;            /* last knee a kernel used (seeded by the args) */
    t_float cut;             /* last cut a kernel used */
    t_float rescale;         /* make-up factor applied above the knee */
    int16_t mute;            /* nonzero: every kernel writes silence */
    int16_t knee_is_signal;  /* velkor3_perform: knee (!=0) or cut (0) from a signal */
} t_velkor;

/* The layout the record's comment promises, checked where it is made. */
static_assert(offsetof(t_velkor, obj) == 0, "the object header comes first");
static_assert(offsetof(t_velkor, in_scalar) == sizeof(t_object), "the inlet's float follows it");
static_assert(offsetof(t_velkor, knee) == offsetof(t_velkor, in_scalar) + 4 &&
                  offsetof(t_velkor, cut) == offsetof(t_velkor, knee) + 4 &&
                  offsetof(t_velkor, rescale) == offsetof(t_velkor, cut) + 4 &&
                  offsetof(t_velkor, mute) == offsetof(t_velkor, rescale) + 4 &&
                  offsetof(t_velkor, knee_is_signal) == offsetof(t_velkor, mute) + 2,
              "knee, cut and rescale as floats, then mute and the selector as 16-bit ints");

VELKOR_EXPORT void velkor_tilde_setup(void);
VELKOR_EXPORT void *velkor_new(t_floatarg knee, t_floatarg cut);
VELKOR_EXPORT void velkor_mute(t_velkor *x, t_floatarg f);
VELKOR_EXPORT void velkor_dsp(t_velkor *x, t_signal **sp);
VELKOR_EXPORT void velkor_assist(t_velkor *x, void *b, int32_t m, int32_t a, char *s);
VELKOR_EXPORT t_int *velkor1_perform(t_int *w);
VELKOR_EXPORT t_int *velkor2_perform(t_int *w);
VELKOR_EXPORT t_int *velkor3_perform(t_int *w);

/* Cuts at or below this (compared in double, so the float nearest to it,
 * which lies just below, still counts as "too small") get no make-up gain.
 * The docs, the help patch, the page and the benchmarks state it too:
 * tests/unit/threshold_copies.cpp lists them and holds them to this. */
#define VELKOR_MIN_CUT 0.000001

/* The rescale (make-up factor) for a cut value: 1/c, or 1 where dividing would blow up or
 * flip the sign (zero, negative and tiny cuts). */
static inline double velkor_rescale(double c)
{
    return c > VELKOR_MIN_CUT ? 1.0 / c : 1.0;
}

/* The knee transfer.  Magnitudes strictly below the knee pass untouched;
 * the rest land on the line k + (|s| - k)(c - k), times the rescale, with
 * the input's sign, where anything not above 0 (zero, -0, NaN) counts as
 * negative.  All arithmetic is in double; the caller rounds once on store. */
static inline double velkor_transfer(double s, double k, double c, double rescale)
{
    double a = std::fabs(s);
    if (k > a)
        return s;
    double v = k + (a - k) * (c - k);
    return s > 0 ? rescale * v : -(rescale * v);
}

#endif /* VELKOR_PRIVATE_H */
