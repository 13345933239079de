// The file checks of the universal module, one slice at a time:
//   velkor_macho_check FAT M_PD_H EXPORTS_LIST
//   velkor_macho_check --text-offset FAT ARCH    (where a slice's code starts)
// the two slices and nothing else; each a bundle with exactly the load
// commands lld writes for it, libSystem its one library, a minimum macOS
// version, stripped; exactly the module's exports; imports only functions m_pd.h
// declares (looked up in Pd by name) and libSystem's few; arm64 signed ad
// hoc with SHA-256 page hashes, which it must be; x86_64 unsigned, or
// signed with SHA-1 page hashes too, the only ones macOS 10.9 and 10.10
// read; every page hash of a signature right.  Exit 0 only if all hold.
#include "macho.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

static int failures = 0;

static void fail(const char *slice, const std::string &what)
{
    std::printf("FAIL %s: %s\n", slice, what.c_str());
    failures++;
}

// Every function m_pd.h declares: "EXTERN type name(" at a line's start.
static std::set<std::string> pd_functions(const std::string &header)
{
    std::ifstream f(header);
    if (!f)
        throw macho::Error("cannot read " + header);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    std::set<std::string> names;
    std::regex decl(R"(\nEXTERN\s+[^;(]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*\()");
    for (std::sregex_iterator i(text.begin(), text.end(), decl), e; i != e; ++i)
        names.insert("_" + (*i)[1].str());
    return names;
}

