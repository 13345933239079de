// off_t, and so open, fstat, pread and ftruncate, in 64 bits on 32-bit
// systems too (armhf): files here reach 4 GiB.  Before any header.
#define _FILE_OFFSET_BITS 64
#include "pd_engine.h"

#include "child.h"

#include "paths.h"
#include "pd_patch.h"
#include "progress.h"
#include "report.h"
#include "soundfile.h"
#include "stage.h"
#include "wav.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace render {

namespace {

// Pd's log for the user, a line at a time, each marked as Pd's.
std::vector<std::string> log_lines(const std::string &log)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();)
    {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        // the module's banner is no part of what went wrong
        if (end > at && log.compare(at, 11, "velkor~ by ") != 0)
            lines.push_back("pd: " + log.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// What Pd's processes are doing, as far as /proc tells.
enum class Activity
{
    asleep,  // every thread waits (or nothing can be told)
    working, // a thread runs, or waits for the disk
    stopped, // held (SIGSTOP, a debugger)
};

// Every thread of every process in process group GROUP.
Activity activity(pid_t group)
{
    Activity a = Activity::asleep;
    DIR *procs = opendir("/proc");
    if (!procs)
        return a;
    auto state_of = [](const std::string &stat_path, long *pgrp) {
        char buf[512];
        FILE *f = std::fopen(stat_path.c_str(), "r");
        size_t n = f ? std::fread(buf, 1, sizeof buf - 1, f) : 0;
        if (f)
            std::fclose(f);
        buf[n] = 0;
        // "pid (name) S ppid pgrp ...": the name may hold anything but ')'
        const char *close = std::strrchr(buf, ')');
        char state = 0;
        long ppid = 0;
        if (!close || std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, pgrp) != 3)
            return '?';
        return state;
    };
    while (dirent *e = readdir(procs))
    {
        long pgrp = 0;
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::string dir = std::string("/proc/") + e->d_name;
        if (state_of(dir + "/stat", &pgrp) == '?' || pgrp != group)
            continue;
        if (DIR *tasks = opendir((dir + "/task").c_str()))
        {
            while (dirent *t = readdir(tasks))
            {
                char s = t->d_name[0] == '.' ? 0 : state_of(dir + "/task/" + t->d_name + "/stat", &pgrp);
                if (s == 'T' || s == 't')
                    a = Activity::stopped;
                else if ((s == 'R' || s == 'D') && a != Activity::stopped)
                    a = Activity::working;
            }
            closedir(tasks);
        }
    }
    closedir(procs);
    return a;
}

// Nothing written for this long, while Pd waits for credit and no thread
// of it works, is a write [writesf~] has given up on: it reports a failed
// write only when it runs again, which the pacing does not let it do.
const double still_limit = 10;

// Why Pd's file in DIR may have stopped growing, for the message.
std::string stuck_why(const std::string &dir)
{
    std::vector<std::string> why;
    struct statvfs vfs;
    if (statvfs(dir.c_str(), &vfs) == 0 && (uint64_t)vfs.f_bavail * vfs.f_frsize < (16u << 20))
        why.push_back("the disk full");
    struct rlimit r;
    if (getrlimit(RLIMIT_FSIZE, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
        why.push_back("a file size limit (ulimit -f)");
    if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
        why.push_back("a memory limit (ulimit -v)");
    if (why.empty())
        return "Pd's writer stuck?";
    std::string s;
    for (size_t i = 0; i < why.size(); i++)
        s += (i == 0 ? "" : i + 1 < why.size() ? ", " : " or ") + why[i];
    return s + "?";
}

// A look at Pd further apart than this is a time the render itself did
// not run (stopped, suspended): it counts as none of Pd's time.
const double max_gap = 1;

} // namespace

Pacing pacing_for(uint32_t channels, uint32_t rate, uint64_t frames)
{
    // [writesf~]'s buffer: 16 MB, or less for a shorter file (an eighth of
    // it, 512 KB at least), so that what Pd makes past the end stays
    // small.  Pd may run half of it ahead of what the render has read: its
    // writer thread wakes 16 times a buffer and writes 64 KB at a time, so
    // that half always holds more than it waits for.
    Pacing p;
    uint64_t float_frame = 4ull * channels, per_ms = (uint64_t)rate * float_frame / 1000 + 1;
    p.buffer = std::min<uint64_t>(16u << 20, std::max<uint64_t>({frames * float_frame / 8, 512u << 10, 8 * per_ms}));
    p.ahead = p.buffer / 2 / float_frame;
    // a byte of credit buys a period of sound: at most 100 ms, a quarter of that half
    p.period_ms = (int)std::max<uint64_t>(1, std::min<uint64_t>(100, p.buffer / 8 / per_ms));
    p.period_frames = (double)rate * p.period_ms / 1000;
    return p;
}

std::string pd_patch(const Setup &s, const Pacing &pacing, const std::string &in, const std::string &knee,
                     const std::string &cut)
{
    // the DSP in a subpatch of its own
    std::string c = std::to_string(s.channels);
    Canvas engine("engine");
    engine.obj("in-r", "r velkor-in").obj("in", "readsf~ " + c).connect("in-r", 0, "in", 0);
    engine.obj("out-r", "r velkor-out").obj("out", "writesf~ " + c + " " + std::to_string(pacing.buffer));
    engine.connect("out-r", 0, "out", 0);
    for (const Param *p : {&s.knee, &s.cut})
    {
        std::string name = p->name;
        engine.obj(name, p->file ? "readsf~ 1" : "sig~ " + p->text);
        if (p->file)
            engine.obj(name + "-r", "r velkor-" + name).connect(name + "-r", 0, name, 0);
    }
    engine.obj("each", "r velkor-each");
    for (uint32_t i = 0; i < s.channels; i++)
    {
        std::string v = "velkor" + std::to_string(i);
        engine.obj(v, "velkor~").connect("in", (int)i, v, 0).connect("knee", 0, v, 1).connect("cut", 0, v, 2);
        engine.connect("each", 0, v, 0).connect(v, 0, "out", (int)i);
    }
    // Every file is a plain name in Pd's folder, the stage, so that none
    // needs quoting in Pd's messages; one Pd would misread is opened as
    // raw samples (onset, header size, channels, bytes, byte order)
    auto open = [](const std::string &name, const Raw &r) {
        return " open " + name +
               (r.at ? " 0 " + std::to_string(r.at) + " " + std::to_string(r.channels) + " " +
                           std::to_string(r.bytes) + (r.little ? " l" : " b")
                     : "");
    };
    std::string start = "\\; velkor-in" + open(in, s.in_raw) + " \\; velkor-out open -bytes 4 -rate " +
                        std::to_string(s.rate) + " pd.wav";
    if (s.knee.file)
        start += " \\; velkor-knee" + open(knee, s.knee.raw) + " \\; velkor-knee 1";
    if (s.cut.file)
        start += " \\; velkor-cut" + open(cut, s.cut.raw) + " \\; velkor-cut 1";
    if (s.mute)
        start += " \\; velkor-each mute 1";
    start += " \\; velkor-credit open credit \\; velkor-in 1 \\; velkor-out start \\; pd dsp 1";
    // Each period Pd reads a byte of credit, and sleeps in the read until
    // there is one; at its end (the render gone) Pd quits.
    Canvas top;
    top.sub("engine", engine);
    top.obj("load", "loadbang").obj("order", "t b b").msg("start", start);
    top.obj("period", "metro " + std::to_string(pacing.period_ms)).msg("one", "1");
    top.obj("credit", "file handle").obj("credit-r", "r velkor-credit").msg("quit", "\\; pd quit");
    top.connect("load", 0, "order", 0).connect("order", 1, "start", 0).connect("order", 0, "period", 0);
    top.connect("period", 0, "one", 0).connect("one", 0, "credit", 0).connect("credit-r", 0, "credit", 0);
    top.connect("credit", 1, "quit", 0);
    return top.text();
}

std::string pd_log_fault(const std::string &log, const std::string &build, const std::string &in_name,
                         const std::string &out)
{
    // memory first: an object Pd could not allocate is one it could not create
    if (log.find("out of memory") != std::string::npos)
        return "Pd ran out of memory while rendering " + in_name + " (a memory limit, ulimit -v?)";
    size_t failed = log.find("couldn't create");
    if (failed != std::string::npos)
    {
        // the box Pd could not create: before it on its line, or the line before
        auto line_before = [&log](size_t at) {
            size_t start = at == 0 ? std::string::npos : log.rfind('\n', at - 1);
            start = start == std::string::npos ? 0 : start + 1;
            std::string line = log.substr(start, at - start);
            // Pd's "verbose(0): " and the like
            size_t colon = line.find("): ");
            return std::pair{start, colon == std::string::npos ? line : line.substr(colon + 3)};
        };
        auto [start, box] = line_before(failed);
        box = box.substr(0, box.find("..."));
        while (!box.empty() && box.back() == ' ')
            box.pop_back();
        if (box.empty() && start > 0)
            box = line_before(start - 1).second;
        if (box.empty() || box.rfind("velkor~", 0) == 0)
            return "Pd could not create velkor~: is it built in " + build + "?";
        return "Pd could not create [" + box + "] (see above)";
    }
    if (log.find("error: writesf~") != std::string::npos)
        return out + ": Pd could not write its part of it (see above; the disk full, or a file size limit?)";
    if (log.find("error:") != std::string::npos)
        return "Pd reported an error while rendering " + in_name + " (see above)";
    return "";
}

PdEngine::PdEngine(std::string pd, std::string build, std::string in_name, std::string out)
    : pd_(std::move(pd)), build_(std::move(build)), in_name_(std::move(in_name)), out_(std::move(out))
{
}

PdEngine::~PdEngine()
{
    end_pd();
    if (stream_fd_ >= 0)
        close(stream_fd_);
    if (credit_fd_ >= 0)
        close(credit_fd_);
}

uint64_t PdEngine::stage_bytes(const Setup &s) const
{
    // Pd's 32-bit float file: the frames, what Pd makes past the end, a header
    Pacing p = pacing_for(s.channels, s.rate, s.frames);
    return s.frames ? 4096 + (s.frames + p.ahead + (uint64_t)p.period_frames + 64) * 4ull * s.channels : 0;
}

void PdEngine::failed(const std::string &msg)
{
    throw Failure{msg, 1, log_lines(log_)};
}

void PdEngine::check_log()
{
    int fd = open(log_path_.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[4096];
    ssize_t n;
    while (fd >= 0 && (n = pread(fd, buf, sizeof buf, (off_t)log_read_)) > 0)
        log_.append(buf, (size_t)n), log_read_ += (uint64_t)n;
    if (fd >= 0)
        close(fd);
    std::string fault = pd_log_fault(log_, build_, in_name_, out_);
    if (!fault.empty())
        failed(fault);
}

void PdEngine::start(const Setup &setup, Stage &stage)
{
    setup_ = setup;
    pacing_ = pacing_for(setup.channels, setup.rate, setup.frames);
    frame_bytes_ = 4 * setup.channels;
    file_.path = stage.file("pd.wav");
    log_path_ = stage.file("pd.log");
    // Pd sees only plain names in its folder: links to the files as the
    // render opened them, and to the build (Pd's -path splits on ':')
    // (by the extension the file has, which Pd may go by)
    auto named = [](const char *kind, const std::string &ext) {
        return std::string(kind) + "." + (soundfile::container_of(ext).empty() ? "wav" : ext);
    };
    std::string in = named("in", setup.in_ext), knee = named("knee", setup.knee.ext), cut = named("cut", setup.cut.ext);
    bool ok = symlink(setup.in_path.c_str(), stage.file(in).c_str()) == 0 &&
              symlink(build_.c_str(), stage.file("build").c_str()) == 0;
    for (auto [p, name] : {std::pair{&setup.knee, knee}, std::pair{&setup.cut, cut}})
        ok = ok && (!p->file || symlink(p->path.c_str(), stage.file(name).c_str()) == 0);
    std::string patch = pd_patch(setup, pacing_, in, knee, cut);
    FILE *f = ok ? std::fopen(stage.file("render.pd").c_str(), "w") : nullptr;
    ok = f && std::fwrite(patch.data(), 1, patch.size(), f) == patch.size();
    ok = f && std::fclose(f) == 0 && ok;
    ok = ok && mkfifo(stage.file("credit").c_str(), 0600) == 0;
    // read and write, so that it opens at once, and never blocks the render
    credit_fd_ = ok ? open(stage.file("credit").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
    if (credit_fd_ < 0)
        fail(stage.path() + ": cannot prepare the render there (" + std::strerror(errno) + ")");
    granted_ = 0;
    grant();
    launch(stage);
    limit_ = 60 + (double)setup.frames / setup.rate + (double)(setup.frames * frame_bytes_) / 5e6;
    last_tick_ = last_look_ = now();
}

void PdEngine::launch(const Stage &stage)
{
    int log_fd = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log_fd < 0)
        fail(stage.path() + ": cannot prepare the render there (" + std::strerror(errno) + ")");
    std::string rate = std::to_string(setup_.rate);
    std::vector<const char *> args = {pd_.c_str(), "-batch", "-nrt", "-noprefs", "-nostdpath", "-noaudio",
                                      "-nomidi", "-r", rate.c_str(), "-path", "build", "-open", "render.pd",
                                      nullptr};
    pid_t pid;
    try
    {
        pid = fork_child("Pd");
    }
    catch (const Failure &)
    {
        close(log_fd);
        throw;
    }
    if (pid == 0)
    {
        int null = open("/dev/null", O_RDONLY);
        if (chdir(stage.path().c_str()) != 0 || null < 0 || dup2(null, 0) < 0 || dup2(log_fd, 1) < 0 ||
            dup2(log_fd, 2) < 0)
            _exit(127);
        execv(pd_.c_str(), const_cast<char *const *>(args.data()));
        _exit(127);
    }
    pid_ = pid;
    close(log_fd);
}

void PdEngine::end_pd()
{
    if (pid_ > 0)
        end_child(pid_, reaped_);
    pid_ = 0;
}

void PdEngine::grant()
{
    // what Pd may have made: every byte taken, a period each
    uint64_t want = (uint64_t)((double)(taken_ + pacing_.ahead) / pacing_.period_frames);
    static const char zeros[256] = {};
    while (granted_ < want)
    {
        ssize_t n = write(credit_fd_, zeros, (size_t)std::min<uint64_t>(sizeof zeros, want - granted_));
        if (n <= 0)
            break; // the FIFO full: Pd has more than it will take for a while
        granted_ += (uint64_t)n;
    }
}

size_t PdEngine::read_stream(float *out, size_t max)
{
    if (stream_fd_ < 0 && (stream_fd_ = open(file_.path.c_str(), O_RDONLY | O_CLOEXEC)) < 0)
        return 0;
    ssize_t n = 0;
    std::vector<unsigned char> &head = file_.data_at ? buf_ : file_.head;
    if (!out)
    {
        // in place: only the header is read; the samples stay where Pd put them
        struct stat st;
        n = fstat(stream_fd_, &st) == 0 && (uint64_t)st.st_size > on_disk_ ? (ssize_t)((uint64_t)st.st_size - on_disk_) : 0;
        on_disk_ += (uint64_t)n;
        if (!file_.data_at && n > 0)
        {
            file_.head.resize(4096);
            ssize_t h = pread(stream_fd_, file_.head.data(), file_.head.size(), 0);
            file_.head.resize(h > 0 ? (size_t)h : 0);
        }
    }
    else
    {
        const size_t chunk = 1 << 20;
        size_t had = head.size();
        head.resize(had + chunk);
        n = read(stream_fd_, head.data() + had, chunk);
        head.resize(had + (size_t)std::max<ssize_t>(n, 0));
    }
    if (!file_.data_at && !file_.head.empty())
    {
        file_.data_at = wav_data_start(file_.head, setup_.channels);
        if (file_.data_at == SIZE_MAX)
        {
            check_log();
            failed("Pd wrote something other than a " + plural(setup_.channels, "channel") + " WAV stream");
        }
        if (file_.data_at)
        {
            // the objects are made once Pd writes: a missing one is in the log
            check_log();
            if (out)
                buf_.assign(file_.head.begin() + (long)file_.data_at, file_.head.end());
        }
    }
    grew_ = n > 0;
    if (!file_.data_at)
        return 0;
    size_t given;
    if (!out)
    {
        uint64_t made = on_disk_ > file_.data_at ? (on_disk_ - file_.data_at) / frame_bytes_ : 0;
        given = (size_t)std::min<uint64_t>(max, made > taken_ ? made - taken_ : 0);
    }
    else
    {
        given = std::min(max, (buf_.size() - used_) / frame_bytes_);
        size_t values = given * setup_.channels;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (given)
            std::memcpy(out, &buf_[used_], values * 4);
#else
        for (size_t i = 0; i < values; i++)
        {
            uint32_t u = le32(&buf_[used_ + 4 * i]);
            std::memcpy(&out[i], &u, 4);
        }
#endif
        used_ += given * frame_bytes_;
        if (used_ > (1u << 20) || used_ == buf_.size())
            buf_.erase(buf_.begin(), buf_.begin() + (long)used_), used_ = 0;
    }
    taken_ += given;
    return given;
}

size_t PdEngine::take(float *out, size_t max)
{
    double t = now(), dt = std::min(t - last_tick_, max_gap);
    last_tick_ = t;
    if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_)
        reaped_ = true;
    size_t given = read_stream(out, max);
    bool moved = grew_ || given > 0;
    if (!moved && reaped_)
    {
        check_log();
        if (WIFEXITED(status_) && WEXITSTATUS(status_) != 0)
            failed("Pd failed (exit " + std::to_string(WEXITSTATUS(status_)) + ") while rendering " + in_name_);
        if (WIFSIGNALED(status_))
            failed("Pd was ended by signal " + std::to_string(WTERMSIG(status_)) + " (" + strsignal(WTERMSIG(status_)) +
                   ") while rendering " + in_name_);
        failed("Pd stopped before it finished " + in_name_);
    }
    if (file_.data_at)
        grant();
    watch(moved, t, dt);
    if (!moved)
        usleep(1000); // Pd has not written more yet
    return given;
}

void PdEngine::watch(bool moved, double t, double dt)
{
    idle_ = moved ? 0 : idle_ + dt;
    // how Pd fares, looked at only while nothing comes, and not too often
    if (idle_ > 0.5 && t - last_look_ >= 0.25)
    {
        last_look_ = t;
        activity_ = (int)activity(pid_);
    }
    else if (moved)
        activity_ = (int)Activity::working;
    if (t - last_log_ >= 0.25)
        last_log_ = t, check_log();
    // Pd's own time, not the clock's: a Pd held still is waited for
    bool stopped = activity_ == (int)Activity::stopped;
    if (!stopped)
        active_ += dt;
    int unread = 0;
    bool waits = ioctl(credit_fd_, FIONREAD, &unread) == 0 && unread == 0;
    if (moved || stopped || !waits || activity_ == (int)Activity::working)
        still_ = 0;
    else if ((still_ += dt) > still_limit)
    {
        check_log();
        failed(out_ + ": could not write all of it: Pd's file has not grown for " + std::to_string((int)still_limit) +
               " s (" + stuck_why(dir_of(file_.path)) + ")");
    }
    if (active_ > limit_)
        failed("Pd took longer than " + std::to_string((int)limit_) + " s for " + in_name_ + " and was stopped");
}

std::string PdEngine::finish()
{
    check_log();
    end_pd();
    size_t b = log_.find("velkor~ ");
    return b == std::string::npos ? "" : log_.substr(b, log_.find('\n', b) - b);
}

} // namespace render
