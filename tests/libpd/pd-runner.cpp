// velkor-libpd-pd: Pd's command line over libpd, so that the in-Pd suite
// runs in Pd embedded as plugin hosts embed it (scripts/hosts/libpd.sh).
// Built against the libpd made with PDINSTANCE and PDTHREADS (as plugin
// hosts build it), it plays the patch in an instance of its own, made by
// libpd_new_instance() beside libpd's main one, as a plugin does; built
// against the libpd of one Pd (velkor-libpd-pd-single), in that one Pd.
//
// The arguments are Pd's, parsed by Pd's own sys_argparse() (linked in with
// the rest of libpd): -path, -nostdpath, -verbose, -r ... mean what they
// mean to pd, and an unknown one prints Pd's usage and fails.  -lib, -open,
// -open-with-args and -send are taken out first and carried out here, in
// pd's order (libraries, then patches, then messages), since Pd keeps
// their lists to itself and only its own main() carries them out; a patch
// is named by -open (a bare file name after the flags is not opened).
// There is never a GUI, as under -batch: Pd's console goes to stderr, and
// DSP always runs as fast as it can, in ticks of libpd_process_float() on
// silent input.  Pd's extra/ is found beside bin/, as pd finds it.
// "; pd quit N" exits with N: Pd's glob_exit() calls exit() itself, from
// inside the tick, in libpd as in pd; a patch that never quits runs until
// it is killed.
//
// Compiled by emscripten (the web host, scripts/hosts/web.sh) it is Pd in
// WebAssembly under node, with the real filesystem (NODERAWFS) and Pd's
// exit() as node's exit status.  WebAssembly has no dlopen, so velkor~ is
// linked in and registered here, after Pd's console is set up (its banner
// goes there); a [velkor~] in a patch is then made from that class, not
// looked for on Pd's path.
//   velkor-libpd-pd[-single] -version
//   velkor-libpd-pd[-single] [PD ARGUMENTS...]
#include "z_libpd.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

extern "C" {
#include "m_imp.h"
#include "s_stuff.h"

int sys_argparse(int argc, const char **argv);
void sys_findprogdir(const char *progname);
extern char *pd_version;
#ifdef __EMSCRIPTEN__
void velkor_tilde_setup(void);
#endif
}

// What pd's main() carries out itself after parsing its arguments, and
// sys_argparse() only lists: libraries (-lib), patches (-open, or
// -open-with-args with the patch's arguments) and messages (-send).
struct Startup
{
    std::vector<std::string> libs;
    std::vector<std::pair<std::string, std::string>> patches;
    std::vector<std::string> messages;
    std::vector<const char *> rest;  // argv[0] and what Pd itself parses
};

// Splits argv into those and the rest; a flag without its operand stays in
// the rest, for Pd to refuse with its usage.
static Startup split_arguments(int argc, const char **argv)
{
    Startup s;
    s.rest.push_back(argv[0]);
    for (int i = 1; i < argc; i++)
    {
        const std::string a = argv[i];
        if (a == "-lib" && i + 1 < argc)
            s.libs.push_back(argv[++i]);
        else if (a == "-open" && i + 1 < argc)
            s.patches.emplace_back(argv[++i], "");
        else if (a == "-open-with-args" && i + 2 < argc)
        {
            s.patches.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        }
        else if (a == "-send" && i + 1 < argc)
            s.messages.push_back(argv[++i]);
        else
            s.rest.push_back(argv[i]);
    }
    return s;
}

// Carries them out as pd does: a patch is looked for from the current
// folder, then on the search path, and named in the console if not found.
static void start(const Startup &s)
{
    for (const auto &lib : s.libs)
        if (!sys_load_lib(nullptr, lib.c_str()))
            post("%s: can't load library", lib.c_str());

    std::vector<char> cwd(MAXPDSTRING);
    if (!getcwd(cwd.data(), cwd.size()))
        std::strcpy(cwd.data(), ".");
    for (const auto &patch : s.patches)
    {
        char dir[MAXPDSTRING], *name;
        const int fd = open_via_path(cwd.data(), patch.first.c_str(), "", dir, &name, MAXPDSTRING, 0);
        if (fd < 0)
        {
            pd_error(nullptr, "%s: can't open", patch.first.c_str());
            continue;
        }
        sys_close(fd);
        if (!patch.second.empty())
        {
            t_binbuf *b = binbuf_new();
            binbuf_text(b, patch.second.c_str(), patch.second.size());
            canvas_setargs(binbuf_getnatom(b), binbuf_getvec(b));
            binbuf_free(b);
        }
        libpd_openfile(name, dir);
    }

    for (const auto &message : s.messages)
    {
        t_binbuf *b = binbuf_new();
        binbuf_text(b, message.c_str(), message.size());
        binbuf_eval(b, nullptr, 0, nullptr);
        binbuf_free(b);
    }
}

int main(int argc, const char **argv)
{
    for (int i = 1; i < argc; i++)
        if (!std::strcmp(argv[i], "-version"))
        {
#ifdef PDINSTANCE
            std::fprintf(stderr, "%s (libpd, PDINSTANCE and PDTHREADS)\n", pd_version);
#elif defined(__EMSCRIPTEN__)
            std::fprintf(stderr, "%s (libpd in WebAssembly, velkor~ linked in)\n", pd_version);
#else
            std::fprintf(stderr, "%s (libpd, one Pd)\n", pd_version);
#endif
            return 0;
        }

    libpd_init();
#ifdef PDINSTANCE
    t_pdinstance *pd = libpd_new_instance();
    if (!pd)
    {
        std::fprintf(stderr, "velkor-libpd-pd: libpd made no instance\n");
        return 1;
    }
    libpd_set_instance(pd);
#endif

    // what pd sets up before it parses its arguments, and libpd_init()
    // does not: the standard paths on, the library folder found from the
    // executable's
    sys_usestdpath = 1;
    sys_findprogdir(argv[0]);
    Startup startup = split_arguments(argc, argv);
    if (sys_argparse(int(startup.rest.size()) - 1, startup.rest.data() + 1))
        return 1;
    sys_printtostderr = 1;
    sys_setextrapath((std::string(sys_libdir->s_name) + "/extra").c_str());
#ifdef __EMSCRIPTEN__
    velkor_tilde_setup();
#endif

    t_audiosettings audio;
    sys_get_audio_settings(&audio);
    const int channels = 2, ticks = 16;
    libpd_init_audio(channels, channels, audio.a_srate > 0 ? audio.a_srate : DEFAULTSRATE);

    start(startup);

    std::vector<float> in(channels * ticks * libpd_blocksize()), out(in.size());
    for (;;)
        libpd_process_float(ticks, in.data(), out.data());
}