// For the tamper test: where in FAT the code of a slice begins.
static int text_offset(const char *path, const std::string &arch)
{
    std::vector<uint8_t> fat = macho::read_file(path);
    uint32_t cpu = arch == "arm64" ? macho::CPU_ARM64 : macho::CPU_X86_64;
    std::vector<uint32_t> cpus = macho::fat_cpus(fat);
    macho::Slice s = macho::read_slice(fat, cpu);
    for (size_t i = 0; i < cpus.size(); i++)
        if (cpus[i] == cpu)
            for (auto &g : s.segments)
                for (auto &sec : g.sections)
                    if (sec.sectname == "__text")
                    {
                        uint32_t at = (uint32_t)fat[8 + 20 * i + 8] << 24 | (uint32_t)fat[8 + 20 * i + 9] << 16 |
                                      (uint32_t)fat[8 + 20 * i + 10] << 8 | fat[8 + 20 * i + 11];
                        std::printf("%llu\n", (unsigned long long)at + sec.offset);
                        return 0;
                    }
    return 1;
}

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--text-offset")
        return text_offset(argv[2], argv[3]);
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s FAT M_PD_H EXPORTS_LIST | --text-offset FAT ARCH\n", argv[0]);
        return 2;
    }
    try
    {
        std::vector<uint8_t> fat = macho::read_file(argv[1]);
        std::set<std::string> pd = pd_functions(argv[2]);
        if (pd.size() < 100 || !pd.count("_post") || !pd.count("_dsp_add"))
            throw macho::Error("m_pd.h's functions not found in " + std::string(argv[2]));
        std::set<std::string> want_exports;
        {
            std::ifstream f(argv[3]);
            for (std::string l; std::getline(f, l);)
                if (!l.empty())
                    want_exports.insert("_" + l);
        }
        // what libSystem may give: the memory functions the compiler
        // emits, the stack protector and the classic stubs' lazy binder
        const std::set<std::string> system = {"_memcpy", "_memmove", "_memset", "_bzero", "___bzero",
                                              "___stack_chk_guard", "___stack_chk_fail", "dyld_stub_binder"};
        if (macho::fat_cpus(fat) != std::vector<uint32_t>{macho::CPU_X86_64, macho::CPU_ARM64})
            fail("fat", "not exactly the slices x86_64 and arm64");

        // for 10.9 the old version command and no read-only data segment
        // (__DATA_CONST came with 10.15); for 11 both new.  The page hashes
        // a signature must hold, if the slice has one or must have one
        // (arm64): of the oldest macOS it runs on.
        struct Rule
        {
            uint32_t cpu;
            const char *name;
            uint32_t minos;
            const char *version_cmd;
            bool data_const, must_sign;
            uint8_t hash_type;
            const char *hash_reason;
        };
        const Rule slices[] = {
            {macho::CPU_X86_64, "x86_64", 0x000a0900, "LC_VERSION_MIN_MACOSX", false, false, 1,
             "SHA-1 page hashes, the only ones macOS 10.9 and 10.10 read (or no signature, as Apple's ld64 "
             "links x86_64)"},
            {macho::CPU_ARM64, "arm64", 0x000b0000, "LC_BUILD_VERSION", true, true, 2,
             "SHA-256 page hashes, which macOS on arm64 requires"},
        };
        for (auto &sl : slices)
        {
            macho::Slice s = macho::read_slice(fat, sl.cpu);
            if (s.filetype != 8)
                fail(sl.name, "not a bundle (MH_BUNDLE)");
            std::vector<std::string> cmds;
            for (auto &c : s.commands)
                cmds.push_back(std::string(macho::command_name(c.cmd)) + (c.name.empty() ? "" : " " + c.name));
            std::vector<std::string> want_cmds = {
                "LC_SEGMENT_64 __TEXT", "LC_SEGMENT_64 __DATA",
                "LC_SEGMENT_64 __LINKEDIT", "LC_DYLD_INFO_ONLY", "LC_SYMTAB", "LC_DYSYMTAB", "LC_UUID",
                sl.version_cmd, "LC_LOAD_DYLIB /usr/lib/libSystem.B.dylib", "LC_FUNCTION_STARTS",
                "LC_DATA_IN_CODE"};
            const macho::Signature sig = macho::check_signature(s);
            if (sl.must_sign || sig.present)
                want_cmds.push_back("LC_CODE_SIGNATURE");
            if (sl.data_const)
                want_cmds.insert(want_cmds.begin() + 1, "LC_SEGMENT_64 __DATA_CONST");
            if (cmds != want_cmds)
            {
                std::string got;
                for (auto &c : cmds)
                    got += "\n    " + c;
                fail(sl.name, "load commands differ from what is expected; got:" + got);
            }
            if (s.platform != 1 || s.minos == 0 || s.minos > sl.minos)
                fail(sl.name, "no macOS minimum version, or a later one than expected");
            std::printf("%s: minimum macOS %u.%u, %zu load commands\n", sl.name, s.minos >> 16,
                        (s.minos >> 8) & 0xff, s.commands.size());

            std::set<std::string> exports;
            for (auto &e : s.exports)
            {
                exports.insert(e.name);
                bool in_text = false;
                for (auto &g : s.segments)
                    for (auto &sec : g.sections)
                        if (sec.sectname == "__text" && e.address >= sec.addr && e.address < sec.addr + sec.size)
                            in_text = true;
                if (!in_text)
                    fail(sl.name, e.name + " is exported but is not code");
            }
            if (exports != want_exports)
            {
                std::string got;
                for (auto &e : exports)
                    got += " " + e;
                fail(sl.name, "exports are not exactly the module's:" + got);
            }

            // a release carries no local symbols (nor debug information:
            // that would be a segment of its own, see the load commands)
            if (s.locals)
                fail(sl.name, std::to_string(s.locals) + " local symbols: not stripped");

            if (s.weak_binds)
                fail(sl.name, "weak binds");
            std::set<std::string> imports;
            for (auto &f : s.binds)
            {
                imports.insert(f.symbol);
                if (f.symbol == "___cpu_model" || f.symbol == "___cpu_indicator_init")
                    fail(sl.name, f.symbol + " imported: the compiler runtime's CPU query, which macOS "
                                  "does not provide; without it AVX2 would never be chosen");
                else if (f.ordinal == 1 && !system.count(f.symbol))
                    fail(sl.name, f.symbol + " taken from libSystem, which is not expected");
                else if (f.ordinal == -2 && !pd.count(f.symbol))
                    fail(sl.name, f.symbol + " looked up in the host, but m_pd.h does not declare it");
                else if (f.ordinal != 1 && f.ordinal != -2)
                    fail(sl.name, f.symbol + " bound from library ordinal " + std::to_string(f.ordinal));
                else if (f.addend != 0)
                    fail(sl.name, f.symbol + " bound with an addend");
            }
            // lld leaves a looked-up data symbol without a bind: the code
            // then reads the image's own first bytes in its place
            for (auto &u : s.undefined)
                if (!imports.count(u))
                    fail(sl.name, u + " is undefined but never bound: it would read the image's header" +
                                      (u == "___cpu_model" ? std::string(" (the compiler runtime's CPU table, "
                                                                         "so AVX2 would never be chosen)")
                                                           : std::string()));
            std::string list;
            for (auto &i : imports)
                list += " " + i;
            std::printf("%s: imports%s\n", sl.name, list.c_str());

            if (!sig.present)
            {
                if (sl.must_sign)
                    fail(sl.name, "no code signature: the slice must be signed");
                else
                    std::printf("%s: unsigned\n", sl.name);
                continue;
            }
            if (!sig.problems.empty())
                fail(sl.name, "code signature: " + sig.problems);
            if (std::find(sig.hash_types.begin(), sig.hash_types.end(), sl.hash_type) == sig.hash_types.end())
                fail(sl.name, std::string("code signature: no code directory of ") + sl.hash_reason);
            else if (sig.problems.empty())
            {
                std::string kinds;
                for (uint8_t t : sig.hash_types)
                    kinds += t == 1 ? " SHA-1" : " SHA-256";
                std::printf("%s: ad-hoc signature, page hashes%s, every one matches\n", sl.name, kinds.c_str());
            }
        }
    }
    catch (const std::exception &e)
    {
        std::printf("FAIL: %s\n", e.what());
        return 1;
    }
    return failures ? 1 : 0;
}
