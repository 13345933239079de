// off_t, and so fstat, in 64 bits on 32-bit systems too (armhf): files
// here reach 4 GiB.  Before any header.
#define _FILE_OFFSET_BITS 64
#include "job.h"

#include "paths.h"
#include "report.h"
#include "stage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace render {

namespace {

// Opens PATH to read, once, for the render and Pd: not closed on exec.  A
// FIFO or a device does not block the open; -1 if it cannot be opened.
int open_held(const std::string &path, struct stat &st)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0)
    {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string fd_path(int fd)
{
    return "/dev/fd/" + std::to_string(fd);
}

// A knee or a cut: a number as Pd reads it, or a sound file, which is then held.
void classify(Job &job, Param &p)
{
    const std::string &v = p.text;
    std::string opt = std::string("--") + p.name + " ";
    switch (pd_number(v, p.value))
    {
    case PdNumber::ok:
        return;
    case PdNumber::too_big:
        usage_error(opt + v + " is beyond Pd's 32-bit floats (magnitudes up to 3.4e38)");
    case PdNumber::too_small:
        usage_error(opt + v + " is too small for Pd's 32-bit floats: Pd would read 0");
    case PdNumber::too_long:
        usage_error(opt + v.substr(0, 20) + "... is " + std::to_string(v.size()) + " characters long, but Pd reads " +
                    "at most " + std::to_string(pd_word_max) + " as one number");
    case PdNumber::no:
        break;
    }
    struct stat st;
    bool there = stat(v.c_str(), &st) == 0;
    if (!there && errno != ENOENT && errno != ENOTDIR)
        fail(v + ": cannot read the " + p.name + " file (" + std::strerror(errno) + ")");
    if (there && S_ISREG(st.st_mode))
    {
        int fd = open_held(v, st);
        if (fd < 0)
            fail(v + ": cannot read the " + p.name + " file (" + std::strerror(errno) + ")");
        if (S_ISREG(st.st_mode))
        {
            p.file = true;
            p.path = fd_path(fd);
            p.ext = extension(v);
            job.held.push_back({v, fd, (uint64_t)st.st_size});
            return;
        }
        close(fd);
    }
    std::string ext = extension(v);
    if (access(v.c_str(), F_OK) == 0 || v.find('/') != std::string::npos || !soundfile::container_of(ext).empty())
        fail(v + ": " + p.name + " file not found, or not a file");
    usage_error(std::string("--") + p.name + " wants a number or a sound file, not '" + v + "'");
}

// What is wrong with OUT as a place for the result, or ""; TARGET
// becomes the file it links to.
std::string not_regular(const std::string &out, std::string &target)
{
    struct stat st;
    target = out;
    if (out == "-")
        return "standard output";
    if (lstat(out.c_str(), &st) != 0)
        return "";
    std::string link;
    if (S_ISLNK(st.st_mode))
    {
        // what the link leads to: /dev/stdout on a pipe leads to a pipe,
        // which has no path of its own
        link = "a link to ";
        if (stat(out.c_str(), &st) != 0)
            return "a link to nothing";
        target = real(out);
        if (S_ISREG(st.st_mode) && target.empty())
            return "a link to nothing";
    }
    if (S_ISREG(st.st_mode))
        return "";
    return link + (S_ISDIR(st.st_mode)                          ? "a folder"
                   : S_ISFIFO(st.st_mode)                       ? "a FIFO or a pipe"
                   : S_ISSOCK(st.st_mode)                       ? "a socket"
                   : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                : "not a file");
}

// Refuses, before anything runs, what would stop the finished OUT from
// taking TARGET's place; keeps TARGET's mode for OUT.
void check_replaceable(Job &job, const std::string &dir)
{
    const std::string &out = job.out;
    long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
    std::string name = base_of(job.target);
    if (name_max > 0 && name.size() > (size_t)name_max)
        fail(out + ": a name of " + std::to_string(name.size()) + " bytes, but its folder takes at most " +
             std::to_string(name_max));
    struct stat st, d;
    if (stat(job.target.c_str(), &st) != 0)
        return;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", (unsigned)(st.st_mode & 07777));
    // as the shell's > and cp refuse it, root too for a file nobody may write
    if ((st.st_mode & 0222) == 0)
        fail(out + ": read-only (mode " + mode + "); refusing to replace it");
    if (access(job.target.c_str(), W_OK) != 0)
        fail(out + ": not writable by this user (mode " + mode + "); refusing to replace it");
    // in a sticky folder (/tmp) only a file's owner or the folder's may replace it
    uid_t me = geteuid();
    if (me != 0 && st.st_uid != me && stat(dir.c_str(), &d) == 0 && (d.st_mode & S_ISVTX) && d.st_uid != me)
        fail(out + ": another user's file in a sticky folder, which only its owner may replace");
    job.mode = (int)(st.st_mode & 07777);
}

bool same_file(const std::string &a, const Held &b)
{
    struct stat x, y;
    if (stat(a.c_str(), &x) == 0 && fstat(b.fd, &y) == 0)
        return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
    return canonical(a) == canonical(b.name);
}

// What Pd is to read (IN, a knee or a cut file), by the path it was opened as.
soundfile::Info check_readable(const Job &job, const std::string &path, const std::string &what)
{
    soundfile::Info i;
    std::string err;
    if (!soundfile::info(path, i, err))
        fail(as_given(job, err));
    std::string name = as_given(job, path);
    if (!i.pd_reads)
        fail(name + ": " + a_or_an(i.encoding) + " " + i.kind + " file, which Pd cannot read (it reads WAV, AIFF " +
             "and CAF of 16 or 24 bits or 32-bit float)");
    if (i.channels > 64)
        fail(name + ": " + plural(i.channels, "channel") + ", but Pd's sound files hold at most 64");
    if (i.rate < 1 || i.rate > 1536000)
        fail(name + ": a sample rate of " + std::to_string(i.rate) + " Hz, beyond what Pd runs at");
    uint64_t claimed = 0, held = 0;
    if (soundfile::frames_in_header(path, i.channels * i.bytes, claimed, held) && claimed > held)
        fail(name + ": its header claims " + plural(claimed, "frame") + ", but the file holds " +
             plural(held, "frame") + " (cut short?); refusing to render the " + what + " as it stands");
    return i;
}

// How Pd is to open a file of I at PATH: by its header, or as raw samples
// where the header holds what Pd would misread.
Raw raw_of(const Job &job, const std::string &path, const soundfile::Info &i)
{
    Raw r;
    if (!soundfile::offset_samples(path, i.channels * i.bytes, r.at, r.little))
        return r;
    // Pd takes the header's size as a 32-bit float
    if (r.at > (1u << 24))
        fail(as_given(job, path) + ": an AIFF whose samples start " + std::to_string(r.at) +
             " bytes in, after an SSND offset, which Pd cannot be told exactly (16 MB at most)");
    r.channels = i.channels, r.bytes = i.bytes;
    return r;
}

} // namespace

