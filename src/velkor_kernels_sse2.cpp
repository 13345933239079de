/* The kernels' path on SSE2, the x86-64 baseline: two doubles per vector,
 * four samples per group. */
#include "velkor_paths.h"

#if VELKOR_X86_64
#include <emmintrin.h>

#include "velkor_simd_sse.h"
#include "velkor_simd.h"

VELKOR_PATH(sse2) =
    velkor_simd_path<velkor_sse2>("sse2", VELKOR_NEEDS_NOTHING);
#endif
