// What a block through each kernel must leave behind, derived from the
// plain reference transfer and nothing of the module's: the output samples
// and the record afterwards.  Shared by the fuzz target and the tests that
// rerun kernels under other conditions.
#ifndef VELKOR_KERNEL_MODEL_H
#define VELKOR_KERNEL_MODEL_H

#include "reference.h"
#include "signals.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace model {

// The parameters a kernel works from, as far as the record holds them.
struct Params
{
    float knee, cut, rescale;
    int16_t mute, knee_is_signal;
};

enum Kernel { Stored = 1, TwoSignals = 2, OneSignal = 3 };

struct Block
{
    std::vector<float> out;
    Params after;
};

inline bool knee_from_signal(Kernel k, const Params &p)
{
    return k == TwoSignals || (k == OneSignal && p.knee_is_signal);
}

inline bool cut_from_signal(Kernel k, const Params &p)
{
    return k == TwoSignals || (k == OneSignal && !p.knee_is_signal);
}

// The knee, cut and rescale one sample is shaped with, from the record or
// from the signals' samples as the kernel takes them.
struct Sample
{
    float knee, cut;
    double rescale;
};

inline Sample sample(Kernel k, const Params &p, float knee, float cut)
{
    float kv = knee_from_signal(k, p) ? knee : p.knee;
    float cv = cut_from_signal(k, p) ? cut : p.cut;
    return {kv, cv, k == Stored ? (double)p.rescale : ref::rescale(cv)};
}

// in/knee/cut hold n samples each (knee/cut may be unused by a kernel).
inline Block run(Kernel k, const Params &p, const float *in, const float *knee, const float *cut,
                 size_t n)
{
    Block b{std::vector<float>(n, 0.0f), p};
    if (p.mute || n == 0)
        return b;
    for (size_t i = 0; i < n; i++)
    {
        Sample s = sample(k, p, knee[i], cut[i]);
        b.out[i] = ref::shape(in[i], s.knee, s.cut, s.rescale);
    }
    if (knee_from_signal(k, p))
        b.after.knee = knee[n - 1];
    if (cut_from_signal(k, p))
        b.after.cut = cut[n - 1];
    if (k != Stored)
        b.after.rescale = (float)ref::rescale(b.after.cut);
    return b;
}

// What "mute F" stores: F truncated toward zero when that fits 16 bits,
// the most negative 16-bit value otherwise (NaN included).
inline int16_t mute_value(float f)
{
    double t = std::trunc((double)f);
    if (!(t >= -32768.0 && t <= 32767.0))
        return INT16_MIN;
    return (int16_t)t;
}

// What the constructor stores for its two arguments.
inline Params created(float knee, float cut)
{
    if (knee > 0 && cut > knee)
        return {knee, cut, (float)(1.0 / (double)cut), 0, 0};
    return {0.1f, 0.3f, (float)(1.0 / (double)0.3f), 0, 0};
}

// Same value, bit for bit, except that any NaN equals any NaN.
inline bool same(float a, float b)
{
    return signals::exact(a, b);
}

} // namespace model

#endif
