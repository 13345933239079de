// The loops that bound velkor~'s kernels from below, shared by the micro
// benchmark and the floor objects for Pd (bench/floors.cpp): each does the
// least a kernel of its kind must do.
//   sum:  out = a + b + c (three streams in, one out)
//   div:  out = (k + (|x| - k)(c - k)) * (1/c), in double, no branch (the
//         line and a division per sample): per-sample knee and cut
//   line: the constant-line floor, what the transfer needs when knee and
//         cut hold still: the knee test, the sign and the select on floats,
//         (k + (|x| - k)(c - k)) * r in double with c - k and r hoisted
//   knee: the line floor with knee and/or cut per sample where the
//         template says, bit for bit velkor2_perform's (the ARM floors)
// Each is compiled for the instruction set it models (the compiler
// vectorises it: AVX2, or AVX-512 at 16 samples a group).
#ifndef VELKOR_BENCH_FLOORS_H
#define VELKOR_BENCH_FLOORS_H

#include "velkor_private.h"

#include <cmath>

template <bool Div, class T, class I>
inline void velkor_floor_loop(const T *x, const T *k, const T *c, T *out, I n)
{
    for (I i = 0; i < n; i++)
    {
        if (Div)
        {
            double kd = k[i], cd = c[i];
            out[i] = (T)((kd + (std::fabs((double)x[i]) - kd) * (cd - kd)) * (1.0 / cd));
        }
        else
            out[i] = x[i] + k[i] + c[i];
    }
}

template <bool KneeSignal, bool CutSignal, class T, class I>
inline void velkor_floor_knee(const T *x, const T *knee, const T *cut, T k, T c, T *out, I n)
{
    const double cminusk = (double)c - (double)k, r = velkor_rescale(c);
    for (I i = 0; i < n; i++)
    {
        T s = x[i], a = std::fabs(s), ki = KneeSignal ? knee[i] : k;
        double kd = ki, cd = CutSignal ? (double)cut[i] : (double)c;
        double line = KneeSignal || CutSignal ? cd - kd : cminusk;
        // the rule's 1 as 1/1, as the kernels have it: no lane divides by a
        // cut the rule passes over
        double ri = CutSignal ? 1.0 / (cd > VELKOR_MIN_CUT ? cd : 1.0) : r;
        T y = (T)((kd + ((double)a - kd) * line) * ri);
        T signed_y = s > 0 ? y : -y;
        out[i] = ki > a ? s : signed_y;
    }
}

template <class T, class I>
inline void velkor_floor_line(const T *x, T k, T c, T *out, I n)
{
    velkor_floor_knee<false, false>(x, (const T *)nullptr, (const T *)nullptr, k, c, out, n);
}

#endif
