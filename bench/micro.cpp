// ns per sample of each kernel on each code path this CPU runs, for a few
// block sizes (velkor2 and the floors at every power of two a Pd block may
// have up to 64), with parameters held still and varying per sample;
// beside them the floors of bench/floors.h for each instruction set this
// CPU has, and a bare call through the same pointer (what any call costs).
#include "floors.h"
#include "velkor_cpu.h"
#include "velkor_paths.h"
#include "velkor_private.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Each entry becomes one benchmark argument in add() and comes back to the runners as
// state.range(0). Entries must be at least 1, because the line floor reads element 0 of the knee
// and cut buffers.
const int some_blocks[] = {1, 64, 1024, 8192};
const int all_blocks[] = {1, 2, 4, 8, 16, 32, 64, 1024, 8192};

// Filled before the timed loop, so neither allocation nor drawing is measured. The fixed seed
// repeats the same samples for equal n and varying; with varying set, the knee and cut draws come
// from the same generator, so the noise differs from the constant case. Cut stays at 0.2 or above,
// which keeps the div floor's 1/c finite, but a drawn knee may exceed its cut.
struct Buffers
{
    std::vector<t_sample> in, knee, cut, out;
    explicit Buffers(int n, bool varying) : in(n), knee(n), cut(n), out(n)
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> noise(-1, 1), k(0.05f, 0.5f), c(0.2f, 1.0f);
        for (int i = 0; i < n; i++)
        {
            in[i] = noise(rng);
            knee[i] = varying ? k(rng) : 0.1f;
            cut[i] = varying ? c(rng) : 0.3f;
        }
    }
};

