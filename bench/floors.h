// The two loops that bound velkor~'s kernels from below, shared by the
// micro benchmark and the floor objects for Pd (bench/floors.cpp): each
// takes three signals and does the least a kernel of its kind must do.
//   sum: out = a + b + c (three streams in, one out)
//   div: out = (k + (|x| - k)(c - k)) * (1/c), in double, no branch (the
//        line and a division per sample)
#ifndef VELKOR_BENCH_FLOORS_H
#define VELKOR_BENCH_FLOORS_H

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

#endif
