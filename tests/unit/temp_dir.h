// A folder of a test's own, removed with everything in it after the test.
#ifndef VELKOR_TEMP_DIR_H
#define VELKOR_TEMP_DIR_H

#include <unistd.h>

#include <cstdlib>
#include <string>

struct TempDir
{
    std::string path;
    TempDir()
    {
        char t[] = "/tmp/velkor-unit.XXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
};

#endif
