/* The code paths the kernels can run on.  Chosen once, when the module is
 * loaded, from what the CPU offers; tests and benchmarks force each one to
 * compare them.  Internal: none of this is exported from the module. */
#ifndef VELKOR_PATHS_H
#define VELKOR_PATHS_H

enum velkor_path
{
    VELKOR_PATH_PORTABLE, /* plain loops, whatever the compiler makes of them */
    VELKOR_PATH_SSE2,     /* x86-64 baseline vectors */
    VELKOR_PATH_AVX2,     /* x86-64 with AVX2, chosen at run time */
    VELKOR_PATH_NEON,     /* AArch64 Advanced SIMD, always there */
    VELKOR_PATH_COUNT
};

/* Nonzero if this build has the path and this CPU can run it. */
int velkor_path_available(int path);

/* A short lower-case name ("portable", "sse2", "avx2", "neon"). */
const char *velkor_path_name(int path);

/* The path the kernels take now. */
int velkor_path_current(void);

/* Makes the kernels take an available path; returns the one taken before,
 * or -1 (changing nothing) if the path is not available.  Not for use
 * while audio runs. */
int velkor_path_select(int path);

#endif
