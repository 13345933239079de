// An app that embeds Pd through libpd, as plugins and mobile apps do.
// Built four times, from two choices:
//   velkor~ linked in (VELKOR_LIBPD_STATIC): the app registers the class
//     itself with velkor_tilde_setup() before opening the patch; or no
//     velkor~ inside: libpd finds velkor~.pd_linux on the search path the
//     app gives it;
//   one Pd (libpd's default build), or, with VELKOR_LIBPD_INSTANCES, a
//     libpd built with PDINSTANCE and PDTHREADS, as plugin hosts build it:
//     two Pd instances play at the same time, each in a thread of its own,
//     with velkor~ objects of its own and its own floats for knee and cut.
// Each Pd opens shape.pd, plays seeded in/knee/cut signals
// (tests/common/signals.h: special values among them) through its input
// channels block by block with libpd_process_float (one, two or four ticks
// a call), and compares both outputs with the reference transfer bit for
// bit, as a host's output sums them (NaN with NaN, and -0 as +0: [dac~]
// adds into zeros).
//
// In Pd's multi-instance build a class belongs to the process, not to an
// instance: class_new() links it into one list, and its creator and
// methods go into every instance there is and are copied into every
// instance made later (m_class.c).  So velkor_tilde_setup() is called once,
// here between making the first instance and the second, and a loaded
// module is set up by whichever instance first creates a velkor~.
//   velkor_libpd_[instances_]static PATCH_DIR
//   velkor_libpd_[instances_]loader PATCH_DIR MODULE_DIR
#include "reference.h"
#include "signals.h"
#include "z_libpd.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef VELKOR_LIBPD_STATIC
extern "C" void velkor_tilde_setup(void);
#endif

namespace {

// What each instance printed: Pd's print hook runs in the thread of the
// instance that prints.
std::mutex log_lock;
std::map<t_pdinstance *, std::string> pd_log;

void collect(const char *s)
{
    std::lock_guard<std::mutex> hold(log_lock);
    pd_log[libpd_this_instance()] += s;
    std::fputs(s, stderr);
}

size_t count(const std::string &log, const std::string &what)
{
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
        n++;
    return n;
}

struct Result
{
    size_t compared = 0, bad = 0;
    bool opened = false;
};

const int channels_in = 3, channels_out = 2, block = 64;

// libpd_init_audio() goes through Pd's one set of audio settings for the
// process: instances take turns (as a plugin host's setup would).
std::mutex audio_setup;
// Opening a patch may load a library, and Pd's loader looks a class up and
// registers it in two steps (sys_load_lib, then class_new under the global
// lock): two instances opening patches at once can both load velkor~ and
// register its class twice.  Hosts open patches one at a time; what runs
// at the same time here is the DSP.
std::mutex patch_opening;

// Opens the patch in the current instance and plays it, once the others
// are ready (so that all play at once); every output sample is compared
// with the reference.
Result play(const char *patch_dir, const char *module_dir, float fknee, float fcut, uint64_t seed,
            const char *who, const std::function<void()> &wait_for_the_others)
{
    Result r;
    // the search path is the instance's own
    if (module_dir)
        libpd_add_to_search_path(module_dir);
    {
        std::lock_guard<std::mutex> hold(audio_setup);
        libpd_init_audio(channels_in, channels_out, 44100);
    }
    libpd_start_message(1);
    libpd_add_float(1.0f);
    libpd_finish_message("pd", "dsp");
    void *patch;
    {
        std::lock_guard<std::mutex> hold(patch_opening);
        patch = libpd_openfile("shape.pd", patch_dir);
    }
    if (!patch)
    {
        std::fprintf(stderr, "FAIL: %s could not open %s/shape.pd\n", who, patch_dir);
        wait_for_the_others();
        return r;
    }
    r.opened = true;
    libpd_float("fknee", fknee);
    libpd_float("fcut", fcut);
    wait_for_the_others();

    // apps hand libpd one tick or several per call: 1, 2 and 4 in turn,
    // 144 times
    signals::Draw draw{seed};
    const int ticks = 1008, per_call[] = {1, 2, 4};
    const size_t bad_shown = 5;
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
            for (int c = 0; c < channels_out; c++, r.compared++)
            {
                float got = out[i * channels_out + c];
                if (!signals::summed(got, want[c]) && r.bad++ < bad_shown)
                    std::fprintf(stderr, "%s: tick %d sample %d output %d: in %.9g knee %.9g cut %.9g: got %.9g, expected %.9g\n",
                                 who, t + i / block, i % block, c + 1, f.in, c ? fknee : f.knee, c ? fcut : f.cut,
                                 got, want[c]);
            }
        }
    }
    libpd_closefile(patch);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef VELKOR_LIBPD_STATIC
    const char *linked = "static", *usage = "PATCH_DIR";
    const int args = 2;
