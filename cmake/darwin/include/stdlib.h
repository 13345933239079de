/* Stand-in for the macOS SDK's <stdlib.h>: the compiler's <mm_malloc.h>
 * (reached from the SSE2 and AVX2 intrinsics headers) includes it, declares
 * posix_memalign itself and defines inline _mm_malloc/_mm_free over malloc
 * and free.  velkor~ never calls them, so no code refers to these. */
#ifndef VELKOR_DARWIN_STDLIB_H
#define VELKOR_DARWIN_STDLIB_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void *malloc(size_t);
void free(void *);
#ifdef __cplusplus
}
#endif
#endif
