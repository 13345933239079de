/* What the x86-64 CPU and the operating system let the kernels use, read
 * with cpuid and xgetbv.  Not __builtin_cpu_supports: that reads a table
 * of libgcc's (or compiler-rt's), and where the module is linked with
 * -undefined dynamic_lookup and no such runtime (macOS bundles built here)
 * the table is never filled and the answer is silently "no".  cpuid needs
 * nothing but the instruction.
 *
 * A feature counts only where the CPU has every instruction the compiler
 * may emit for the path's target and the OS saves the registers the path
 * uses on a context switch (XCR0), else the first task switch corrupts them.
 * macOS is the exception: it enables a thread's AVX-512 state at the
 * thread's first AVX-512 instruction, so until then XCR0 reads without the
 * opmask and ZMM bits on a Mac that has AVX-512 (velkor_x86_decode). */
#ifndef VELKOR_CPU_H
#define VELKOR_CPU_H

#include <cstdint>

/* The registers the decision is made from, as cpuid and xgetbv give them. */
struct velkor_x86_regs
{
    uint32_t max_leaf;   /* cpuid leaf 0, eax */
    uint32_t leaf1_ecx;  /* cpuid leaf 1, ecx */
    uint32_t leaf7_ebx;  /* cpuid leaf 7 subleaf 0, ebx (0 where max_leaf < 7) */
    uint64_t xcr0;       /* xgetbv(0) (0 where the OS has not set OSXSAVE) */
    uint32_t darwin;     /* nonzero on macOS, which saves AVX-512 state it has not yet shown in XCR0 */
};

/* The paths' features, as bits of velkor_x86_features(). */
enum : unsigned
{
    /* target("avx2"): AVX and AVX2, the OS saving XMM and YMM state */
    VELKOR_X86_AVX2 = 1u << 0,
    /* target("avx512f"): all of the above plus AVX-512F and what clang's
     * avx512f target takes along (FMA, F16C; GCC's takes neither, asked for
     * all the same), the OS saving opmask, the upper halves of zmm0-15 and
     * zmm16-31 */
    VELKOR_X86_AVX512F = 1u << 1,
};

/* The features the registers show.  Pure, so that it can be checked on
 * the registers of CPUs and OSes this machine is not. */
unsigned velkor_x86_decode(const velkor_x86_regs &r);

/* The registers of the CPU this runs on (all zero on other architectures). */
velkor_x86_regs velkor_x86_read(void);

/* velkor_x86_decode(velkor_x86_read()), read once and then remembered. */
unsigned velkor_x86_features(void);

#endif
