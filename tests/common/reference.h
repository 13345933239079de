// The knee waveshaper written out plainly from its definition, for the
// tests to compare the module against.  Deliberately independent of the
// module's own header: a fault shared by both would hide.
#ifndef VELKOR_TEST_REFERENCE_H
#define VELKOR_TEST_REFERENCE_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ref {

inline double rescale(float cut)
{
    double c = cut;
    if (c > 1e-6)
        return 1.0 / c;
    return 1.0;
}

// The result in double, before its one rounding to float (below the knee,
// the sample itself).
inline double shape_wide(float in, float knee, float cut, double r)
{
    double s = in, k = knee, c = cut;
    double mag = std::fabs(s);
    if (k > mag)
        return s;
    double line = k + (mag - k) * (c - k);
    double y = r * line;
    if (!(s > 0))
        y = -y;
    return y;
}

inline float shape(float in, float knee, float cut, double r)
{
    // a sample below the knee is passed on, not narrowed back from double
    return (double)knee > std::fabs((double)in) ? in : (float)shape_wide(in, knee, cut, r);
}

inline float shape(float in, float knee, float cut)
{
    return shape(in, knee, cut, rescale(cut));
}

inline uint32_t bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline float from_bits(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

} // namespace ref

#endif
