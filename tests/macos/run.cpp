// Runs this CPU's slice of the universal module under the stand-in host
// and compares it with the same sources built for Linux by clang, linked in
// here (the reference), on whatever kernel path this CPU (or emulator)
// makes both choose:
//   velkor_macho_run FAT [PATH]
// PATH (sse2, avx2, neon, ...) is the kernel path this CPU must offer, so
// that an emulator set up wrongly cannot pass for another path.
// The slice is mapped, its rebases and binds applied (Pd's functions to the
// stand-in host, libSystem's to the C library), its initializers and
// velkor_tilde_setup run; then both modules are driven through their
// classes as Pd does: new with argument pairs, dsp into dsp_add into the
// kernel, mute, and assist.  Every output sample and every record must be
// the same bits (any NaN where the reference has a NaN).
#include "fake_pd.h"
#include "macho.h"
#include "signals.h"
#include "velkor_paths.h"
#include "velkor_private.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/mman.h>

static int failures = 0;
typedef void *(*t_ctor)(t_floatarg, t_floatarg);  // what class_new was given, with its arguments

#define EXPECT(cond, ...)                                                                          \
    do                                                                                             \
    {                                                                                              \
        if (!(cond))                                                                               \
        {                                                                                          \
            std::printf("FAIL: " __VA_ARGS__);                                                     \
            std::printf("\n");                                                                     \
            failures++;                                                                            \
        }                                                                                          \
    } while (0)

// ---- what libSystem gives the module ----
static uintptr_t stack_guard = 0x5eed0f5a11c0ffeeu;
static void stack_check_failed()
{
    std::fprintf(stderr, "the module's stack protector fired\n");
    std::abort();
}
static void stub_binder_called()
{
    std::fprintf(stderr, "dyld_stub_binder called: a lazy pointer was left unbound\n");
    std::abort();
}
static void system_bzero(void *p, size_t n)
{
    std::memset(p, 0, n);
}

#if defined(__aarch64__)
// Apple's arm64 ABI passes every variadic argument on the stack, in 8-byte
// slots, after the named ones in registers.  A function of fixed arguments
// compiled here takes arguments 9 and on from those same stack slots, so
// each variadic host function gets a stand-in whose first eight parameters
// are the registers (named arguments, then unused) and whose further ones
// are the variadic slots.
typedef t_int R;  // a register nobody reads
static void apple_post(const char *fmt, R, R, R, R, R, R, R, t_int v0, t_int v1, t_int v2, t_int v3,
                       t_int v4, t_int v5)
{
    // the module's own format: text and %s, the only conversions it uses
    const t_int v[] = {v0, v1, v2, v3, v4, v5};
    std::string out;
    int next = 0;
    for (const char *p = fmt; *p; p++)
    {
        if (*p != '%')
            out += *p;
        else if (p[1] == '%')
            out += *p++;
        else if (p[1] == 's' && next < 6)
            out += (const char *)v[next++], p++;
        else
        {
            std::printf("FAIL: post with a conversion this stand-in does not take: %s\n", fmt);
            failures++;
            return;
        }
    }
    post("%s", out.c_str());
    fakepd::log.post_formats.back() = fmt;
}
static t_class *apple_class_new(t_symbol *name, t_newmethod ctor, t_method dtor, size_t size, int flags,
                                t_atomtype a0, R, R, t_int a1, t_int a2, t_int a3, t_int a4, t_int a5,
                                t_int a6)
{
    const t_int a[] = {a1, a2, a3, a4, a5, a6};
    t_atomtype t[6] = {};
    for (int i = 0; i < 6 && a0 && (i == 0 || a[i - 1]); i++)
        t[i] = (t_atomtype)a[i];
    return class_new(name, ctor, dtor, size, flags, a0, t[0], t[1], t[2], t[3], t[4], t[5], A_NULL);
}
static void apple_class_addmethod(t_class *c, t_method fn, t_symbol *sel, t_atomtype a0, R, R, R, R,
                                  t_int a1, t_int a2, t_int a3, t_int a4, t_int a5, t_int a6)
{
    const t_int a[] = {a1, a2, a3, a4, a5, a6};
    t_atomtype t[6] = {};
    for (int i = 0; i < 6 && a0 && (i == 0 || a[i - 1]); i++)
        t[i] = (t_atomtype)a[i];
    class_addmethod(c, fn, sel, a0, t[0], t[1], t[2], t[3], t[4], t[5], A_NULL);
}
static void apple_dsp_add(t_perfroutine f, int n, R, R, R, R, R, R, t_int a0, t_int a1, t_int a2,
                          t_int a3, t_int a4, t_int a5, t_int a6, t_int a7)
{
    if (n < 0 || n > 8)
    {
        std::printf("FAIL: dsp_add with %d arguments, more than this stand-in takes\n", n);
        failures++;
        return;
    }
    dsp_add(f, n, a0, a1, a2, a3, a4, a5, a6, a7);
}
#define HOST(name) {"_" #name, (void *)apple_##name}
#else
// x86-64: macOS and Linux share the System V calling convention.
#define HOST(name) {"_" #name, (void *)name}
#endif

