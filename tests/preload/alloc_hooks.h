// Allocation counting for the real-time checks: the C allocator's entry
// points, defined here so that they come before the C library's, count
// every call made while `velkor_alloc::armed` is set on the calling thread
// and then forward to glibc's own allocator.  C++ new and delete go through
// them too.  Include in exactly one source file of a binary.
#ifndef VELKOR_ALLOC_HOOKS_H
#define VELKOR_ALLOC_HOOKS_H

#include <atomic>
#include <cstddef>
#include <cstdlib>  // the declarations these definitions must match

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
}

namespace velkor_alloc {
thread_local bool armed;
std::atomic<unsigned long long> allocations, frees;
inline void *counted(void *p)
{
    if (armed)
        allocations++;
    return p;
}
} // namespace velkor_alloc

#define VELKOR_HOOK extern "C" __attribute__((visibility("default")))
VELKOR_HOOK void *malloc(size_t n) noexcept { return velkor_alloc::counted(__libc_malloc(n)); }
VELKOR_HOOK void *calloc(size_t n, size_t s) noexcept { return velkor_alloc::counted(__libc_calloc(n, s)); }
VELKOR_HOOK void *realloc(void *p, size_t n) noexcept { return velkor_alloc::counted(__libc_realloc(p, n)); }
VELKOR_HOOK void *memalign(size_t a, size_t n) noexcept { return velkor_alloc::counted(__libc_memalign(a, n)); }
VELKOR_HOOK void *aligned_alloc(size_t a, size_t n) noexcept { return velkor_alloc::counted(__libc_memalign(a, n)); }
VELKOR_HOOK int posix_memalign(void **p, size_t a, size_t n) noexcept
{
    *p = velkor_alloc::counted(__libc_memalign(a, n));
    return *p ? 0 : 12;  // ENOMEM
}
VELKOR_HOOK void free(void *p) noexcept
{
    if (velkor_alloc::armed && p)
        velkor_alloc::frees++;
    __libc_free(p);
}
#undef VELKOR_HOOK

#endif
