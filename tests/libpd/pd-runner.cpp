// velkor-libpd-pd: Pd's command line over libpd, so that the in-Pd suite
// runs in Pd embedded as plugin hosts embed it (scripts/hosts/libpd.sh).
// Built against the libpd made with PDINSTANCE and PDTHREADS (as plugin
// hosts build it), it plays the patch in an instance of its own, made by
// libpd_new_instance() beside libpd's main one, as a plugin does; built
// against the libpd of one Pd (velkor-libpd-pd-single), in that one Pd.
//
// The arguments are Pd's, parsed by Pd's own sys_argparse() (linked in with
// the rest of libpd): -path, -nostdpath, -verbose, -open, -send, -lib, -r
// ... mean what they mean to pd, and an unknown one prints Pd's usage and
// fails.  -open and -send are carried out by Pd's "pd init", the message a
// GUI sends once it is up.  There is never a GUI: Pd's console goes to
// stderr, as pd's does under -nogui or -batch, and DSP always runs as fast
// as it can, in ticks of libpd_process_float() on silent input, as under
// -batch.  Pd's extra/ (the help patch's [output~]) is found beside bin/, as
// pd finds it.  "; pd quit N" exits with N: Pd's glob_exit() calls exit()
// itself, from inside the tick, in libpd as in pd; a patch that never quits
// runs until it is killed.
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
#include <vector>

extern "C" {
#include "s_stuff.h"

int sys_argparse(int argc, const char **argv);
void sys_findprogdir(const char *progname);
extern char *pd_version;
#ifdef __EMSCRIPTEN__
void velkor_tilde_setup(void);
#endif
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
    if (sys_argparse(argc - 1, argv + 1))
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

    // "pd init": the folder the patches' names are relative to, the GUI's
    // flag for an old Tk, and its font metrics, none known (so Pd's own):
    // size, width and height of each of Pd's 6 fonts at each of its 2
    // zooms (s_main.c), which Pd checks the count of
    const int metrics = 3 * 6 * 2;
    std::vector<char> cwd(MAXPDSTRING);
    if (!getcwd(cwd.data(), cwd.size()))
        std::strcpy(cwd.data(), ".");
    libpd_start_message(2 + metrics);
    libpd_add_symbol(cwd.data());
    for (int i = 0; i < 1 + metrics; i++)
        libpd_add_float(0);
    libpd_finish_message("pd", "init");

    std::vector<float> in(channels * ticks * libpd_blocksize()), out(in.size());
    for (;;)
        libpd_process_float(ticks, in.data(), out.data());
}
