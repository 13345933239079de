// What the kernels chose on this CPU, and whether the choice holds, for
// CTest to run natively and under qemu's models of other CPUs
// (tests/kernel-paths.cmake), and for the tests that want the path this
// CPU takes (--chosen prints its name only).  It prints
//   cpu FEATURE...                    what the module reads of the CPU
//   path NAME needs FEATURE... runs   each path, "runs" or "-", and
//                                     "test-only" for those never chosen
//   chosen NAME
// and exits 1, naming the fault, where the choice is not the most wanted
// path whose needs the CPU has, where the module reads the CPU otherwise
// than the compiler's runtime does, or where blocks on the chosen path
// (through the dispatch, as Pd calls it) differ from the model.
#include "kernel_check.h"
#include "velkor_cpu.h"
#include "velkor_paths.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Feature
{
    unsigned bit;
    const char *name;
    bool (*runtime)(void);  // the compiler runtime's view of the CPU
};

#if defined(__x86_64__) && defined(__GNUC__)
const Feature features[] = {
    {VELKOR_X86_AVX2, "avx2", [] { return __builtin_cpu_supports("avx2") != 0; }},
    {VELKOR_X86_AVX512F, "avx512f", [] { return __builtin_cpu_supports("avx512f") != 0; }},
};
#else
const Feature features[] = {{0, "", nullptr}};
#endif

std::string names(unsigned bits)
{
    std::string s;
    for (const Feature &f : features)
        if (f.bit & bits)
            s += std::string(" ") + f.name;
    return s.empty() ? " -" : s;
}

// The module's reading of the CPU against the runtime's; empty if equal.
std::string cpu_fault(unsigned cpu)
{
    std::string fault;
    for (const Feature &f : features)
        if (f.runtime && ((cpu & f.bit) != 0) != f.runtime())
            fault += std::string(" ") + f.name + (f.runtime() ? ": the CPU has it, the module reads no"
                                                              : ": the module reads it, the CPU lacks it");
    return fault;
}

// The path the entries' needs call for on a CPU of these features.
int wanted_path(unsigned cpu)
{
    int best = VELKOR_PATH_PORTABLE;
    for (int p = 0; p < velkor_path_choosable(); p++)
        if ((cpu & velkor_path_needs(p)) == velkor_path_needs(p))
            best = p;
    return best;
}

int fail(const std::string &what)
{
    std::fprintf(stderr, "path probe: %s\n", what.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const int chosen = velkor_path_current();
    if (argc > 1 && !std::strcmp(argv[1], "--chosen"))
        return std::puts(velkor_path_name(chosen)) < 0;

    const unsigned cpu = velkor_x86_features();
    std::printf("cpu%s\n", names(cpu).c_str());
    for (int p = 0; p < velkor_path_count(); p++)
        std::printf("path %s needs%s %s%s\n", velkor_path_name(p), names(velkor_path_needs(p)).c_str(),
                    velkor_path_available(p) ? "runs" : "-", p < velkor_path_choosable() ? "" : " test-only");
    std::printf("chosen %s\n", velkor_path_name(chosen));

    std::string fault = cpu_fault(cpu);
    if (!fault.empty())
        return fail("cpuid read otherwise than the compiler's runtime reads it:" + fault);
    for (int p = 0; p < velkor_path_count(); p++)
        if (velkor_path_available(p) != ((cpu & velkor_path_needs(p)) == velkor_path_needs(p)))
            return fail(std::string(velkor_path_name(p)) + " is available otherwise than its needs say");
    if (chosen != wanted_path(cpu))
        return fail(std::string("chose ") + velkor_path_name(chosen) + " where the needs call for " +
                    velkor_path_name(wanted_path(cpu)));
    kcheck::Draw draw(0x9e3779b97f4a7c15u);
    for (int i = 0; i < 200; i++)
    {
        fault = kcheck::check(draw.any_case(i % 2 != 0), nullptr, chosen);
        if (!fault.empty())
            return fail(fault);
    }
    return 0;
}
