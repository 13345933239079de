/* The kernels' path on AVX2: four doubles per vector, eight samples per
 * group.  Only this file is compiled for AVX2, and nothing in it is called
 * unless the CPU has it (the entry's needs). */
#include "velkor_paths.h"
#include "velkor_cpu.h"

#if VELKOR_X86_64
#include <immintrin.h>

/* From here on every function may use AVX2; the headers above are compiled
 * for the baseline, so no inline function they define can come out in AVX2
 * and be shared with baseline code. */
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "velkor_simd_avx256.h"
#include "velkor_simd.h"

VELKOR_PATH(avx2) =
    velkor_simd_path<velkor_avx256>("avx2", VELKOR_X86_AVX2);

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
