/* The CPU query as it was before it read cpuid itself: __builtin_cpu_supports
 * reads the table that libgcc's or compiler-rt's __cpu_indicator_init fills,
 * and macOS has neither in a module.  Linked into an otherwise real x86_64
 * slice, it must fail the import check, and our own link must refuse it. */
__attribute__((visibility("hidden"))) int velkor_cpu_builtin_avx2(void);
int velkor_cpu_builtin_avx2(void)
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