#else
    const char *linked = "loader", *usage = "PATCH_DIR MODULE_DIR";
    const int args = 3;
#endif
    if (argc != args)
    {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        return 2;
    }
    const char *patch_dir = argv[1], *module_dir = argc > 2 ? argv[2] : nullptr;
    // each instance copies the hook when it is made
    libpd_set_printhook(collect);
    libpd_init();

    // each Pd: its floats for knee and cut, its seed
    struct Run
    {
        t_pdinstance *pd;
        float fknee, fcut;
        uint64_t seed;
        std::string name;
        Result result;
    };
#ifdef VELKOR_LIBPD_INSTANCES
    const char *mode = "two instances in two threads";
    std::vector<Run> runs = {{nullptr, 0.1f, 0.3f, 20261222, "instance 1", {}},
                             {nullptr, 0.2f, 0.9f, 20261223, "instance 2", {}}};
    runs[0].pd = libpd_new_instance();
#ifdef VELKOR_LIBPD_STATIC
    velkor_tilde_setup();
#endif
    runs[1].pd = libpd_new_instance();
    if (!runs[0].pd || !runs[1].pd || runs[0].pd == runs[1].pd || libpd_num_instances() != 3)
    {
        std::fprintf(stderr, "FAIL: this libpd makes no separate instances (%d)\n", libpd_num_instances());
        return 1;
    }
    // both open their patch, then play at the same time
    std::atomic<size_t> ready{0};
    auto wait = [&ready, &runs] {
        ready++;
        while (ready < runs.size())
            std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    for (Run &run : runs)
        threads.emplace_back([&run, patch_dir, module_dir, &wait] {
            libpd_set_instance(run.pd);
            run.result = play(patch_dir, module_dir, run.fknee, run.fcut, run.seed, run.name.c_str(), wait);
        });
    for (std::thread &t : threads)
        t.join();
    for (Run &run : runs)
        libpd_free_instance(run.pd);
#else
    const char *mode = "one instance";
#ifdef VELKOR_LIBPD_STATIC
    velkor_tilde_setup();
#endif
    std::vector<Run> runs = {{libpd_this_instance(), 0.1f, 0.3f, 20261222, "Pd", {}}};
    runs[0].result = play(patch_dir, module_dir, runs[0].fknee, runs[0].fcut, runs[0].seed, "Pd", [] {});
#endif

    // one banner in all, from the one setup; no object refused anywhere
    size_t banners = 0, refused = 0;
    for (const auto &l : pd_log)
        banners += count(l.second, "velkor~ by "), refused += count(l.second, "couldn't create");
    bool ok = banners == 1 && refused == 0;
    for (const Run &run : runs)
    {
        std::printf("libpd (%s, %s): %s: %zu samples compared against the reference, %zu differ\n", linked, mode,
                    run.name.c_str(), run.result.compared, run.result.bad);
        ok = ok && run.result.opened && run.result.compared > 0 && run.result.bad == 0;
    }
    std::printf("libpd (%s, %s): banner %zu time(s), %zu object(s) refused: %s\n", linked, mode, banners, refused,
                ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
