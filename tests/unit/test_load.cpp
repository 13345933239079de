// Loading the built module as Pd does (dlopen, then its setup function) and
// using it must leave the host's floating-point mode as it was: rounding,
// flush-to-zero, denormals-are-zero and the exception masks.  The host
// functions the module binds to are the stand-in's, exported by the unit
// test binary; the module's own code, which that binary also holds for the
// other tests, it keeps to itself (tests/unit/exports.map), so the module
// runs its own.
#include "fake_pd.h"
#include "velkor_private.h"  // the entry points' types; their code comes from the module

#include <gtest/gtest.h>

#include <cfenv>
#include <dlfcn.h>

#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#define VELKOR_HAVE_MXCSR 1
#endif

namespace {

// The base of the file whose code holds fn.
const void *file_of(const void *fn)
{
    Dl_info info;
    return dladdr(fn, &info) ? info.dli_fbase : nullptr;
}

struct FpState
{
    int round = std::fegetround();
#ifdef VELKOR_HAVE_MXCSR
    unsigned mxcsr = _mm_getcsr() & ~0x3fu;  // the mode, not the sticky exception flags
    unsigned short x87 = [] {
        unsigned short cw;
        __asm__ volatile("fnstcw %0" : "=m"(cw));
        return cw;
    }();
#endif
    bool operator==(const FpState &o) const
    {
#ifdef VELKOR_HAVE_MXCSR
        return round == o.round && mxcsr == o.mxcsr && x87 == o.x87;
#else
        return round == o.round;
#endif
    }
};

TEST(Load, LeavesTheHostsFloatingPointModeAlone)
{
    // start from an unusual mode, so that a module that sets its own (or
    // resets to the default) shows
    std::fesetround(FE_TOWARDZERO);
#ifdef VELKOR_HAVE_MXCSR
    unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040);  // FTZ and DAZ, as Debian's Pd runs
#endif
    FpState before;
    void *h = dlopen(VELKOR_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    EXPECT_TRUE(FpState() == before) << "loading the module changed the mode";

    auto setup = (decltype(&velkor_tilde_setup))dlsym(h, "velkor_tilde_setup");
    auto make = (decltype(&velkor_new))dlsym(h, "velkor_new");
    auto dsp = (decltype(&velkor_dsp))dlsym(h, "velkor_dsp");
    ASSERT_TRUE(setup && make && dsp);
    fakepd::reset();
    setup();
    auto *x = (t_velkor *)make(0.2f, 0.9f);
    t_sample in[64], knee[64], cut[64], out[64];
    for (int i = 0; i < 64; i++)
        in[i] = (float)i / 32 - 1, knee[i] = 0.1f, cut[i] = 0.3f;
    t_signal s[4] = {};
    t_sample *vecs[4] = {in, knee, cut, out};
    t_signal *sp[4];
    for (int i = 0; i < 4; i++)
        s[i].s_n = 64, s[i].s_vec = vecs[i], sp[i] = &s[i];
    dsp(x, sp);
    ASSERT_EQ(fakepd::log.dsp.size(), 1u);
    const auto &call = fakepd::log.dsp[0];
    const void *module = file_of((const void *)setup);
    EXPECT_NE(module, file_of((const void *)&file_of)) << "the module is a file of its own";
    ASSERT_EQ(fakepd::log.classes.size(), 1u);
    EXPECT_EQ(file_of((const void *)fakepd::log.classes[0]->ctor), module) << "the class's constructor is the module's";
    EXPECT_EQ(file_of((const void *)call.routine), module) << "the scheduled kernel is the module's";
    std::vector<t_int> w = {(t_int)call.routine};
    w.insert(w.end(), call.args.begin(), call.args.end());
    call.routine(w.data());
    EXPECT_NE(out[63], 0.0f) << "the kernel ran";
    EXPECT_TRUE(FpState() == before) << "setup, creation or the kernel changed the mode";
    fakepd::free_object(x);

    std::fesetround(FE_TONEAREST);
#ifdef VELKOR_HAVE_MXCSR
    _mm_setcsr(saved);
#endif
}

} // namespace
