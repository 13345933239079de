// What shapes the sound.  The front end (options, the job's checks and
// refusals, the PCM rule, the sinks, the messages) is the same for every
// engine; an engine only turns IN's channels into velkor~'s output.  The
// Pd engine runs the real Pd and reads the files itself; an engine that
// cannot (a browser's worklet behind a driver program) is fed the samples
// in bounded chunks instead.  Every call may throw Failure; the engine's
// destructor ends whatever it started.
#ifndef VELKOR_RENDER_ENGINE_H
#define VELKOR_RENDER_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace render {

class Stage;

// Where a file's samples start, for a file whose header Pd would misread
// (an AIFF's SSND offset, which [readsf~] does not skip): Pd is then told
// to read it as raw samples from byte AT on.  AT 0: Pd reads the header.
struct Raw
{
    uint64_t at = 0;
    uint32_t channels = 0, bytes = 0;
    bool little = false;
};

// A knee or a cut as the front end judged it: a number as Pd holds it, or
// a sound file (its first channel, one value per frame).
struct Param
{
    Param(const char *n, std::string t) : name(n), text(std::move(t)) {}
    const char *name; // "knee" or "cut"
    std::string text; // as given, a number within Pd's syntax if not a file
    bool file = false;
    float value = 0;  // the number, when not a file
    std::string path; // the file: a name for the very file the checks read
    std::string ext;  // the file's own extension, by which Pd may go
    Raw raw;
};

// The sound to shape: IN's shape and what velkor~ is given.
struct Setup
{
    uint32_t channels = 1, rate = 44100;
    uint64_t frames = 0;
    Param knee{"knee", "0.1"}, cut{"cut", "0.3"};
    bool mute = false;
    std::string in_path, in_ext; // as Param's path, ext and raw, for IN
    Raw in_raw;
};

// Input frames for an engine that is fed: IN's channels interleaved, and
// the knee and cut per frame where they are files (null where numbers).
struct Chunk
{
    const float *in = nullptr, *knee = nullptr, *cut = nullptr;
    size_t frames = 0;
};

// A 32-bit float WAV in the stage folder that holds the shaped frames as
// they come, which a sink may finish in place: its first bytes, and where
// its samples start.
struct FloatWav
{
    std::string path;
    std::vector<unsigned char> head;
    size_t data_at = 0;
};

class Engine
{
  public:
    virtual ~Engine() = default;

    // True if the engine reads IN and the knee and cut files itself (from
    // Setup's paths); false if it is fed Chunks.
    virtual bool reads_files() const = 0;
    // True if the shaped frames come as a 32-bit float WAV (shaped_file()).
    virtual bool writes_float_wav() const { return false; }
    // Bytes the engine itself needs in the stage folder for SETUP.
    virtual uint64_t stage_bytes(const Setup &) const { return 0; }

    // Starts shaping SETUP; the stage folder is the engine's to use.
    virtual void start(const Setup &setup, Stage &stage) = 0;
    // For a fed engine: how many more input frames feed() takes now, and
    // the next of them (never more than room()).
    virtual size_t room() { return 0; }
    virtual void feed(const Chunk &) {}
    // Up to MAX shaped frames, interleaved, into OUT; with OUT null they
    // are only counted (they stay in shaped_file()).  Waits a little (some
    // milliseconds) when none is ready, and then gives 0.  The frames come
    // in order, the first MAX of the sound only: the caller asks for no
    // more than are left.
    virtual size_t take(float *out, size_t max) = 0;
    virtual const FloatWav *shaped_file() const { return nullptr; }
    // Ends the engine once every frame is taken; what it said of itself
    // (velkor~'s banner line), or "".
    virtual std::string finish() = 0;
};

} // namespace render

#endif