std::string as_given(const Job &job, std::string msg)
{
    for (const Held &h : job.held)
    {
        std::string p = fd_path(h.fd);
        for (size_t at; (at = msg.find(p)) != std::string::npos;)
            msg.replace(at, p.size(), h.name);
    }
    return msg;
}

Job make_job(const Options &o, const std::string &program)
{
    Job job;
    job.in = o.in, job.out = o.out, job.bits = o.bits;
    Setup &s = job.setup;
    s.mute = o.mute;
    s.knee.text = o.knee, s.cut.text = o.cut;
    classify(job, s.knee);
    classify(job, s.cut);

    // Everything that can be wrong with the files is found before Pd runs.
    const std::string &out = job.out;
    std::string wrong = not_regular(out, job.target);
    if (!wrong.empty())
        fail(out + ": OUT must be a regular file, a new name or a link to a regular file; this is " + wrong);
    // OUT's own name gives the container, a link's too: the one rule for
    // what is written and for what the summary says
    std::string outdir = dir_of(job.target);
    job.ext = extension(out);
    job.kind = soundfile::container_of(job.ext);
    struct stat st;
    if (stat(outdir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        fail(out + ": its folder does not exist");
    if (access(outdir.c_str(), W_OK | X_OK) != 0)
        fail(out + ": its folder is not writable");
    if (job.kind.empty())
        fail(out + ": the render writes " + soundfile::extensions_named() + " files, and the extension names none of them");
    check_replaceable(job, outdir);
    if (job.in == "-")
        fail("-: IN must be a file; the render does not read standard input");
    if (!job.in.empty())
    {
        if (stat(job.in.c_str(), &st) != 0)
            fail(job.in + (errno == ENOENT || errno == ENOTDIR ? std::string(": input file not found")
                                                                : ": cannot read the input (" + std::string(std::strerror(errno)) + ")"));
        if (!S_ISREG(st.st_mode))
            fail(job.in + ": the input is not a file");
        int fd = open_held(job.in, st);
        if (fd < 0)
            fail(job.in + ": cannot read the input (" + std::strerror(errno) + ")");
        if (!S_ISREG(st.st_mode))
            fail(job.in + ": the input is not a file");
        job.held.insert(job.held.begin(), Held{job.in, fd, (uint64_t)st.st_size});
        s.in_path = fd_path(fd);
        s.in_ext = extension(job.in);
    }
    // a later render removes a stage folder with all in it
    std::string stage = std::string("a render's hidden folder (") + stage_prefix + "*), which a later render removes";
    if (inside_stage(job.target))
        fail(out + ": lies in " + stage + "; refusing to write there");
    for (const Held &h : job.held)
        if (inside_stage(h.name))
            fail(h.name + ": lies in " + stage + "; refusing to read it from there");
    // OUT must not be any of the files Pd reads while the render writes
    for (const Held &h : job.held)
    {
        const char *what = !job.in.empty() && h.fd == job.held[0].fd ? "input"
                           : s.knee.path == fd_path(h.fd)           ? "knee file"
                                                                    : "cut file";
        if (same_file(job.target, h))
            fail(out + ": is the same file as the " + what + " " + h.name +
                 "; refusing to overwrite what the render reads");
    }

    job.in_name = job.in.empty() ? "the built-in sweep" : job.in;
    if (!job.in.empty())
    {
        job.info = check_readable(job, s.in_path, "input");
        s.in_raw = raw_of(job, s.in_path, job.info);
    }
    else
        job.info.channels = 1, job.info.rate = soundfile::sweep_rate, job.info.frames = soundfile::sweep_frames, s.in_ext = "wav";
    s.channels = job.info.channels, s.rate = job.info.rate, s.frames = job.info.frames;
    for (Param *p : {&s.knee, &s.cut})
        if (p->file)
        {
            soundfile::Info k = check_readable(job, p->path, std::string(p->name) + " file");
            p->raw = raw_of(job, p->path, k);
            if (k.frames < s.frames)
                fail(as_given(job, p->path) + ": " + plural(k.frames, "frame") + ", but " + job.in_name + " has " +
                     std::to_string(s.frames) + " (a knee or cut file must be at least as long)");
        }
    job.bytes = s.frames * s.channels * (uint64_t)(job.bits / 8);
    // WAV and AIFF keep their sizes in 32 bits
    if (job.bytes > 0xffffffffull - 4096)
        fail(out + ": " + std::to_string(job.bytes) +
             " bytes of samples, but the render writes at most 4 GiB; shape the file in parts, or with --bits 16");
    // the engine, judged with the files: the web engine runs no Pd (its
    // driver's variables are scripts/web render's; main.cpp's make_engine)
    auto env = [](const char *name) { const char *v = std::getenv(name); return std::string(v ? v : ""); };
    job.engine = env("VELKOR_RENDER_ENGINE");
    if (job.engine == "web")
    {
        if (env("VELKOR_WEB_DRIVER").empty() || env("VELKOR_WEB_DIR").empty())
            fail("the web engine needs VELKOR_WEB_DRIVER and VELKOR_WEB_DIR (scripts/web render sets them)");
        return job;
    }
    if (!job.engine.empty() && job.engine != "pd")
        fail("VELKOR_RENDER_ENGINE=" + job.engine + ": no such engine (pd or web)");
    const char *pd_env = std::getenv("PD");
    // absolute: Pd starts in the stage folder
    job.pd = absolute(find_program(pd_env && *pd_env ? pd_env : "pd"));
    if (job.pd.empty())
        fail(std::string("Pd not found (") + (pd_env ? pd_env : "pd") + "): install puredata-core");
    const char *build_env = std::getenv("VELKOR_BUILD_DIR");
    job.build = real(build_env && *build_env ? build_env : dir_of(program));
    return job;
}

void check_held(const Job &job)
{
    struct stat st;
    for (const Held &h : job.held)
        if (fstat(h.fd, &st) == 0 && (uint64_t)st.st_size < h.size)
            fail(h.name + ": cut short while the render read it (" + std::to_string(h.size) + " bytes, now " +
                 std::to_string((uint64_t)st.st_size) + "); OUT is not written");
}

} // namespace render