static const std::map<std::string, void *> pd_functions = {
    HOST(post), HOST(class_new), HOST(class_addmethod), HOST(dsp_add),
    {"_gensym", (void *)gensym}, {"_pd_new", (void *)pd_new}, {"_inlet_new", (void *)inlet_new},
    {"_outlet_new", (void *)outlet_new}, {"_class_domainsignalin", (void *)class_domainsignalin},
};
static const std::map<std::string, void *> system_functions = {
    {"_memcpy", (void *)static_cast<void *(*)(void *, const void *, size_t)>(std::memcpy)},
    {"_memmove", (void *)static_cast<void *(*)(void *, const void *, size_t)>(std::memmove)},
    {"_memset", (void *)static_cast<void *(*)(void *, int, size_t)>(std::memset)},
    {"_bzero", (void *)system_bzero}, {"___bzero", (void *)system_bzero},
    {"___stack_chk_guard", (void *)&stack_guard}, {"___stack_chk_fail", (void *)stack_check_failed},
    {"dyld_stub_binder", (void *)stub_binder_called},
};

// The slice mapped and fixed up, as dyld would: one region for all
// segments, each at its address from the region's start.
struct Image
{
    uint8_t *base = nullptr;
    std::map<std::string, void *> exports;
};

static Image load(const macho::Slice &s)
{
    Image im;
    uint64_t span = 0;
    for (auto &g : s.segments)
        span = std::max(span, g.vmaddr + g.vmsize);
    void *m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw macho::Error("mmap failed");
    im.base = (uint8_t *)m;
    for (auto &g : s.segments)
        std::memcpy(im.base + g.vmaddr, s.bytes.data() + g.fileoff, g.filesize);
    // the image was linked at address 0: a rebase adds where it now lies
    for (auto &f : s.rebases)
    {
        uint64_t *p = (uint64_t *)(im.base + s.segments[f.segment].vmaddr + f.offset);
        *p += (uint64_t)(uintptr_t)im.base;
    }
    for (auto &f : s.binds)
    {
        const auto &from = f.ordinal == -2 ? pd_functions : f.ordinal == 1 ? system_functions
                                                                           : std::map<std::string, void *>();
        auto it = from.find(f.symbol);
        if (it == from.end())
            throw macho::Error("cannot bind " + f.symbol + " (library ordinal " + std::to_string(f.ordinal) + ")");
        uint64_t *p = (uint64_t *)(im.base + s.segments[f.segment].vmaddr + f.offset);
        *p = (uint64_t)(uintptr_t)it->second + (uint64_t)f.addend;
    }
    for (auto &u : s.undefined)
        if (std::none_of(s.binds.begin(), s.binds.end(), [&](const macho::Fixup &f) { return f.symbol == u; }))
            throw macho::Error(u + " is undefined and has no bind");
    for (auto &e : s.exports)
        im.exports[e.name.substr(1)] = im.base + e.address;
    for (auto &g : s.segments)
    {
        int prot = (g.initprot & 1 ? PROT_READ : 0) | (g.initprot & 2 ? PROT_WRITE : 0) |
                   (g.initprot & 4 ? PROT_EXEC : 0);
        if (g.vmsize && mprotect(im.base + g.vmaddr, g.vmsize, prot) != 0)
            throw macho::Error("mprotect failed for " + g.name);
    }
    // the initializers, in order; other kinds of initializer are refused
    for (auto &g : s.segments)
        for (auto &sec : g.sections)
        {
            uint32_t type = sec.flags & 0xff;
            if (type == 0x9)  // S_MOD_INIT_FUNC_POINTERS
                for (uint64_t k = 0; k < sec.size / 8; k++)
                    ((void (*)())((void **)(im.base + sec.addr))[k])();
            else if (type == 0x16 || (type >= 0x11 && type <= 0x15))
                throw macho::Error("section " + sec.sectname + " of a kind this loader does not handle");
        }
    return im;
}

