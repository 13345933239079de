// Differential fuzz target: raw bytes become one block for one kernel (its
// samples as float bit patterns, the block length, the record, a "mute"
// value and how the output buffer aliases the inputs), which then runs on
// every code path this machine offers and is compared with the plain model:
// outputs within one unit in the last place, record as the model leaves it,
// nothing written outside the block, no host call.  Any mismatch aborts, so
// that libFuzzer keeps the input.
//
// Input layout (little-endian; bytes past the end read as zero):
//   0      kernel (mod 3: velkor1/2/3_perform)
//   1      output buffer (mod 4: separate, = input, = knee, = cut)
//   2-3    block length (mod 8193)
//   4-7    float sent as "mute"
//   8-19   record knee, cut, rescale (float bits)
//   20-21  record knee_is_signal
//   22     bit 0: record from velkor_new(knee, cut) instead of raw fields
//          bit 1: one knee and cut for the whole block, as from [sig~]
//   23-    samples: in, knee, cut (12 bytes each), repeated to fill the block
#include "fake_pd.h"
#include "kernel_model.h"
#include "velkor_paths.h"
#include "velkor_private.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

unsigned long long samples_compared, blocks_run;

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

enum Alias { Separate, OutIsIn, OutIsKnee, OutIsCut };
const int canary_len = 4;
const uint32_t canary = 0x7fc0dead;  // a NaN no kernel produces from these inputs by chance

[[noreturn]] void fail(const char *what, int path, int kernel, int alias, size_t n, long i)
{
    std::fprintf(stderr, "velkor fuzz: %s (path %s, velkor%d_perform, alias %d, n %zu, index %ld)\n", what,
                 velkor_path_name(path), kernel, alias, n, i);
    std::abort();
}

// One block on the current path, with its own copies of the buffers fenced
// by canaries.
void check_block(int path, model::Kernel k, Alias alias, const t_velkor &x0, const std::vector<float> &in,
                 const std::vector<float> &knee, const std::vector<float> &cut, const model::Block &want)
{
    static const t_perfroutine kernels[] = {nullptr, velkor1_perform, velkor2_perform, velkor3_perform};
    size_t n = in.size();
    auto fenced = [](const std::vector<float> &v) {
        std::vector<float> b(canary_len, ref::from_bits(canary));
        b.insert(b.end(), v.begin(), v.end());
        b.insert(b.end(), canary_len, ref::from_bits(canary));
        return b;
    };
    std::vector<float> bin = fenced(in), bknee = fenced(knee), bcut = fenced(cut),
                       bout(n + 2 * canary_len, ref::from_bits(canary));
    std::vector<float> &obuf = alias == OutIsIn ? bin : alias == OutIsKnee ? bknee : alias == OutIsCut ? bcut : bout;
    t_velkor x = x0;
    t_int w[8] = {(t_int)kernels[k],
                  (t_int)&x,
                  (t_int)(bin.data() + canary_len),
                  (t_int)(bknee.data() + canary_len),
                  (t_int)(bcut.data() + canary_len),
                  (t_int)(obuf.data() + canary_len),
                  (t_int)n,
                  (t_int)0x5eed};
    int calls = fakepd::log.forbidden_calls;
    fakepd::forbidden = true;
    t_int *next = kernels[k](w);
    fakepd::forbidden = false;
    if (next != w + 7 || w[7] != (t_int)0x5eed)
        fail("wrong return or next routine's word touched", path, k, alias, n, -1);
    if (fakepd::log.forbidden_calls != calls)
        fail("host called from a kernel", path, k, alias, n, -1);
    for (std::vector<float> *b : {&bin, &bknee, &bcut, &bout})
        for (int c = 0; c < canary_len; c++)
            if (ref::bits((*b)[c]) != canary || ref::bits((*b)[n + canary_len + c]) != canary)
                fail("wrote outside the block", path, k, alias, n, c);
    for (size_t i = 0; i < n; i++)
    {
        float got = obuf[canary_len + i];
        if (ref::ulps(got, want.out[i]) > 1)
        {
            std::fprintf(stderr, "in %a knee %a cut %a: got %a, want %a\n", in[i], knee[i], cut[i], got,
                         want.out[i]);
            fail("output differs from the model", path, k, alias, n, (long)i);
        }
    }
    // buffers not used as output must come through untouched
    auto intact = [&](const std::vector<float> &orig, const std::vector<float> &buf) {
        return std::equal(orig.begin(), orig.end(), buf.begin() + canary_len, model::same);
    };
    if (alias != OutIsIn && !intact(in, bin))
        fail("input buffer changed", path, k, alias, n, -1);
    if (alias != OutIsKnee && !intact(knee, bknee))
        fail("knee buffer changed", path, k, alias, n, -1);
    if (alias != OutIsCut && !intact(cut, bcut))
        fail("cut buffer changed", path, k, alias, n, -1);
    if (!model::same(x.knee, want.after.knee) || !model::same(x.cut, want.after.cut) ||
        !model::same(x.rescale, want.after.rescale))
        fail("record parameters differ from the model", path, k, alias, n, -1);
    if (x.mute != x0.mute || x.knee_is_signal != x0.knee_is_signal ||
        ref::bits(x.in_scalar) != ref::bits(x0.in_scalar) || std::memcmp(&x.obj, &x0.obj, sizeof x.obj) != 0)
        fail("record fields a kernel must not write changed", path, k, alias, n, -1);
    samples_compared += n;
    blocks_run++;
}

void report()
{
    std::printf("velkor fuzz: %llu samples compared in %llu blocks\n", samples_compared, blocks_run);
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
    auto k = (model::Kernel)(b.at(0) % 3 + 1);
    auto alias = (Alias)(b.at(1) % 4);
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
            fail("constructor stored other values than the model", 0, 0, 0, 0, -1);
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
        fail("\"mute\" stored another value than the model", 0, 0, 0, 0, -1);
    x0.knee_is_signal = p.knee_is_signal = selector;
    x0.in_scalar = b.f32(0);

    const size_t head = 23, stride = 12;
    size_t frames = size > head ? (size - head) / stride : 0;
    std::vector<float> in(n), knee(n), cut(n);
    for (size_t i = 0; i < n && frames; i++)
    {
        size_t at = head + (i % frames) * stride, params = flags & 2 ? head : at;
        in[i] = b.f32(at);
        knee[i] = b.f32(params + 4);
        cut[i] = b.f32(params + 8);
    }
    model::Block want = model::run(k, p, in.data(), knee.data(), cut.data(), n);

    int before = velkor_path_current();
    for (int path = 0; path < VELKOR_PATH_COUNT; path++)
        if (velkor_path_available(path))
        {
            velkor_path_select(path);
            check_block(path, k, alias, x0, in, knee, cut, want);
        }
    velkor_path_select(before);
    if (made)
        fakepd::free_object(made);
    fakepd::reset();
    return 0;
}
