/* The code paths the kernels can run on.  Chosen once, when the module is
 * loaded, from what the CPU offers; tests and benchmarks force each one to
 * compare them.  Internal: none of this is exported from the module.
 *
 * Paths are numbered 0 to velkor_path_count() - 1 in the order of the
 * table in velkor_kernels.cpp, which is also the order of preference; 0 is
 * always the portable loop, every other path's reference. */
#ifndef VELKOR_PATHS_H
#define VELKOR_PATHS_H

enum { VELKOR_PATH_PORTABLE = 0 };

/* How many paths this build has (whether this CPU runs them or not). */
int velkor_path_count(void);

/* Nonzero if this build has the path and this CPU can run it. */
int velkor_path_available(int path);

/* A short lower-case name ("portable", "sse2", "avx2", ...), or "unknown". */
const char *velkor_path_name(int path);

/* The path the kernels take now. */
int velkor_path_current(void);

/* Makes the kernels take an available path; returns the one taken before,
 * or -1 (changing nothing) if the path is not available.  Not for use
 * while audio runs. */
int velkor_path_select(int path);

#endif