// One module as the stand-in host sees it after its setup.
struct Module
{
    const char *name = "";
    t_class *cls = nullptr;
    std::vector<fakepd::Method> methods;
    std::vector<std::string> posts;
    int signalin = -1;
    void (*assist)(t_velkor *, void *, int32_t, int32_t, char *) = nullptr;

    t_method method(const char *sel) const
    {
        for (auto &m : methods)
            if (m.selector == sel)
                return m.fn;
        return nullptr;
    }
};

static Module set_up(const char *name, void (*setup)(void))
{
    fakepd::reset();
    setup();
    Module m;
    m.name = name;
    auto &log = fakepd::log;
    if (log.classes.size() == 1)
        m.cls = log.classes[0];
    m.methods = log.methods;
    m.posts = log.posts;
    if (log.mainsignalin.size() == 1)
        m.signalin = log.mainsignalin[0].second;
    return m;
}

// The record's own fields, after Pd's object header.
static bool same_record(const t_velkor *a, const t_velkor *b)
{
    using signals::exact;
    return exact(a->in_scalar, b->in_scalar) && exact(a->knee, b->knee) && exact(a->cut, b->cut) &&
           exact(a->rescale, b->rescale) && a->mute == b->mute && a->knee_is_signal == b->knee_is_signal;
}

// dsp as Pd calls it, then the perform routine dsp_add was given, on the
// buffers; the output buffer is the cut's, as Pd usually hands it.
static std::vector<float> play(const Module &m, t_velkor *x, const std::vector<float> &in,
                               const std::vector<float> &knee, const std::vector<float> &cut)
{
    int n = (int)in.size();
    std::vector<float> a = in, k = knee, c = cut;
    t_signal sig[4] = {};
    sig[0].s_vec = a.data();
    sig[1].s_vec = k.data();
    sig[2].s_vec = c.data();
    sig[3].s_vec = c.data();
    t_signal *sp[4];
    for (int i = 0; i < 4; i++)
        sig[i].s_n = n, sig[i].s_sr = 44100, sp[i] = &sig[i];
    fakepd::log.dsp.clear();
    ((void (*)(t_velkor *, t_signal **))m.method("dsp"))(x, sp);
    if (fakepd::log.dsp.size() != 1)
    {
        std::printf("FAIL: %s: dsp did not add exactly one routine\n", m.name);
        failures++;
        return {};
    }
    auto call = fakepd::log.dsp[0];
    std::vector<t_int> w{(t_int)call.routine};
    w.insert(w.end(), call.args.begin(), call.args.end());
    t_int *next = call.routine(w.data());
    EXPECT(next == w.data() + w.size(), "%s: the perform routine returned the wrong next slot", m.name);
    return c;
}

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3)
    {
        std::fprintf(stderr, "usage: %s FAT [PATH]\n", argv[0]);
        return 2;
    }
#if defined(__aarch64__)
    const uint32_t cpu = macho::CPU_ARM64;
#else
    const uint32_t cpu = macho::CPU_X86_64;
