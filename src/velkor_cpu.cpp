/* The x86-64 CPU query (velkor_cpu.h).  Compiled for the baseline, like
 * everything that runs before a path is chosen. */
#include "velkor_cpu.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

namespace {

constexpr uint32_t bit(int n)
{
    return 1u << n;
}

/* cpuid leaf 1, ecx: the SSE levels and POPCNT every AVX target implies,
 * XSAVE enabled by the OS (OSXSAVE: xgetbv may run) and AVX; for AVX-512
 * also FMA and F16C */
constexpr uint32_t leaf1_avx = bit(0) | bit(9) | bit(19) | bit(20) | bit(23) | bit(27) | bit(28);
constexpr uint32_t leaf1_avx512 = leaf1_avx | bit(12) | bit(29);
/* cpuid leaf 7, ebx */
constexpr uint32_t leaf7_avx2 = bit(5), leaf7_avx512f = bit(16);
/* XCR0: SSE (XMM) and AVX (upper YMM) state; opmask, upper ZMM of 0-15,
 * ZMM 16-31 */
constexpr uint64_t xcr0_avx = bit(1) | bit(2);
constexpr uint64_t xcr0_avx512 = xcr0_avx | bit(5) | bit(6) | bit(7);

bool all(uint64_t have, uint64_t want)
{
    return (have & want) == want;
}

} // namespace

unsigned velkor_x86_decode(const velkor_x86_regs &r)
{
    uint32_t leaf7 = r.max_leaf >= 7 ? r.leaf7_ebx : 0;
    /* without OSXSAVE xgetbv is not allowed, and whatever was read is not XCR0 */
    uint64_t xcr0 = all(r.leaf1_ecx, bit(27)) ? r.xcr0 : 0;
    unsigned f = 0;
    if (all(r.leaf1_ecx, leaf1_avx) && all(leaf7, leaf7_avx2) && all(xcr0, xcr0_avx))
        f |= VELKOR_X86_AVX2;
    /* macOS turns a thread's AVX-512 state on lazily (the first AVX-512
     * instruction traps and the kernel enables it), so XCR0 need not show
     * it yet: there the CPU's AVX-512F is taken as the OS's promise, as
     * LLVM's and Zig's CPU queries do on Darwin.  A rule on the registers
     * rather than a read of the OS's own answer (the commpage's capability
     * bits, or sysctl hw.optional.avx512f): sysctl is a libc call, which
     * the kernels may not make, and the commpage's address and layout are
     * the kernel's private contract; every macOS that runs on a Mac with
     * AVX-512 (the iMac Pro came with 10.13) saves its state this way. */
    uint64_t state = r.darwin ? xcr0_avx : xcr0_avx512;
    if ((f & VELKOR_X86_AVX2) && all(r.leaf1_ecx, leaf1_avx512) && all(leaf7, leaf7_avx512f) && all(xcr0, state))
        f |= VELKOR_X86_AVX512F;
    return f;
}

velkor_x86_regs velkor_x86_read(void)
{
    /* field by field: a zeroed struct is a call of memset on armhf */
    velkor_x86_regs r;
    r.max_leaf = r.leaf1_ecx = r.leaf7_ebx = r.darwin = 0;
    r.xcr0 = 0;
#if defined(__APPLE__)
    r.darwin = 1;
#endif
#if defined(__x86_64__) && defined(__GNUC__)
    uint32_t a, b, c, d;
    __cpuid(0, a, b, c, d);
    r.max_leaf = a;
    if (r.max_leaf >= 1)
    {
        __cpuid(1, a, b, c, d);
        r.leaf1_ecx = c;
    }
    if (r.max_leaf >= 7)
    {
        __cpuid_count(7, 0, a, b, c, d);
        r.leaf7_ebx = b;
    }
    if (all(r.leaf1_ecx, bit(27)))
    {
        /* xgetbv by its mnemonic, not _xgetbv(), which wants the xsave target */
        uint32_t lo, hi;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        r.xcr0 = (uint64_t)hi << 32 | lo;
    }
#endif
    return r;
}

unsigned velkor_x86_features(void)
{
#if defined(__x86_64__) && defined(__GNUC__)
    /* cpuid can cost a trip to the hypervisor: read once.  Two threads
     * that race here store the same value.  (The compiler's atomics, not
     * <atomic>: no header beyond the C ones.) */
    static unsigned known = 0;
    const unsigned read = 1u << 31;
    unsigned f = __atomic_load_n(&known, __ATOMIC_RELAXED);
    if (!(f & read))
    {
        f = velkor_x86_decode(velkor_x86_read()) | read;
        __atomic_store_n(&known, f, __ATOMIC_RELAXED);
    }
    return f & ~read;
#else
    return 0;
#endif
}
