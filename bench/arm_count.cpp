// The ARM benchmark's program, cross-built and run under qemu-user by
// scripts/bench (bench/arm.sh), which counts the instructions it executes
// with the TCG plugin bench/qemu_count.c.
//   arm_count count   for each kind of block (knee and cut constant, cut
//                     per sample, both per sample) and each block length
//                     (every power of two a Pd block may have up to 64,
//                     and 1024),
//                     one call of velkor2_perform and one of the floor of
//                     that kind (bench/floors.h), each between two calls of
//                     velkor_bench_mark(); prints one line per window:
//                     KERNEL PATH PARAMETERS N
//   arm_count check   the floors against velkor2_perform, bit for bit, on
//                     drawn blocks with the awkward values; exit 1 on a
//                     difference
// The fixed cost of the harness is kept out by the marker rather than by a
// difference of runs: the plugin counts only what runs between the two
// calls, i.e. the call itself and the few instructions that set it up, as
// Pd's DSP loop would spend them.
#include "floors.h"
#include "velkor_paths.h"
#include "velkor_private.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

// Opens or closes a counting window: the plugin watches its address.
extern "C" __attribute__((noipa)) void velkor_bench_mark(void)
{
    __asm__ volatile("" ::: "memory");
}

namespace {

enum Kind
{
    CONSTANT,   // knee and cut hold still
    CUT_VARIES, // the cut per sample, the knee holds still
    BOTH_VARY   // both per sample
};
const char *const kind_names[] = {"constant", "cut-varies", "both-vary"};

typedef void (*floor_fn)(const t_sample *in, const t_sample *knee, const t_sample *cut, t_float k,
                         t_float c, t_sample *out, t_int n);

// A floor as a function of its own, called as the kernel is.
template <bool KneeSignal, bool CutSignal>
__attribute__((noipa)) void floor_call(const t_sample *in, const t_sample *knee, const t_sample *cut,
                                       t_float k, t_float c, t_sample *out, t_int n)
{
    velkor_floor_knee<KneeSignal, CutSignal>(in, knee, cut, k, c, out, n);
}
const floor_fn floors[] = {floor_call<false, false>, floor_call<false, true>, floor_call<true, true>};

struct Block
{
    std::vector<t_sample> in, knee, cut, out_kernel, out_floor;
    t_velkor x{};
    t_int w[7];
    explicit Block(t_int n) : in(n), knee(n), cut(n), out_kernel(n), out_floor(n) {}
    Block(const Block &) = delete;

    // velkor2_perform's arguments as Pd passes them, output to out_kernel
    t_int *args()
    {
        const t_int a[7] = {(t_int)velkor2_perform, (t_int)&x,         (t_int)in.data(),
                            (t_int)knee.data(),     (t_int)cut.data(), (t_int)out_kernel.data(),
                            (t_int)in.size()};
        std::memcpy(w, a, sizeof w);
        return w;
    }
    // the floor of the kind, into out_floor; constants from the last samples
    void floor(Kind kind)
    {
        t_int n = (t_int)in.size();
        floors[kind](in.data(), knee.data(), cut.data(), knee[n - 1], cut[n - 1], out_floor.data(), n);
    }
};

// The benchmark's signals: noise in [-1, 1], knee 0.05..0.5 and cut
// 0.2..1, each held at 0.1 and 0.3 where the kind has it constant.
void measured(Kind kind, Block &b)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-1, 1), k(0.05f, 0.5f), c(0.2f, 1.0f);
    for (size_t i = 0; i < b.in.size(); i++)
    {
        b.in[i] = noise(rng);
        b.knee[i] = kind == BOTH_VARY ? k(rng) : 0.1f;
        b.cut[i] = kind != CONSTANT ? c(rng) : 0.3f;
    }
}

// Each window holds one call and what sets its arguments up, nothing of
// the blocks' making.
int count()
{
    const char *path = velkor_path_name(velkor_path_current());
    for (Kind kind : {CONSTANT, CUT_VARIES, BOTH_VARY})
        for (t_int n : {1, 2, 4, 8, 16, 32, 64, 1024})
        {
            Block b(n);
            measured(kind, b);
            t_int *w = b.args();
            const t_sample *in = b.in.data(), *knee = b.knee.data(), *cut = b.cut.data();
            t_sample *out = b.out_floor.data(), k = knee[n - 1], c = cut[n - 1];
            floor_fn floor = floors[kind];
            velkor_bench_mark();
            velkor2_perform(w);
            velkor_bench_mark();
            std::printf("velkor2 %s %s %d\n", path, kind_names[kind], (int)n);
            velkor_bench_mark();
            floor(in, knee, cut, k, c, out, n);
            velkor_bench_mark();
            std::printf("floor plain-loop %s %d\n", kind_names[kind], (int)n);
        }
    return 0;
}

// A value for a parameter or a sample: mostly drawn, often one of the
// values where the transfer turns (the knee itself, zeros, tiny and
// negative cuts, subnormals, infinities).
float awkward(std::mt19937 &rng, float lo, float hi)
{
    static const float special[] = {0.0f,   -0.0f,   0.1f,    -0.1f,  0.3f,     1e-6f,   -0.3f,
                                    1e-40f, -1e-40f, 1e30f,   -1e30f, INFINITY, 2.0f,    0.5f};
    std::uniform_int_distribution<int> pick(0, 3), which(0, (int)(sizeof special / sizeof special[0]) - 1);
    std::uniform_real_distribution<float> draw(lo, hi);
    return pick(rng) == 0 ? special[which(rng)] : draw(rng);
}

uint32_t bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

int check()
{
    std::mt19937 rng(22);
    const t_int lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1024};
    long blocks = 0, samples = 0;
    for (int round = 0; round < 40; round++)
        for (Kind kind : {CONSTANT, CUT_VARIES, BOTH_VARY})
            for (t_int n : lengths)
            {
                Block b(n);
                float k = awkward(rng, 0.0f, 0.6f), c = awkward(rng, -0.2f, 1.2f);
                for (t_int i = 0; i < n; i++)
                {
                    b.in[i] = awkward(rng, -1.5f, 1.5f);
                    b.knee[i] = kind == BOTH_VARY ? awkward(rng, 0.0f, 0.6f) : k;
                    b.cut[i] = kind != CONSTANT ? awkward(rng, -0.2f, 1.2f) : c;
                }
                velkor2_perform(b.args());
                b.floor(kind);
                for (t_int i = 0; i < n; i++)
                {
                    float y = b.out_kernel[i], f = b.out_floor[i];
                    if (bits(y) != bits(f) && !(y != y && f != f))
                    {
                        std::fprintf(stderr,
                                     "%s n=%d [%d]: in %a knee %a cut %a: velkor2_perform %a (0x%08" PRIx32
                                     "), floor %a (0x%08" PRIx32 ")\n",
                                     kind_names[kind], (int)n, (int)i, b.in[i], b.knee[i], b.cut[i], y,
                                     bits(y), f, bits(f));
                        return 1;
                    }
                }
                blocks++;
                samples += n;
            }
    std::printf("floors bit-exact against velkor2_perform (path %s): %ld blocks, %ld samples\n",
                velkor_path_name(velkor_path_current()), blocks, samples);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "count") == 0)
        return count();
    if (argc == 2 && std::strcmp(argv[1], "check") == 0)
        return check();
    std::fprintf(stderr, "usage: %s count|check\n", argv[0]);
    return 2;
}
