// An app that embeds Pd through libpd, as plugins and mobile apps do.
// Built twice:
//   velkor_libpd_static   velkor~ linked in; the app registers the class
//                         itself with velkor_tilde_setup() before opening
//                         the patch
//   velkor_libpd_loader   no velkor~ inside; libpd finds velkor~.pd_linux
//                         on the search path the app gives it
// Either way the app opens shape.pd, plays seeded in/knee/cut signals
// (tests/common/signals.h: special values among them) through its input
// channels block by block with libpd_process_float (one, two or four ticks
// a call), and compares both outputs with the reference transfer bit for
// bit, as a host's output sums them (NaN with NaN, and -0 as +0: [dac~]
// adds into zeros).
//   velkor_libpd_static PATCH_DIR
//   velkor_libpd_loader PATCH_DIR MODULE_DIR
#include "reference.h"
#include "signals.h"
#include "z_libpd.h"
#include "z_print_util.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef VELKOR_LIBPD_STATIC
extern "C" void velkor_tilde_setup(void);
#endif

namespace {

std::string pd_log;

void collect(const char *line)
{
    pd_log += line;
    pd_log += '\n';
    std::fprintf(stderr, "pd: %s\n", line);
}

size_t count(const std::string &what)
{
    size_t n = 0;
    for (size_t at = pd_log.find(what); at != std::string::npos; at = pd_log.find(what, at + 1))
        n++;
    return n;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef VELKOR_LIBPD_STATIC
    const char *mode = "static", *usage = "PATCH_DIR";
    const int args = 2;
#else
    const char *mode = "loader", *usage = "PATCH_DIR MODULE_DIR";
    const int args = 3;
#endif
    if (argc != args)
    {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        return 2;
    }
    libpd_set_concatenated_printhook(collect);
    libpd_set_printhook(libpd_print_concatenator);
    libpd_init();
#ifdef VELKOR_LIBPD_STATIC
    velkor_tilde_setup();
#else
    libpd_add_to_search_path(argv[2]);
#endif
    const int channels_in = 3, channels_out = 2, block = 64;
    libpd_init_audio(channels_in, channels_out, 44100);
    libpd_start_message(1);
    libpd_add_float(1.0f);
    libpd_finish_message("pd", "dsp");
    void *patch = libpd_openfile("shape.pd", argv[1]);
    if (!patch)
    {
        std::fprintf(stderr, "FAIL: libpd could not open %s/shape.pd\n", argv[1]);
        return 1;
    }
    const float fknee = 0.1f, fcut = 0.3f;
    libpd_float("fknee", fknee);
    libpd_float("fcut", fcut);

    // apps hand libpd one tick or several per call: 1, 2 and 4 in turn,
    // 36 times
    signals::Draw draw{20261222};
    const int ticks = 252, bad_shown = 5, per_call[] = {1, 2, 4};
    size_t compared = 0, bad = 0;
    for (int t = 0, call = 0; t < ticks; t += per_call[call++ % 3])
    {
        const int n = per_call[call % 3] * block;
        std::vector<signals::Frame> frames(n);
        std::vector<float> in(channels_in * n), out(channels_out * n);
        for (int i = 0; i < n; i++)
        {
            frames[i] = draw.hosted();
            in[i * channels_in + 0] = frames[i].in;
            in[i * channels_in + 1] = frames[i].knee;
            in[i * channels_in + 2] = frames[i].cut;
        }
        libpd_process_float(per_call[call % 3], in.data(), out.data());
        for (int i = 0; i < n; i++)
        {
            const signals::Frame &f = frames[i];
            const float want[] = {ref::shape(f.in, f.knee, f.cut), ref::shape(f.in, fknee, fcut)};
            for (int c = 0; c < channels_out; c++, compared++)
            {
                float got = out[i * channels_out + c];
                if (!signals::summed(got, want[c]) && bad++ < bad_shown)
                    std::fprintf(stderr, "tick %d sample %d output %d: in %.9g knee %.9g cut %.9g: got %.9g, expected %.9g\n",
                                 t + i / block, i % block, c + 1, f.in, c ? fknee : f.knee, c ? fcut : f.cut, got,
                                 want[c]);
            }
        }
    }
    libpd_closefile(patch);

    size_t banners = count("velkor~ by "), refused = count("couldn't create");
    std::printf("libpd (%s): banner %zu time(s), %zu object(s) refused, %zu samples compared against the reference, %zu differ\n",
                mode, banners, refused, compared, bad);
    bool ok = banners == 1 && refused == 0 && bad == 0;
    std::printf("libpd (%s): %s\n", mode, ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