#endif
    Image im;
    try
    {
        im = load(macho::read_slice(macho::read_file(argv[1]), cpu));
    }
    catch (const std::exception &e)
    {
        std::printf("FAIL: loading the slice: %s\n", e.what());
        return 1;
    }
    const char *path = velkor_path_name(velkor_path_current());
    std::printf("kernel path of this CPU: %s\n", path);
    if (argc == 3 && std::strcmp(path, argv[2]) != 0)
    {
        std::printf("FAIL: this CPU offers the %s path, not %s\n", path, argv[2]);
        return 1;
    }

    Module ref = set_up("reference", velkor_tilde_setup);
    ref.assist = velkor_assist;
    Module mac = set_up("macOS slice", (void (*)(void))im.exports["velkor_tilde_setup"]);
    mac.assist = (decltype(mac.assist))im.exports["velkor_assist"];
    if (!mac.cls || !mac.method("dsp") || !mac.method("mute") || !mac.assist)
    {
        std::printf("FAIL: the slice registered no class with dsp and mute, or exports no assist\n");
        return 1;
    }
    EXPECT(mac.cls->name == ref.cls->name && mac.cls->size == ref.cls->size && mac.cls->flags == ref.cls->flags &&
               mac.cls->arg_types == ref.cls->arg_types,
           "the class differs from the reference's (name, size, flags or arguments)");
    EXPECT(mac.signalin == ref.signalin, "main signal inlet at %d, not %d", mac.signalin, ref.signalin);
    EXPECT(mac.methods.size() == ref.methods.size(), "%zu methods, not %zu", mac.methods.size(), ref.methods.size());
    for (size_t i = 0; i < mac.methods.size() && i < ref.methods.size(); i++)
        EXPECT(mac.methods[i].selector == ref.methods[i].selector &&
                   mac.methods[i].arg_types == ref.methods[i].arg_types,
               "method %zu differs: %s", i, mac.methods[i].selector.c_str());
    EXPECT(mac.posts == ref.posts, "the banner differs: %s", mac.posts.empty() ? "(none)" : mac.posts[0].c_str());
    std::printf("banner: %s\n", mac.posts.empty() ? "(none)" : mac.posts[0].c_str());

    // creation arguments: good pairs, and each kind the module replaces
    const float nan = std::nanf(""), inf = INFINITY;
    const float args[][2] = {{0.25f, 0.5f}, {0, 0}, {0.5f, 0.25f}, {-0.1f, 0.3f}, {0.1f, nan},
                             {nan, 0.3f}, {1e-30f, 1e-29f}, {0.1f, inf}, {3e38f, 3.4e38f}};
    signals::Draw rng{0x6d61636f73};
    int blocks = 0;
    uint64_t samples = 0;
    for (auto &a : args)
    {
        fakepd::reset();
        auto *rx = (t_velkor *)((t_ctor)ref.cls->ctor)(a[0], a[1]);
        auto *mx = (t_velkor *)((t_ctor)mac.cls->ctor)(a[0], a[1]);
        EXPECT(same_record(rx, mx), "new %g %g: the records differ", a[0], a[1]);
        EXPECT(fakepd::log.inlets.size() == 4 && fakepd::log.outlets.size() == 2,
               "new %g %g: not two inlets and one outlet each", a[0], a[1]);
        for (int n : {1, 3, 8, 16, 64, 67, 1024})
            for (int kind = 0; kind < 4; kind++)
                for (float mute : {0.0f, 1.0f, -0.5f})
                {
                    std::vector<float> in(n), knee(n), cut(n);
                    for (int i = 0; i < n; i++)
                    {
                        in[i] = rng.next() % 4 ? rng.uniform(-2, 2) : rng.special();
                        // 0: per-sample knee and cut; 1: both held still
                        // (the hoisted path); 2, 3: one held still
                        knee[i] = rng.next() % 4 ? rng.uniform(-0.5f, 1.5f) : rng.special();
                        cut[i] = rng.next() % 4 ? rng.uniform(-0.5f, 1.5f) : rng.special();
                    }
                    if (kind == 1 || kind == 2)
                        std::fill(knee.begin(), knee.end(), knee[0]);
                    if (kind == 1 || kind == 3)
                        std::fill(cut.begin(), cut.end(), cut[0]);
                    ((void (*)(t_velkor *, t_floatarg))ref.method("mute"))(rx, mute);
                    ((void (*)(t_velkor *, t_floatarg))mac.method("mute"))(mx, mute);
                    std::vector<float> ro = play(ref, rx, in, knee, cut), mo = play(mac, mx, in, knee, cut);
                    int bad = 0;
                    for (int i = 0; i < n && ro.size() == mo.size(); i++)
                        if (!signals::exact(ro[i], mo[i]) && bad++ < 3)
                            std::printf("  sample %d: in %a knee %a cut %a: slice %a, reference %a\n", i,
                                        (double)in[i], (double)knee[i], (double)cut[i], (double)mo[i], (double)ro[i]);
                    EXPECT(bad == 0 && ro.size() == mo.size(), "new %g %g, block %d, kind %d, mute %g: %d samples differ",
                           a[0], a[1], n, kind, mute, bad);
                    EXPECT(same_record(rx, mx), "new %g %g, block %d, kind %d, mute %g: the records differ",
                           a[0], a[1], n, kind, mute);
                    blocks++;
                    samples += (uint64_t)n;
                }
        for (int m = 0; m <= 3; m++)
            for (int port = -1; port <= 3; port++)
            {
                char rs[20], ms[20];
                std::memset(rs, 0x55, sizeof rs);
                std::memset(ms, 0x55, sizeof ms);
                ref.assist(rx, nullptr, m, port, rs);
                mac.assist(mx, nullptr, m, port, ms);
                EXPECT(std::memcmp(rs, ms, sizeof rs) == 0, "assist %d %d differs", m, port);
            }
        fakepd::free_object(rx);
        fakepd::free_object(mx);
    }
    std::printf("%d blocks, %llu samples compared: %s\n", blocks, (unsigned long long)samples,
                failures ? "FAILED" : "all the same");
    return failures ? 1 : 0;
}