// Call it after the timed loop, when iterations() is final. The counter is a rate, inverted: 1000
// iterations of 64 samples in 128 us are 5e8 samples per second, hence 2e-9 s, or 2 ns, per
// sample.
void per_sample(benchmark::State &state, int n)
{
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_sample"] = benchmark::Counter(
        (double)state.iterations() * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// kernel: 1, 2 or 3 (velkor3 with knee or with cut from its signal), on
// the path given (none: -1)
void run_kernel(benchmark::State &state, t_perfroutine kernel, int path, bool varying,
                int knee_is_signal)
{
    int n = (int)state.range(0);
    // Selection happens here because registration only stores the closure. A negative path skips
    // it, as the bare call needs.
    if (path >= 0 && velkor_path_select(path) < 0)
    {
        state.SkipWithError("path not available");
        return;
    }
    Buffers b(n, varying);
    // Zeroing leaves mute at 0. The stored knee and cut repeat the 0.1 and 0.3 that Buffers uses
    // when nothing varies, so kernels reading either source get the same constants.
    t_velkor x{};
    x.knee = 0.1f;
    x.cut = 0.3f;
    x.rescale = (t_float)velkor_rescale(0.3f);
    x.knee_is_signal = (int16_t)knee_is_signal;
    // The layout dsp_add gives a perform routine: the routine itself in w[0], its six arguments in
    // w[1] to w[6], the block length last.
    t_int w[7] = {(t_int)kernel,     (t_int)&x,          (t_int)b.in.data(), (t_int)b.knee.data(),
                  (t_int)b.cut.data(), (t_int)b.out.data(), (t_int)n};
    for (auto _ : state)
    {
        // Hides the pointer's value from the optimiser, so the call stays an indirect one.
        benchmark::DoNotOptimize(kernel);
        kernel(w);
        // With the clobber below, this makes the output count as read; otherwise stores nobody
        // looks at could be dropped.
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    per_sample(state, n);
}

// The floors of bench/floors.h (0 sum, 1 div, 2 line), for the baseline
// and, as clones, for the AVX2 and AVX-512 paths.
template <int Floor>
inline void floor_any(const t_sample *a, const t_sample *b, const t_sample *c, t_sample *out, int n)
{
    // Floor is a compile-time constant, so the test costs nothing per call.
    if (Floor == 2)
        velkor_floor_line(a, b[0], c[0], out, n);
    else
        velkor_floor_loop<Floor == 1>(a, b, c, out, n);
}

template <int Floor>
void floor_loop(const t_sample *a, const t_sample *b, const t_sample *c, t_sample *out, int n)
{
    floor_any<Floor>(a, b, c, out, n);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The loop takes this function's instruction set only by being inlined into it. Call it only where
// the CPU has AVX2; register_all() checks that.
template <int Floor>
__attribute__((target("avx2"))) void floor_loop_avx2(const t_sample *a, const t_sample *b,
                                                     const t_sample *c, t_sample *out, int n)
{
    floor_any<Floor>(a, b, c, out, n);
}
// The width preference asks for full 512-bit vectors, 16 floats each, where the compiler might
// otherwise settle for 256 bits.
template <int Floor>
__attribute__((target("avx512f,prefer-vector-width=512"))) void
floor_loop_avx512(const t_sample *a, const t_sample *b, const t_sample *c, t_sample *out, int n)
{
    floor_any<Floor>(a, b, c, out, n);
}
#endif

typedef void (*floor_fn)(const t_sample *, const t_sample *, const t_sample *, t_sample *, int);

// A perform routine that does nothing: the call alone.
__attribute__((noipa)) t_int *bare_perform(t_int *w)
{
    // Steps past the routine and its six arguments, as a perform routine must; run_kernel()
    // ignores the result.
    return w + 7;
}

// No path is selected here: the function passed in already fixes the instruction set.
void run_floor(benchmark::State &state, floor_fn loop, bool varying)
{
    int n = (int)state.range(0);
    Buffers b(n, varying);
    for (auto _ : state)
    {
        loop(b.in.data(), b.knee.data(), b.cut.data(), b.out.data(), n);
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    per_sample(state, n);
}

template <typename F>
void add(const std::string &name, F fn, bool every_block)
{
    // Every Arg adds a separate run under this name: nine with all_blocks, four with some_blocks.
    auto *b = benchmark::RegisterBenchmark(name.c_str(), fn);
    if (every_block)
        for (int n : all_blocks)
            b->Arg(n);
    else
        for (int n : some_blocks)
            b->Arg(n);
}

void register_all()
{
    struct Kernel
    {
        const char *name;
        t_perfroutine fn;
        int knee_is_signal;
        bool has_varying;
    };
    const Kernel kernels[] = {{"velkor2", velkor2_perform, 0, true},
                              {"velkor1", velkor1_perform, 0, false},
                              {"velkor3_knee", velkor3_perform, 1, true},
                              {"velkor3_cut", velkor3_perform, 0, true}};
    for (int path = 0; path < velkor_path_count(); path++)
    {
        if (!velkor_path_available(path))
            continue;
        for (const Kernel &k : kernels)
            for (bool varying : {false, true})
            {
                // Drops only velkor1's varying run, leaving seven benchmarks per available path.
                if (varying && !k.has_varying)
                    continue;
                std::string name = std::string(k.name) + "/" + velkor_path_name(path) + "/" +
                                   (varying ? "varying" : "constant");
                // The closure copies k, path and varying, since it runs after register_all() has
                // returned and its locals are gone.
                add(
                    name,
                    [k, path, varying](benchmark::State &s) {
                        run_kernel(s, k.fn, path, varying, k.knee_is_signal);
                    },
                    k.fn == velkor2_perform);
            }
    }
    struct Floor
    {
        const char *name;
        floor_fn baseline, avx2, avx512;
        bool varying;
    };
#if defined(__x86_64__) && defined(__GNUC__)
    const char *baseline = "sse2";
    const Floor floors[] = {{"floor_sum", floor_loop<0>, floor_loop_avx2<0>, floor_loop_avx512<0>, true},
                            {"floor_div", floor_loop<1>, floor_loop_avx2<1>, floor_loop_avx512<1>, true},
                            {"floor_line", floor_loop<2>, floor_loop_avx2<2>, floor_loop_avx512<2>, false}};
    unsigned cpu = velkor_x86_features();
#else
    const char *baseline = "baseline";
    const Floor floors[] = {{"floor_sum", floor_loop<0>, nullptr, nullptr, true},
                            {"floor_div", floor_loop<1>, nullptr, nullptr, true},
                            {"floor_line", floor_loop<2>, nullptr, nullptr, false}};
    unsigned cpu = 0;
#endif
    for (const Floor &f : floors)
    {
        // A null clone fails the first half of its test, so it is never registered or called.
        struct
        {
            const char *isa;
            floor_fn fn;
            bool runs;
        } isas[] = {{baseline, f.baseline, true},
                    {"avx2", f.avx2, f.avx2 && (cpu & VELKOR_X86_AVX2)},
                    {"avx512", f.avx512, f.avx512 && (cpu & VELKOR_X86_AVX512F)}};
        for (const auto &i : isas)
            if (i.runs)
            {
                floor_fn fn = i.fn;
                bool varying = f.varying;
                add(
                    std::string(f.name) + "/" + i.isa,
                    [fn, varying](benchmark::State &s) { run_floor(s, fn, varying); }, true);
            }
    }
    add("call/bare", [](benchmark::State &s) { run_kernel(s, bare_perform, -1, false, 0); }, true);
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the run, which sees only what is registered by then.
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
