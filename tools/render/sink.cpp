// off_t in 64 bits on 32-bit systems too (armhf).  Before any header.
#define _FILE_OFFSET_BITS 64
#include "sink.h"

#include "report.h"
#include "stage.h"
#include "wav.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace render {

Sink::Sink(Job &job, const Stage &stage, const Engine &engine) : job_(job)
{
    // a short name of its own, whatever OUT's length: OUT's extension
    // gives the container
    part_ = stage.file("out." + job.ext);
    const Setup &s = job.setup;
    soundfile::Info &info = job.info;
    in_place_ = s.frames > 0 && job.bits == 32 && job.kind == "WAV" && engine.writes_float_wav() &&
                wav_mask(info.map, mask_);
    std::string err;
    // The disk must hold OUT (its header as libsndfile writes it, and the
    // samples) and what the engine writes beside it.
    auto probe = soundfile::Stream::create(part_, s.channels, s.rate, err, job.bits, info.map);
    if (!probe && !info.map.empty() && err.find("speaker layout") != std::string::npos)
    {
        // libsndfile names only some layouts in AIFF and CAF; a .wav is
        // offered only where its mask could hold the layout
        uint32_t mask;
        bool wav_keeps = job.kind != "WAV" && wav_mask(info.map, mask);
        say(job.out + ": libsndfile cannot write the speaker layout of " + job.in_name + " into " +
            a_or_an(job.kind) + " file; OUT has none" + (wav_keeps ? " (a .wav keeps it)" : ""));
        info.map.clear();
        probe = soundfile::Stream::create(part_, s.channels, s.rate, err, job.bits, info.map);
    }
    if (!probe || !probe->close(err))
        write_failed(err);
    probe.reset();
    struct stat st;
    stat(part_.c_str(), &st);
    uint64_t out_size = (uint64_t)st.st_size + job.bytes + (job.kind != "CAF" ? (job.bytes & 1) : 0);
    // the built-in sweep is written into the stage as IN
    uint64_t sweep = job.in.empty() ? 4096 + soundfile::sweep_frames * 4 : 0;
    uint64_t size = (in_place_ ? 0 : out_size) + engine.stage_bytes(s) + sweep;
    unlink(part_.c_str());
    struct statvfs vfs;
    if (statvfs(stage.path().c_str(), &vfs) == 0 && vfs.f_frsize > 0)
    {
        uint64_t block = vfs.f_frsize, free_bytes = (uint64_t)vfs.f_bavail * block;
        if ((size + block - 1) / block > (uint64_t)vfs.f_bavail)
            fail(job.out + ": needs " + std::to_string(size) + " bytes while it renders (OUT itself " +
                 std::to_string(out_size) + ", the rest Pd's 32-bit float stream" + (sweep ? " and the built-in sweep" : "") +
                 "), but its disk has " +
                 std::to_string(free_bytes) + " bytes free");
    }
    if (!in_place_ && !(stream_ = soundfile::Stream::create(part_, s.channels, s.rate, err, job.bits, info.map)))
        write_failed(err);
}

void Sink::write_failed(const std::string &err)
{
    // libsndfile's words name the stage file: OUT is what the user knows
    std::string msg = err;
    for (size_t at; (at = msg.find(part_)) != std::string::npos;)
        msg.replace(at, part_.size(), job_.out);
    fail(msg);
}

void Sink::write(const float *interleaved, size_t frames)
{
    std::string err;
    if (frames && !stream_->write(interleaved, frames, err))
        fail(job_.out + ": could not write all of it (" + err.substr(err.rfind(": ") + 2) + ")");
}

void Sink::finish(const Engine &engine)
{
    std::string err;
    const Setup &s = job_.setup;
    if (in_place_)
    {
        const FloatWav *f = engine.shaped_file();
        part_ = f->path;
        if (!finish_wav(part_, f->head, f->data_at, s.frames, 4 * s.channels, mask_, err))
            fail(job_.out + ": could not finish it (" + err + ")");
        return;
    }
    if (!stream_->close(err))
        fail(job_.out + ": could not write all of it (" + err.substr(err.rfind(": ") + 2) + ")");
    if (job_.kind == "AIFF" && !mend_aiff(part_, s.frames, s.channels * (uint32_t)(job_.bits / 8), err))
        fail(job_.out + ": could not finish it (" + err + ")");
}

void Sink::put_in_place()
{
    // the file it replaces keeps its mode, as the shell's > keeps it
    if (job_.mode >= 0 && chmod(part_.c_str(), (mode_t)job_.mode) != 0)
        fail(job_.out + ": cannot give it the mode of the file it replaces (" + std::strerror(errno) + ")");
    if (std::rename(part_.c_str(), job_.target.c_str()) != 0)
        fail(job_.out + ": cannot put the finished file in place (" + std::strerror(errno) + ")");
}

} // namespace render
