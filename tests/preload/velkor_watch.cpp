// Preloaded into the real Pd (LD_PRELOAD) to watch velkor~ from outside:
// it stands in front of the module's exported constructor, dsp method and
// kernels (Pd reaches them through the dynamic linker, so a preloaded
// definition comes first), counts them, and counts every allocation made
// while a kernel runs.  Figures go to $VELKOR_WATCH_OUT (else stderr) when
// Pd exits, as lines "name value".
#include "alloc_hooks.h"

#include <m_pd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace {

std::atomic<unsigned long long> instances, dsp_calls, blocks, samples;

// The loaded velkor~ binary, or null.
const char *module_path()
{
    const char *path = nullptr;
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t, void *out) {
            if (std::strstr(info->dlpi_name, "velkor~."))
            {
                *(const char **)out = info->dlpi_name;
                return 1;
            }
            return 0;
        },
        &path);
    return path;
}

// The module's own definition of NAME, found in the loaded velkor~ binary
// itself (RTLD_NEXT would not see a module that Pd opened locally).
void *module_symbol(const char *name)
{
    const char *path = module_path();
    void *h = path ? dlopen(path, RTLD_NOW | RTLD_NOLOAD) : nullptr;
    void *f = h ? dlsym(h, name) : nullptr;
    if (!f)
    {
        std::fprintf(stderr, "velkor watch: %s not found in the module\n", name);
        std::abort();
    }
    return f;
}

template <typename F> F real(F &slot, const char *name)
{
    if (!slot)
        slot = (F)module_symbol(name);
    return slot;
}

t_int *run_kernel(t_perfroutine k, t_int *w)
{
    velkor_alloc::armed = true;
    t_int *next = k(w);
    velkor_alloc::armed = false;
    blocks++;
    samples += (unsigned long long)w[6];
    return next;
}

// Only from the process that loaded the module: the preload also reaches
// the tools that start Pd (timeout, valgrind's launcher).
__attribute__((destructor)) void report()
{
    if (!module_path())
        return;
    FILE *f = nullptr;
    if (const char *out = std::getenv("VELKOR_WATCH_OUT"))
        f = std::fopen(out, "w");
    FILE *o = f ? f : stderr;
    std::fprintf(o, "instances %llu\ndsp_calls %llu\nblocks %llu\nsamples %llu\nkernel_allocations %llu\n"
                    "kernel_frees %llu\n",
                 instances.load(), dsp_calls.load(), blocks.load(), samples.load(), velkor_alloc::allocations.load(),
                 velkor_alloc::frees.load());
    if (f)
        std::fclose(f);
}

typedef void *(*newfn)(t_floatarg, t_floatarg);
typedef void (*dspfn)(void *, t_signal **);
newfn real_new;
dspfn real_dsp;
t_perfroutine real_k1, real_k2, real_k3;

} // namespace

extern "C" {

__attribute__((visibility("default"))) void *velkor_new(t_floatarg knee, t_floatarg cut)
{
    void *x = real(real_new, "velkor_new")(knee, cut);
    instances++;
    return x;
}

__attribute__((visibility("default"))) void velkor_dsp(void *x, t_signal **sp)
{
    // resolved here, outside any kernel, so that the lookup's own
    // allocations are not counted against a kernel
    real(real_k1, "velkor1_perform"), real(real_k2, "velkor2_perform"), real(real_k3, "velkor3_perform");
    real(real_dsp, "velkor_dsp")(x, sp);
    dsp_calls++;
}

__attribute__((visibility("default"))) t_int *velkor1_perform(t_int *w) { return run_kernel(real_k1, w); }
__attribute__((visibility("default"))) t_int *velkor2_perform(t_int *w) { return run_kernel(real_k2, w); }
__attribute__((visibility("default"))) t_int *velkor3_perform(t_int *w) { return run_kernel(real_k3, w); }

} // extern "C"
