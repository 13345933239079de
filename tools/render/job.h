// The job: what the command line asks for, with every check of the files
// made before anything runs.  IN and the knee and cut files are opened
// here, once: the checks read them through those descriptors, Pd inherits
// them and opens the same (/dev/fd/N), and the render watches them for
// shrinking while it runs.  A copy or a hard link into the stage folder
// would do the same at the cost of the file's size, or only on OUT's file
// system.
#ifndef VELKOR_RENDER_JOB_H
#define VELKOR_RENDER_JOB_H

#include "engine.h"
#include "options.h"
#include "soundfile.h"

#include <string>
#include <vector>

namespace render {

// A file the render reads, held open.
struct Held
{
    std::string name; // as the user gave it
    int fd = -1;
    uint64_t size = 0; // when it was checked
};

struct Job
{
    std::string in, out; // as given; IN "" for the built-in sweep
    std::string in_name; // IN in messages
    std::string target;  // where the result goes: OUT, or the file OUT links to
    std::string ext, kind; // OUT's extension and its container, by OUT's name
    int bits = 32;
    soundfile::Info info; // IN's
    Setup setup;          // what the engine is given
    std::string engine; // VELKOR_RENDER_ENGINE: "" or "pd" for Pd, "web"
    std::string pd, build;
    std::vector<Held> held;
    uint64_t bytes = 0; // OUT's samples
    int mode = -1;      // the mode of the file OUT replaces, which it keeps; -1 for a new one
};

// Checks OPTIONS against the files and opens those the render reads; a
// refusal throws Failure.  PROGRAM is argv[0], beside which the build is
// by default.
Job make_job(const Options &options, const std::string &program);

// Fails, naming the file, if one the render reads has shrunk since.
void check_held(const Job &job);

// Names for messages: PATH (one of the held files' /dev/fd names) as the user gave it.
std::string as_given(const Job &job, std::string msg);

} // namespace render

#endif
