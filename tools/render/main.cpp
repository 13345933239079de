// velkor-render, run as scripts/render: shapes a sound file through velkor~
// in the real Pd, headless and streamed.  The steps: the options, the job
// (every check of the files), a stage folder beside OUT, the engine, the
// sink that makes OUT, the progress line, and OUT put in place with a
// summary.
#include "engine.h"
#include "feeder.h"
#include "job.h"
#include "options.h"
#include "paths.h"
#include "pd_engine.h"
#include "progress.h"
#include "report.h"
#include "sink.h"
#include "stage.h"
#include "web_engine.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace render;

namespace {

// The built-in sweep as IN, written into the stage folder.
void stage_sweep(Job &job, const Stage &stage)
{
    std::string err;
    job.setup.in_path = stage.file("sweep.wav");
    if (!soundfile::sweep(job.setup.in_path, err))
        fail(job.out + ": cannot write the built-in sweep beside it (" + err.substr(err.rfind(": ") + 2) + ")");
}

// Fails if the stage folder is gone: the user removed OUT's folder.
void check_stage(const Job &job, const Stage &stage)
{
    if (!stage.present())
        fail(job.out + ": its folder went away while the render wrote it");
}

// The engine make_job chose: the real Pd, or velkor~ in the page's worklet
// in headless Chromium (scripts/web render sets VELKOR_WEB_DRIVER,
// VELKOR_WEB_DIR and VELKOR_WEB_PATH for the driver, the page's build and
// the module it forces).
std::unique_ptr<Engine> make_engine(const Job &job)
{
    if (job.engine == "web")
    {
        auto env = [](const char *name) { const char *v = std::getenv(name); return std::string(v ? v : ""); };
        return std::make_unique<WebEngine>(env("VELKOR_WEB_DRIVER"), env("VELKOR_WEB_DIR"), env("VELKOR_WEB_PATH"),
                                           job.out);
    }
    return std::make_unique<PdEngine>(job.pd, job.build, job.in_name, job.out);
}

// Every frame of the job through ENGINE into SINK; what the engine said of
// itself.
std::string shape(const Job &job, Stage &stage, Engine &engine, Sink &sink, Progress &progress)
{
    const Setup &s = job.setup;
    if (s.frames == 0)
        return "";
    engine.start(s, stage);
    std::optional<Feeder> feeder;
    if (!engine.reads_files())
        feeder.emplace(s);
    const size_t chunk = std::max<size_t>(1, (1u << 20) / (4 * s.channels));
    std::vector<float> block(sink.in_place() ? 0 : chunk * s.channels);
    double looked = 0;
    for (uint64_t done = 0; done < s.frames;)
    {
        check_signals();
        if (feeder)
            feeder->feed(engine);
        size_t max = (size_t)std::min<uint64_t>(sink.in_place() ? s.frames : chunk, s.frames - done);
        size_t n = engine.take(sink.in_place() ? nullptr : block.data(), max);
        if (!sink.in_place())
            sink.write(block.data(), n);
        done += n;
        check_held(job);
        if (now() - looked >= 0.25)
        {
            looked = now();
            check_stage(job, stage);
        }
        progress.show(done);
    }
    return engine.finish();
}

// The summary on stdout: velkor~'s banner, then what was written.
void summary(const Job &job, const std::string &banner, double took)
{
    if (!banner.empty())
        std::printf("%s: %s\n", me, banner.c_str());
    std::printf("%s: %s, %s, %u Hz, %s %s, %.2f s -> %s\n", me, plural(job.setup.frames, "frame").c_str(),
                plural(job.setup.channels, "channel").c_str(), job.setup.rate,
                job.bits == 32 ? "32-bit float" : (std::to_string(job.bits) + "-bit").c_str(), job.kind.c_str(),
                took, job.out.c_str());
    std::fflush(stdout);
}

// Renders the job; OUT is in place when it returns.
void render_job(Job &job, Progress &progress)
{
    catch_signals();
    Stage stage(dir_of(job.target), job.out);
    std::unique_ptr<Engine> engine = make_engine(job);
    Sink sink(job, stage, *engine);
    if (job.in.empty())
        stage_sweep(job, stage);
    std::string banner = shape(job, stage, *engine, sink, progress);
    check_stage(job, stage);
    sink.finish(*engine);
    check_held(job);
    check_signals();
    // a signal from here on must not report a failure for an OUT in place
    sigset_t block;
    sigemptyset(&block);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    sink.put_in_place();
    progress.clear();
    summary(job, banner, progress.elapsed());
}

// Descriptors 0 to 2 opened on /dev/null where they are closed, so that
// no file the render opens takes their place (Pd gets its own 0 to 2).
void open_standard_fds()
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd)
            std::_Exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    open_standard_fds();
    std::optional<Job> job;
    std::optional<Progress> progress;
    try
    {
        Options options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help)
        {
            std::fputs(help_text, stdout);
            return 0;
        }
        job.emplace(make_job(options, argv[0]));
        progress.emplace(job->setup.frames);
        render_job(*job, *progress);
    }
    catch (const Failure &f)
    {
        if (progress)
            progress->clear();
        for (const std::string &line : f.before)
            say(line);
        say(job ? as_given(*job, f.msg) : f.msg);
        return f.code;
    }
    catch (const Interrupted &i)
    {
        if (progress)
            progress->clear(true);
        if (i.sig == SIGXCPU)
            say("stopped at its CPU time limit (ulimit -t); nothing is written");
        return 128 + i.sig;
    }
    // stdout gone while the summary was written: OUT is in place, and the
    // exit is a closed pipe's, as the shell knows it
    return signal_caught() == SIGPIPE ? 128 + SIGPIPE : 0;
}
