/* Stand-in for the macOS SDK's <stdio.h>, which Debian does not have: m_pd.h
 * includes it only so that FILE names a type in sys_fopen()'s declaration.
 * velkor~ does no I/O of its own, so an incomplete FILE is all it needs. */
#ifndef VELKOR_DARWIN_STDIO_H
#define VELKOR_DARWIN_STDIO_H
typedef struct __sFILE FILE;
#endif
