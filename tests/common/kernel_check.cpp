/*
 * Runs one block through a velkor kernel and compares its samples and record with a reference
 * model and with the portable path. check() repeats this in each floating-point mode of the table
 * below and, for each code path it tries, in four aliasing arrangements. For each arrangement
 * run() builds fenced buffers, passes them through call() and looks for stray writes. The portable
 * output of each mode is kept, and once the modes are done those outputs are held against each
 * other by the rule in flushes(). The floating-point mode and the selected path outlive a call, so
 * guard objects put both back. Draw::any_case() makes random cases for check().
 */
#include "kernel_check.h"

#include "velkor_paths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#define VELKOR_HAVE_MXCSR 1
#endif

namespace kcheck {
namespace {

// The floating-point modes a block runs in: as the caller left it, and
// (where the CPU has them) with subnormals flushed.  On x86 flush-to-zero
// (results) and denormals-are-zero (inputs) are two bits: both, as Debian's
// Pd runs its DSP, and each alone, as other hosts may.
#ifdef VELKOR_HAVE_MXCSR
const unsigned mode_bits[] = {0, 0x8040, 0x8000, 0x0040};
const char *const mode_names[] = {"plain", "FTZ/DAZ", "FTZ", "DAZ"};
// Whether the mode turns a tiny result into zero, index for index with mode_bits. DAZ alone acts
// on inputs only, so its entry is false.
const bool mode_flushes[] = {false, true, true, false};
// The union of mode_bits. Mode clears these before setting its own, so a flag the caller had set
// cannot leak into another mode.
const unsigned all_mode_bits = 0x8040;
typedef unsigned fpstate;
fpstate get_fpstate() { return _mm_getcsr(); }
void set_fpstate(fpstate s) { _mm_setcsr(s); }
#elif defined(__aarch64__) && defined(__GNUC__)
// FPCR.FZ flushes subnormal inputs and results alike, scalar and NEON
const unsigned mode_bits[] = {0, 1u << 24};
const char *const mode_names[] = {"plain", "FZ"};
const bool mode_flushes[] = {false, true};
const unsigned all_mode_bits = 1u << 24;
typedef uint64_t fpstate;
fpstate get_fpstate()
{
    fpstate s;
    __asm__ volatile("mrs %0, fpcr" : "=r"(s));
    return s;
}
void set_fpstate(fpstate s) { __asm__ volatile("msr fpcr, %0" : : "r"(s)); }
#else
const unsigned mode_bits[] = {0};
const char *const mode_names[] = {"plain"};
const bool mode_flushes[] = {false};
const unsigned all_mode_bits = 0;
typedef int fpstate;
fpstate get_fpstate() { return 0; }
void set_fpstate(fpstate) {}
#endif
const int modes = (int)(sizeof mode_bits / sizeof mode_bits[0]);
// Holds one mode for a scope. The member initialiser saves the register before the constructor
// body changes it, and the destructor writes the whole saved value back. Bits outside
// all_mode_bits, such as the rounding mode, stay as they were; on x86, mode 2 clears 0x8040 and
// then sets 0x8000.
struct Mode
{
    fpstate saved = get_fpstate();
    explicit Mode(int m) { set_fpstate((saved & ~(fpstate)all_mode_bits) | mode_bits[m]); }
    ~Mode() { set_fpstate(saved); }
};

// Puts back the path a check found, whichever way the check ends.
struct PathGuard
{
    // Read on construction, so the guard must exist before the first velkor_path_select() of the
    // check.
    int before = velkor_path_current();
    ~PathGuard() { velkor_path_select(before); }
};

enum Alias { Separate, OutIsIn, OutIsKnee, OutIsCut };
const char *const alias_names[] = {"separate output", "output = in", "output = knee", "output = cut"};

// Words checked on each side of a block. They are compared as bits, because the canary is a NaN
// and would never equal itself as a float.
const int canary_len = 4;
const uint32_t canary = 0x7fc0dead;
// Stands after a kernel's arguments in call(), where the next routine of the chain would begin.
const t_int next_word = 0x5eed;

bool subnormal(float f)
{
    return std::fpclassify(f) == FP_SUBNORMAL;
}

// Bits rather than a decimal value, so that a message tells -0 from +0 and one NaN from another.
std::string hex(float f)
{
    char s[16];
    std::snprintf(s, sizeof s, "%08x", ref::bits(f));
    return s;
}

// A block's buffer: its samples between canaries, the first sample at
// skew floats past a 64-byte boundary (the widest vector).
struct Fenced
{
    std::vector<float> store;
    size_t at = 0;  // index of the first sample
    // The 32 spare floats leave room to shift the block: at is at most 4 + 15 = 19, which leaves
    // 21 floats after the last sample, more than the four canaries need.
    Fenced(const std::vector<float> &v, unsigned skew) : store(v.size() + 2 * canary_len + 32, ref::from_bits(canary))
    {
        uintptr_t base = (uintptr_t)(store.data() + canary_len);
        // Bytes from base to the wanted address, then in floats. With base 16 past a boundary and
        // skew 1 this is (4 + 64 - 16) % 64 = 52 bytes, 13 floats, so at is 17 and the block
        // starts 4 bytes past a boundary.
        at = canary_len + ((skew % 16) * sizeof(float) + 64 - base % 64) % 64 / sizeof(float);
        std::copy(v.begin(), v.end(), store.begin() + (long)at);
    }
    float *data() { return store.data() + at; }
    bool fenced(size_t n) const
    {
        for (int i = 0; i < canary_len; i++)
            if (ref::bits(store[at - 1 - i]) != canary || ref::bits(store[at + n + i]) != canary)
                return false;
        return true;
    }
};

model::Params params_of(const t_velkor &x)
{
    return {x.knee, x.cut, x.rescale, x.mute, x.knee_is_signal};
}

struct Run
{
    std::vector<float> out;
    t_velkor after;
};

// One block on the current path in one aliasing arrangement; the fault, if
// any, goes to *fault.
Run run(const Case &c, Alias alias, std::string *fault)
{
    size_t n = c.in.size();
    // Successive skews put the four buffers at different alignments, so a kernel cannot rely on
    // aligning one pointer to align the others.
    Fenced bin(c.in, c.misalign), bknee(c.knee, c.misalign + 1), bcut(c.cut, c.misalign + 2),
        bout(std::vector<float>(n, ref::from_bits(canary)), c.misalign + 3);
    Fenced &obuf = alias == OutIsIn ? bin : alias == OutIsKnee ? bknee : alias == OutIsCut ? bcut : bout;
    // The kernel works on a copy of the record, so each run of a case starts from the same state.
    Run r{{}, c.record};
    std::string f =
        call(routine(c.kernel), &r.after, bin.data(), bknee.data(), bcut.data(), obuf.data(), (t_int)n);
    for (Fenced *b : {&bin, &bknee, &bcut, &bout})
        if (!b->fenced(n))
            f = "wrote outside the block";
    // Compared as bits, so an unchanged NaN passes and a zero that changed sign does not.
    auto intact = [&](const std::vector<float> &orig, Fenced &buf) {
        return std::equal(orig.begin(), orig.end(), buf.data(),
                          [](float a, float b) { return ref::bits(a) == ref::bits(b); });
    };
    if ((alias != OutIsIn && !intact(c.in, bin)) || (alias != OutIsKnee && !intact(c.knee, bknee)) ||
        (alias != OutIsCut && !intact(c.cut, bcut)))
        f = "changed an input buffer that is not the output";
    // Knee, cut and rescale are left out here: a kernel may write them, and check() compares them
    // with the model.
    const t_velkor &x0 = c.record, &x = r.after;
    if (x.mute != x0.mute || x.knee_is_signal != x0.knee_is_signal ||
        ref::bits(x.in_scalar) != ref::bits(x0.in_scalar) || std::memcmp(&x.obj, &x0.obj, sizeof x.obj) != 0)
        f = "changed record fields a kernel must not write";
    // The first fault is kept if *fault already holds one.
    if (!f.empty() && fault->empty())
        *fault = f;
    r.out.assign(obuf.data(), obuf.data() + n);
    return r;
}

} // namespace

// Tells whether a result, given in double before narrowing, is flushed to zero where results are
// flushed. 2^-126 - 2^-152 shows the difference between the platforms: on x86 it rounds up to
// 2^-126 and survives, on AArch64 it is flushed. Zero and NaN give false.
bool flushes(double wide)
{
    double m = std::fabs(wide);
#ifdef VELKOR_HAVE_MXCSR
    // tininess after rounding: the midpoint 2^-126 - 2^-151 itself rounds
    // to even, up to 2^-126
    return m != 0 && m < 0x1p-126 - 0x1p-151;
#elif defined(__aarch64__) && defined(__GNUC__)
    // tininess before rounding
    return m != 0 && m < 0x1p-126;
#else
    (void)m;
    return false;
#endif
}

t_perfroutine routine(model::Kernel k)
{
    return k == model::Stored ? velkor1_perform : k == model::TwoSignals ? velkor2_perform : velkor3_perform;
}

// Calls a kernel as Pd's DSP chain does: w[0] is the routine, w[1] to w[6] its arguments, and it
// must return w + 7, the next routine's place. Returns an empty string if it did and left that
// word alone.
std::string call(t_perfroutine kernel, t_velkor *x, const float *in, const float *knee, const float *cut,
                 float *out, t_int n)
{
    t_int w[8] = {(t_int)kernel, (t_int)x, (t_int)in, (t_int)knee, (t_int)cut, (t_int)out, n, next_word};
    t_int *next = kernel(w);
    if (next != w + 7)
        return "did not return the word after its six arguments";
    if (w[7] != next_word)
        return "touched the next routine's word";
    return "";
}

// Returns an empty string if all agrees, else a description of the first fault. A negative
// only_path tries each path the CPU can run; tally may be null.
std::string check(const Case &c, Tally *tally, int only_path)
{
    size_t n = c.in.size();
    if (c.knee.size() != n || c.cut.size() != n)
        return "bad case: in, knee and cut differ in length";
    if (only_path >= 0 && !velkor_path_available(only_path))
        return std::string("path ") + velkor_path_name(only_path) + " does not run on this CPU";
    PathGuard path_guard;
    std::string fault;
    std::vector<float> by_mode[modes];
    for (int mode = 0; mode < modes && fault.empty(); mode++)
    {
        // Lives to the end of the loop body, so the model, the portable run and the other paths
        // all compute in the same mode.
        Mode m(mode);
        model::Block want = model::run(c.kernel, params_of(c.record), c.in.data(), c.knee.data(), c.cut.data(), n);
        velkor_path_select(VELKOR_PATH_PORTABLE);
        Run portable = run(c, Separate, &fault);
        for (int path = 0; path < velkor_path_count() && fault.empty(); path++)
        {
            if (!velkor_path_available(path) || (only_path >= 0 && path != only_path))
                continue;
            velkor_path_select(path);
            for (Alias alias : {Separate, OutIsIn, OutIsKnee, OutIsCut})
            {
                std::string where = std::string(velkor_path_name(path)) + ", " + mode_names[mode] + ", " +
                                    alias_names[alias] + ", velkor" + std::to_string((int)c.kernel) +
                                    "_perform, n " + std::to_string(n);
                Run got = run(c, alias, &fault);
                if (!fault.empty())
                    return where + ": " + fault;
                for (size_t i = 0; i < n; i++)
                {
                    float o = got.out[i];
                    const char *what = !model::same(o, want.out[i])       ? "other bits than the model"
                                       : !model::same(o, portable.out[i]) ? "other bits than the portable path"
                                                                          : nullptr;
                    if (what)
                        fault = where + ", i " + std::to_string(i) + ": " + what + ": in " + hex(c.in[i]) +
                                " knee " + hex(c.knee[i]) + " cut " + hex(c.cut[i]) + " record " +
                                hex(c.record.knee) + " " + hex(c.record.cut) + " " + hex(c.record.rescale) +
                                ": got " + hex(o) + ", model " + hex(want.out[i]) + ", portable " +
                                hex(portable.out[i]);
                    if (what)
                        break;
                }
                const t_velkor &x = got.after;
                if (fault.empty() && (!model::same(x.knee, want.after.knee) || !model::same(x.cut, want.after.cut) ||
                                      !model::same(x.rescale, want.after.rescale)))
                    fault = where + ": record knee/cut/rescale " + hex(x.knee) + " " + hex(x.cut) + " " +
                            hex(x.rescale) + ", model " + hex(want.after.knee) + " " + hex(want.after.cut) + " " +
                            hex(want.after.rescale);
                if (!fault.empty())
                    break;
                // Counted only once the arrangement has passed its checks.
                if (tally)
                    tally->samples += n, tally->blocks++;
            }
        }
        // The portable output is enough for the comparison between modes, since the paths tried
        // were matched with it in this mode already.
        by_mode[mode] = portable.out;
    }
    // Between the plain mode and the others: see flushes() for the rule.
    // (Classified here, outside the modes, which read subnormals as zero.)
    if (!fault.empty() || modes < 2 || c.record.mute)
        return fault;
    model::Params p = params_of(c.record);
    for (size_t i = 0; i < n; i++)
    {
        model::Sample s = model::sample(c.kernel, p, c.knee[i], c.cut[i]);
        // A mode may read a subnormal input or parameter as zero, which can change the result in
        // ways the flush rule does not describe, so such samples are only counted.
        if (subnormal(c.in[i]) || subnormal(s.knee) || subnormal(s.cut) ||
            (c.kernel == model::Stored && subnormal(c.record.rescale)))
        {
            if (tally)
                tally->mode_exempt++;
            continue;
        }
        double wide = ref::shape_wide(c.in[i], s.knee, s.cut, s.rescale);
        bool tiny = flushes(wide);
        for (int mode = 1; mode < modes; mode++)
        {
            // A wide result of -2^-130 must come out as -0 under FTZ, keeping its sign, but with
            // its plain bits under DAZ alone.
            float want = tiny && mode_flushes[mode] ? (std::signbit(wide) ? -0.0f : 0.0f) : by_mode[0][i];
            if (!model::same(by_mode[mode][i], want))
                return std::string(mode_names[mode]) + " gave another result than the flush-to-zero rule: velkor" +
                       std::to_string((int)c.kernel) + "_perform, i " + std::to_string(i) + ": in " +
                       hex(c.in[i]) + " knee " + hex(s.knee) + " cut " + hex(s.cut) + " rescale " +
                       hex((float)s.rescale) + ": " + hex(by_mode[0][i]) + " plain, " + hex(by_mode[mode][i]) +
                       (tiny ? " flushed, want a zero (tiny before narrowing)" : " flushed, want the plain bits");
        }
        if (tally)
            (tiny ? tally->mode_flushed : tally->mode_equal)++;
    }
    return fault;
}

// Draws a random block and record for check(). With tiny set, many values lie near or below the
// smallest normal float.
Case Draw::any_case(bool tiny)
{
    Case c;
    c.kernel = (model::Kernel)(u() % 3 + 1);
    size_t n = block_size();
    // With tiny set, one draw in four is subnormal, one in four has a random sign and a magnitude
    // from about 1 down to 2^-140, across the normal limit of 2^-126, and the rest are ordinary.
    auto pick = [&](float lo, float hi) {
        if (!tiny)
            return value(lo, hi);
        switch (u() % 4)
        {
        case 0: return subnormal();
        case 1: return std::ldexp(uniform(0.5f, 1.0f), -(int)(u() % 140)) * (u() % 2 ? 1 : -1);
        default: return value(lo, hi);
        }
    };
    c.in.resize(n);
    for (auto &v : c.in)
        v = pick(-2.0f, 2.0f);
    c.knee = param(n, -0.5f, 1.0f);
    c.cut = param(n, -0.5f, 2.0f);
    // now and then a knee exactly at the sample's magnitude
    for (size_t i = 0; i < n; i++)
        if (u() % 16 == 0)
            c.knee[i] = std::fabs(c.in[i]);
    if (tiny)
        for (size_t i = 0; i < n; i++)
            if (u() % 4 == 0)
                c.knee[i] = pick(-0.5f, 1.0f), c.cut[i] = pick(-0.5f, 2.0f);
    // Gives the fields not set below, obj among them, known bytes for run() to compare.
    std::memset(&c.record, 0, sizeof c.record);
    c.record.knee = pick(-0.5f, 1.0f);
    c.record.cut = pick(-0.5f, 2.0f);
    // Half the records hold a rescale that does not follow from their cut, so that using the
    // stored factor can be told from computing it again.
    c.record.rescale = u() % 2 ? (float)ref::rescale(c.record.cut) : value(-4.0f, 4.0f);
    // About one record in 16 is muted, with 1, 2, 3 or INT16_MIN. The last is negative and has a
    // zero low byte, so a test for a positive value or of the low byte alone would miss it.
    c.record.mute = u() % 16 == 0 ? (int16_t)(u() % 3 == 0 ? INT16_MIN : (int)(u() % 3) + 1) : 0;
    // Values besides 0 and 1 show up a kernel that treats the field otherwise than the model does.
    static const int16_t selectors[] = {0, 1, -1, 2};
    c.record.knee_is_signal = selectors[u() % 4];
    c.record.in_scalar = uniform(-1, 1);
    return c;
}

} // namespace kcheck
