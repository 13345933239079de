// Differential fuzz target: raw bytes become one block for one kernel (its
// samples as float bit patterns, the block length, the record and a "mute"
// value), which the kernel test harness (tests/common/kernel_check.h) runs
// on every code path this machine offers, in every floating-point mode and
// every aliasing arrangement, and compares with the plain model.  Any
// mismatch aborts, so that libFuzzer keeps the input.
//
// Input layout (little-endian; bytes past the end read as zero):
//   0      kernel (mod 3: velkor1/2/3_perform)
//   1      (unused: every aliasing of the output is checked)
//   2-3    block length (mod 8193)
//   4-7    float sent as "mute"
//   8-19   record knee, cut, rescale (float bits)
//   20-21  record knee_is_signal
//   22     bit 0: record from velkor_new(knee, cut) instead of raw fields
//          bit 1: one knee and cut for the whole block, as from [sig~]
//   23-    samples: in, knee, cut (12 bytes each), repeated to fill the block
#include "fake_pd.h"
#include "kernel_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

kcheck::Tally tally;

struct Bytes
{
    const uint8_t *p;
    size_t n;
    uint8_t at(size_t i) const { return i < n ? p[i] : 0; }
    uint32_t u32(size_t i) const
    {
        return (uint32_t)at(i) | (uint32_t)at(i + 1) << 8 | (uint32_t)at(i + 2) << 16 | (uint32_t)at(i + 3) << 24;
    }
    float f32(size_t i) const { return ref::from_bits(u32(i)); }
};

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "velkor fuzz: %s\n", what.c_str());
    std::abort();
}

void report()
{
    std::printf("velkor fuzz: %llu samples compared in %llu blocks\n", tally.samples, tally.blocks);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fakepd::reset();
    velkor_tilde_setup();
    std::atexit(report);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes b{data, size};
    kcheck::Case c;
    c.kernel = (model::Kernel)(b.at(0) % 3 + 1);
    size_t n = ((size_t)b.at(2) | (size_t)b.at(3) << 8) % 8193;
    float mute_arg = b.f32(4), knee0 = b.f32(8), cut0 = b.f32(12), rescale0 = b.f32(16);
    auto selector = (int16_t)(b.at(20) | b.at(21) << 8);
    uint8_t flags = b.at(22);

    t_velkor *made = nullptr;
    t_velkor x0;
    model::Params p;
    if (flags & 1)
    {
        made = (t_velkor *)velkor_new(knee0, cut0);
        x0 = *made;
        p = model::created(knee0, cut0);
        if (!model::same(x0.knee, p.knee) || !model::same(x0.cut, p.cut) || !model::same(x0.rescale, p.rescale) ||
            x0.mute != 0)
            fail("constructor stored other values than the model");
    }
    else
    {
        std::memset(&x0, 0, sizeof x0);
        x0.knee = knee0, x0.cut = cut0, x0.rescale = rescale0;
        p = {knee0, cut0, rescale0, 0, 0};
    }
    velkor_mute(&x0, mute_arg);
    p.mute = model::mute_value(mute_arg);
    if (x0.mute != p.mute)
        fail("\"mute\" stored another value than the model");
    x0.knee_is_signal = p.knee_is_signal = selector;
    x0.in_scalar = b.f32(0);

    const size_t head = 23, stride = 12;
    size_t frames = size > head ? (size - head) / stride : 0;
    c.in.resize(n), c.knee.resize(n), c.cut.resize(n);
    for (size_t i = 0; i < n && frames; i++)
    {
        size_t at = head + (i % frames) * stride, params = flags & 2 ? head : at;
        c.in[i] = b.f32(at);
        c.knee[i] = b.f32(params + 4);
        c.cut[i] = b.f32(params + 8);
    }
    c.record = x0;
    std::string fault = kcheck::check(c, &tally);
    if (!fault.empty())
        fail(fault);
    if (made)
        fakepd::free_object(made);
    fakepd::reset();
    return 0;
}
