// velkor-render, run as scripts/render: shapes a sound file through velkor~
// in the real Pd, headless and streamed.  Pd does the DSP and writes 32-bit
// float into a file of the stage folder; this program reads that file as
// it grows, converts it to what OUT should be and writes OUT through
// libsndfile ([writesf~] seeks to write its header, so a FIFO will not do).
// It paces Pd by a credit file whose size Pd polls with [file size] (Pd in
// -batch mode polls no sockets): without it Pd, running without real time,
// would outrun [writesf~]'s buffer, which Pd 0.53 then loses.
// off_t, and so open, fstat, pread and ftruncate, in 64 bits on 32-bit
// systems too (armhf): files here reach 4 GiB.  Before any header.
#define _FILE_OFFSET_BITS 64
#include "soundfile.h"

#include <sndfile.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *help_text =
    R"(Shapes a sound file through velkor~ in the real Pd, headless and streamed:
  scripts/render [OPTIONS] [--] [IN] OUT
Each channel of IN (up to 64, Pd's limit) goes through its own velkor~.  OUT
has IN's channels, rate, speaker layout and exactly its frames (0 frames give
an empty OUT).  IN is WAV, AIFF or CAF of 16 or 24 bits or 32-bit float; OUT
is WAV, AIFF or CAF by its extension (.wav .aif .aiff .caf).  Without IN it
renders a built-in test sweep.
  --knee K   a number, or a sound file with one value per frame (its first
             channel), at least as long as IN (default 0.1)
  --cut C    likewise (default 0.3)
  --bits B   OUT as 16- or 24-bit PCM, or 32-bit float (default 32: every
             value exactly as velkor~ gives it, inf and NaN included)
  --mute     every velkor~ muted
  --         the end of the options
Numbers are decimal as Pd reads them: an optional -, digits with an optional
point, an optional exponent (0.25, -1, .5, 2e-3); no +, hex, inf or nan.  Pd
holds them as 32-bit floats, so a number whose magnitude is beyond 3.4e38,
or that is not 0 but would become 0, is refused.
PCM: a b-bit code q reads as q/2^(b-1) and a value x writes as the code
round(x * 2^(b-1)), halves away from zero; values beyond full scale write as
the full-scale code of their own sign, and NaN writes as 0.  So a 16- or
24-bit file through a render that changes nothing comes back bit for bit.
OUT is a regular file, a new name, or a symbolic link to a regular file (the
link stays, its target gets the result); it appears only once complete, and
is never the input, the knee or the cut file (links included).  A file whose
header claims more frames than it holds is refused, naming both counts, and
so is an OUT of more than 4 GiB of samples, or one its disk has no room for
(with Pd's 32-bit float file beside it while it renders, unless OUT is a
32-bit float WAV, which is Pd's file itself).  A signal (INT, TERM, HUP)
ends Pd and all it started, removes what the render made and exits with
128 + its number.  On a terminal one progress line; then a summary.
Environment: VELKOR_BUILD_DIR (where velkor~ and this program are built),
VELKOR_NO_BUILD=1 (use that build as it is), PD (default pd).
)";

std::string me = "render";

void say(const std::string &msg)
{
    std::fprintf(stderr, "%s: %s\n", me.c_str(), msg.c_str());
}

[[noreturn]] void usage_error(const std::string &msg)
{
    say(msg + " (try " + me + " --help)");
    std::exit(2);
}

// Everything the render has made on disk, removed on every way out but success.
std::string stage;
pid_t pd_group = 0; // Pd's pid, and the id of its process group
bool pd_reaped = false;
volatile sig_atomic_t caught = 0;
bool progress_shown = false;

bool remove_tree(const std::string &dir)
{
    if (DIR *d = opendir(dir.c_str()))
    {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    return rmdir(dir.c_str()) == 0;
}

// Ends Pd and everything in its process group: TERM (CONT too, should it
// be stopped), then KILL for what is still there after two seconds.
void end_pd()
{
    if (pd_group <= 0)
        return;
    kill(-pd_group, SIGTERM);
    kill(-pd_group, SIGCONT);
    for (int i = 0; i < 200; i++)
    {
        if (!pd_reaped && waitpid(pd_group, nullptr, WNOHANG) == pd_group)
            pd_reaped = true;
        // a zombie still counts as a member until it is reaped
        if (pd_reaped && kill(-pd_group, 0) != 0)
            break;
        usleep(10000);
    }
    kill(-pd_group, SIGKILL);
    if (!pd_reaped)
        waitpid(pd_group, nullptr, 0);
    pd_group = 0;
}

void clean_up()
{
    end_pd();
    if (!stage.empty())
        remove_tree(stage);
    stage.clear();
}

// the file being made, named in messages as OUT
std::string part_name, out_name;

[[noreturn]] void die(std::string msg)
{
    if (progress_shown)
        std::fputs("\r\033[K", stderr);
    clean_up();
    for (size_t at; !part_name.empty() && (at = msg.find(part_name)) != std::string::npos;)
        msg.replace(at, part_name.size(), out_name);
    say(msg);
    std::exit(1);
}

void on_signal(int sig)
{
    caught = sig;
}

[[noreturn]] void end_by_signal()
{
    int sig = caught;
    if (progress_shown)
        std::fputs("\n", stderr);
    clean_up();
    std::exit(128 + sig);
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

std::string extension(const std::string &path)
{
    size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return lower(path.substr(dot + 1));
}

std::string dir_of(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string real(const std::string &path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? buf : "";
}

// The same path for a file that does not exist yet: its folder resolved.
std::string canonical(const std::string &path)
{
    std::string r = real(path);
    if (!r.empty())
        return r;
    std::string d = real(dir_of(path));
    return d.empty() ? path : d + "/" + base_of(path);
}

std::string plural(uint64_t n, const char *one)
{
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

std::string a_or_an(const std::string &word)
{
    bool an = !word.empty() && (std::strchr("aeiouAEIOU8", word[0]) || word.rfind("11", 0) == 0 ||
                                word.rfind("18", 0) == 0);
    return (an ? "an " : "a ") + word;
}

// The words Pd's message parser reads as a number.
bool pd_number_syntax(const std::string &s)
{
    size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0, digits = 0;
    for (; i < s.size() && std::isdigit((unsigned char)s[i]); i++)
        digits++;
    if (i < s.size() && s[i] == '.')
        for (i++; i < s.size() && std::isdigit((unsigned char)s[i]); i++)
            digits++;
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        i++;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            i++;
        size_t e = i;
        while (i < s.size() && std::isdigit((unsigned char)s[i]))
            i++;
        if (i == e)
            return false;
    }
    return i == s.size();
}

struct Param
{
    const char *name;
    std::string text;
    bool file = false;
};

void classify(Param &p)
{
    const std::string &v = p.text;
    struct stat st;
    if (pd_number_syntax(v))
    {
        // as Pd reads it: a double, then its 32-bit float
        double d = std::strtod(v.c_str(), nullptr);
        float f = (float)d;
        if (!std::isfinite(f))
            usage_error(std::string("--") + p.name + " " + v +
                        " is beyond Pd's 32-bit floats (magnitudes up to 3.4e38)");
        if (d != 0 && f == 0)
            usage_error(std::string("--") + p.name + " " + v + " is too small for Pd's 32-bit floats: Pd would read 0");
        return;
    }
    if (stat(v.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    {
        p.file = true;
        return;
    }
    std::string ext = extension(v);
    if (access(v.c_str(), F_OK) == 0 || v.find('/') != std::string::npos || ext == "wav" || ext == "aif" ||
        ext == "aiff" || ext == "caf")
    {
        say(v + ": " + p.name + " file not found, or not a file");
        std::exit(1);
    }
    usage_error(std::string("--") + p.name + " wants a number or a sound file, not '" + v + "'");
}

// The plain name by which Pd opens a file in the stage folder: its kind, and
// the extension the file has, which Pd may go by.
std::string link_name(const std::string &kind, const std::string &path)
{
    std::string e = extension(path);
    return kind + "." + (e == "aif" || e == "aiff" || e == "caf" ? e : std::string("wav"));
}

bool same_file(const std::string &a, const std::string &b)
{
    struct stat x, y;
    if (stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0)
        return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
    return canonical(a) == canonical(b);
}

// What Pd is to read: IN, a knee or a cut file.
soundfile::Info check_readable(const std::string &path, const std::string &what)
{
    soundfile::Info i;
    std::string err;
    if (!soundfile::info(path, i, err))
        die(err);
    if (!i.pd_reads)
        die(path + ": " + a_or_an(i.encoding) + " " + i.kind + " file, which Pd cannot read (it reads WAV, AIFF " +
            "and CAF of 16 or 24 bits or 32-bit float)");
    if (i.channels > 64)
        die(path + ": " + plural(i.channels, "channel") + ", but Pd's sound files hold at most 64");
    if (i.rate < 1 || i.rate > 1536000)
        die(path + ": a sample rate of " + std::to_string(i.rate) + " Hz, beyond what Pd runs at");
    uint64_t claimed = 0, held = 0;
    if (soundfile::frames_in_header(path, i.channels * i.bytes, claimed, held) && claimed > held)
        die(path + ": its header claims " + plural(claimed, "frame") + ", but the file holds " +
            plural(held, "frame") + " (cut short?); refusing to render the " + what + " as it stands");
    return i;
}

double now()
{
    timeval t;
    gettimeofday(&t, nullptr);
    return (double)t.tv_sec + (double)t.tv_usec * 1e-6;
}

std::string find_program(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : "";
    const char *path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= p.size();)
    {
        size_t end = p.find(':', at);
        if (end == std::string::npos)
            end = p.size();
        std::string dir = end > at ? p.substr(at, end - at) : ".";
        if (access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
        at = end + 1;
    }
    return "";
}

// The patch Pd runs: one velkor~ per channel between [readsf~] and
// [writesf~] in a subpatch that [switch~] holds still whenever Pd has made
// as many periods of sound as the credit file's size allows.  Every file
// name is a plain name in the stage folder, Pd's current folder, so none
// needs quoting for Pd's messages.
std::string patch_text(uint32_t channels, uint32_t rate, const Param &knee, const Param &cut, bool mute,
                       const std::string &in_name, const std::string &knee_name, const std::string &cut_name,
                       int period_ms, uint64_t buffer)
{
    std::string c = std::to_string(channels), p;
    p += "#N canvas 0 50 450 300 12;\n";
    p += "#N canvas 0 50 450 300 engine 0;\n";
    p += "#X obj 10 10 r velkor-in;\n";
    p += "#X obj 10 40 readsf~ " + c + ";\n";
    p += "#X obj 10 240 r velkor-out;\n";
    p += "#X obj 10 270 writesf~ " + c + " " + std::to_string(buffer) + ";\n";
    p += "#X obj 300 10 r velkor-sw;\n";
    p += "#X obj 300 40 switch~ 64;\n";
    p += std::string("#X obj 100 100 ") + (knee.file ? "readsf~ 1" : "sig~ " + knee.text) + ";\n";
    p += "#X obj 100 70 r velkor-knee;\n";
    p += std::string("#X obj 200 100 ") + (cut.file ? "readsf~ 1" : "sig~ " + cut.text) + ";\n";
    p += "#X obj 200 70 r velkor-cut;\n";
    p += "#X obj 300 70 r velkor-each;\n";
    for (uint32_t i = 0; i < channels; i++)
        p += "#X obj 10 160 velkor~;\n";
    p += "#X connect 0 0 1 0;\n#X connect 2 0 3 0;\n#X connect 4 0 5 0;\n#X connect 7 0 6 0;\n#X connect 9 0 8 0;\n";
    for (uint32_t i = 0; i < channels; i++)
    {
        std::string v = std::to_string(11 + i), n = std::to_string(i);
        p += "#X connect 1 " + n + " " + v + " 0;\n#X connect 6 0 " + v + " 1;\n#X connect 8 0 " + v + " 2;\n";
        p += "#X connect 10 0 " + v + " 0;\n#X connect " + v + " 0 3 " + n + ";\n";
    }
    p += "#X restore 10 10 pd engine;\n";
    std::string start = "\\; velkor-in open " + in_name + " \\; velkor-out open -bytes 4 -rate " +
                        std::to_string(rate) + " pd.wav";
    if (knee.file)
        start += " \\; velkor-knee open " + knee_name + " \\; velkor-knee 1";
    if (cut.file)
        start += " \\; velkor-cut open " + cut_name + " \\; velkor-cut 1";
    if (mute)
        start += " \\; velkor-each mute 1";
    start += " \\; velkor-in 1 \\; velkor-out start \\; pd dsp 1";
    // each period: made += on; on = made < credit; the switch follows on
    p += "#X obj 10 40 loadbang;\n";                                  // 1
    p += "#X msg 100 70 " + start + ";\n";                            // 2
    p += "#X obj 10 100 metro " + std::to_string(period_ms) + ";\n"; // 3
    p += "#X obj 10 130 t b b;\n";                                    // 4
    p += "#X obj 100 160 symbol credit;\n";                           // 5
    p += "#X obj 100 190 file size;\n";                               // 6
    p += "#X obj 10 160 f;\n";                                        // 7
    p += "#X obj 10 190 +;\n";                                        // 8
    p += "#X obj 10 220 t f f;\n";                                    // 9
    p += "#X obj 10 250 <;\n";                                        // 10
    p += "#X obj 10 280 t f f;\n";                                    // 11
    p += "#X obj 10 310 change;\n";                                   // 12
    p += "#X obj 10 340 s velkor-sw;\n";                              // 13
    p += "#X obj 10 70 t b b;\n";                                     // 14
    for (const char *e : {"1 0 14 0", "14 1 2 0", "14 0 3 0", "3 0 4 0", "4 1 5 0", "5 0 6 0", "6 0 10 1",
                          "4 0 7 0", "7 0 8 0", "8 0 9 0", "9 1 7 1", "9 0 10 0", "10 0 11 0", "11 1 8 1",
                          "11 0 12 0", "12 0 13 0"})
        p += std::string("#X connect ") + e + ";\n";
    return p;
}

bool write_text(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "w");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return f && std::fclose(f) == 0 && ok;
}

std::string read_text(const std::string &path)
{
    std::string s;
    if (FILE *f = std::fopen(path.c_str(), "r"))
    {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// Pd's log for the user, a line at a time, each marked as Pd's.
void show_log(const std::string &log)
{
    size_t at = 0;
    while (at < log.size())
    {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        // the module's banner is no part of what went wrong
        if (end > at && log.compare(at, 11, "velkor~ by ") != 0)
            say("pd: " + log.substr(at, end - at));
        at = end + 1;
    }
}

// What went wrong in Pd, from its log, shown above the render's own word.
[[noreturn]] void pd_failed(const std::string &log, const std::string &build, const std::string &in_name,
                            const std::string &out)
{
    if (progress_shown)
        std::fputs("\r\033[K", stderr), progress_shown = false;
    show_log(log);
    if (log.find("couldn't create") != std::string::npos)
        die("Pd could not create velkor~: is it built in " + build + "?");
    if (log.find("error: writesf~") != std::string::npos)
        die(out + ": Pd could not write its part of it (see above; the disk full, or a file size limit?)");
    die("Pd reported an error while rendering " + in_name + " (see above)");
}

uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Where the samples start in Pd's WAV stream, once its header is in; 0
// while more is needed, SIZE_MAX if it is not what Pd was told to write.
size_t wav_data_start(const std::vector<unsigned char> &b, uint32_t channels)
{
    if (b.size() < 12)
        return 0;
    if (std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
        return SIZE_MAX;
    for (size_t at = 12; at + 8 <= b.size();)
    {
        uint32_t n = le32(&b[at + 4]);
        if (!std::memcmp(&b[at], "data", 4))
            return at + 8;
        if (!std::memcmp(&b[at], "fmt ", 4) && at + 24 <= b.size() &&
            (b[at + 10] | b[at + 11] << 8) != (int)channels)
            return SIZE_MAX;
        at += 8 + n + (n & 1);
    }
    return 0;
}

// The WAVE_FORMAT_EXTENSIBLE channel mask of a libsndfile channel map;
// false if a speaker has no bit or the order is not the mask's.
bool wav_mask(const std::vector<int> &map, uint32_t &mask)
{
    static const int order[] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER,
                                SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
                                SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
                                SF_CHANNEL_MAP_REAR_CENTER, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT,
                                SF_CHANNEL_MAP_TOP_CENTER, SF_CHANNEL_MAP_TOP_FRONT_LEFT,
                                SF_CHANNEL_MAP_TOP_FRONT_CENTER, SF_CHANNEL_MAP_TOP_FRONT_RIGHT,
                                SF_CHANNEL_MAP_TOP_REAR_LEFT, SF_CHANNEL_MAP_TOP_REAR_CENTER,
                                SF_CHANNEL_MAP_TOP_REAR_RIGHT};
    mask = 0;
    int last = -1;
    for (int c : map)
    {
        int bit = -1;
        for (int i = 0; i < (int)(sizeof order / sizeof *order); i++)
            if (order[i] == c)
                bit = i;
        if (bit <= last)
            return false;
        mask |= 1u << bit, last = bit;
    }
    return true;
}

void put_le32(int fd, off_t at, uint32_t v, bool &ok)
{
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    ok = ok && pwrite(fd, b, 4, at) == 4;
}

// Makes Pd's WAV file OUT in place: cut to FRAMES, its sizes and channel
// mask written into the header Pd left (HEAD, its first bytes).
bool finish_wav(const std::string &path, const std::vector<unsigned char> &head, size_t data_at, uint64_t frames,
                uint32_t frame_bytes, uint32_t mask, std::string &why)
{
    uint64_t data = frames * frame_bytes;
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ftruncate(fd, (off_t)(data_at + data)) == 0;
    put_le32(fd, 4, (uint32_t)(data_at + data - 8), ok);
    put_le32(fd, (off_t)data_at - 4, (uint32_t)data, ok);
    for (size_t at = 12; ok && at + 8 <= data_at;)
    {
        uint32_t n = le32(&head[at + 4]);
        // the format tag only of "fmt ": the data chunk's header may be the
        // last of HEAD, with nothing read after it
        bool fmt = !std::memcmp(&head[at], "fmt ", 4);
        bool ext = fmt && n >= 40 && (head[at + 8] | head[at + 9] << 8) == 0xfffe;
        if (fmt && (ext || mask))
        {
            if (!ext)
                why = "Pd's header has no room for the speaker layout", ok = false;
            put_le32(fd, (off_t)at + 8 + 20, mask, ok);
        }
        if (!std::memcmp(&head[at], "fact", 4))
            put_le32(fd, (off_t)at + 8, (uint32_t)frames, ok);
        at += 8 + n + (n & 1);
    }
    if (why.empty() && !ok)
        why = std::strerror(errno);
    return (fd < 0 || close(fd) == 0) && ok;
}

} // namespace

int main(int argc, char **argv)
{
    Param knee{"knee", "0.1"}, cut{"cut", "0.3"};
    int bits = 32;
    bool mute = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++)
    {
        std::string a = argv[i];
        if (a == "--")
        {
            files.insert(files.end(), argv + i + 1, argv + argc);
            break;
        }
        std::string name = a.substr(0, a.find('=')), value;
        if (name == "--knee" || name == "--cut" || name == "--bits")
        {
            if (a.find('=') != std::string::npos)
                value = a.substr(a.find('=') + 1);
            else if (i + 1 < argc)
                value = argv[++i];
            else
                usage_error(a + " needs a value");
            if (name == "--knee")
                knee.text = value;
            else if (name == "--cut")
                cut.text = value;
            else if (value == "16" || value == "24" || value == "32")
                bits = std::atoi(value.c_str());
            else
                usage_error("--bits wants 16, 24 or 32, not '" + value + "'");
        }
        else if (a == "--mute")
            mute = true;
        else if (a == "-h" || a == "--help")
        {
            std::fputs(help_text, stdout);
            return 0;
        }
        else if (a.size() > 1 && a[0] == '-')
            usage_error("unknown option " + a);
        else
            files.push_back(a);
    }
    if (files.size() != 1 && files.size() != 2)
        usage_error("wants [IN] OUT, got " + std::to_string(files.size()) + " file names");
    std::string in = files.size() == 2 ? files[0] : "", out = files.back();
    classify(knee);
    classify(cut);

    // Everything that can be wrong with the files is found before Pd runs.
    std::string target = out; // where the result goes: OUT, or the file OUT links to
    struct stat st;
    const char *not_regular = nullptr;
    if (out == "-")
        not_regular = "standard output";
    else if (lstat(out.c_str(), &st) == 0)
    {
        if (S_ISLNK(st.st_mode))
        {
            target = real(out);
            if (target.empty() || stat(target.c_str(), &st) != 0)
                not_regular = "a link to nothing";
            else if (!S_ISREG(st.st_mode))
                not_regular = "a link to something else";
        }
        if (!not_regular && !S_ISREG(st.st_mode))
            not_regular = S_ISDIR(st.st_mode)    ? "a folder"
                          : S_ISFIFO(st.st_mode) ? "a FIFO"
                          : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                        : "not a file";
    }
    if (not_regular)
        die(out + ": OUT must be a regular file, a new name or a link to a regular file; this is " + not_regular);
    std::string outdir = dir_of(target), ext = extension(out);
    std::string kind = ext == "wav" ? "WAV" : ext == "caf" ? "CAF" : "AIFF";
    if (stat(outdir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        die(out + ": its folder does not exist");
    if (access(outdir.c_str(), W_OK | X_OK) != 0)
        die(out + ": its folder is not writable");
    if (ext != "wav" && ext != "aif" && ext != "aiff" && ext != "caf")
        die(out + ": the render writes .wav, .aif, .aiff or .caf files, and the extension names none of them");
    if (!in.empty())
    {
        if (stat(in.c_str(), &st) != 0)
            die(in + ": input file not found");
        if (!S_ISREG(st.st_mode))
            die(in + ": the input is not a file");
    }
    // OUT must not be any of the files Pd reads while the render writes
    for (auto [what, path] : {std::pair<const char *, std::string>{"input", in},
                              {"knee file", knee.file ? knee.text : ""}, {"cut file", cut.file ? cut.text : ""}})
        if (!path.empty() && same_file(target, path))
            die(out + ": is the same file as the " + what + " " + path + "; refusing to overwrite what the render reads");

    soundfile::Info info;
    std::string in_name = in.empty() ? "the built-in sweep" : in;
    if (!in.empty())
        info = check_readable(in, "input");
    else
        info.channels = 1, info.rate = 44100, info.frames = 132300;
    uint64_t frames = info.frames;
    for (const Param *p : {&knee, &cut})
        if (p->file)
        {
            soundfile::Info k = check_readable(p->text, std::string(p->name) + " file");
            if (k.frames < frames)
                die(p->text + ": " + plural(k.frames, "frame") + ", but " + in_name + " has " +
                    std::to_string(frames) + " (a knee or cut file must be at least as long)");
        }
    uint32_t channels = info.channels, rate = info.rate;
    uint64_t bytes = frames * channels * (uint64_t)(bits / 8);
    // WAV and AIFF keep their sizes in 32 bits
    if (bytes > 0xffffffffull - 4096)
        die(out + ": " + std::to_string(bytes) +
            " bytes of samples, but the render writes at most 4 GiB; shape the file in parts, or with --bits 16");
    std::string pd = find_program(std::getenv("PD") && *std::getenv("PD") ? std::getenv("PD") : "pd");
    if (pd.empty())
        die(std::string("Pd not found (") + (std::getenv("PD") ? std::getenv("PD") : "pd") +
            "): install puredata-core");
    const char *build_env = std::getenv("VELKOR_BUILD_DIR");
    std::string build = real(build_env && *build_env ? build_env : dir_of(argv[0]));

    struct sigaction sa{};
    sa.sa_handler = on_signal; // no SA_RESTART: a signal ends the wait at once
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &sa, nullptr);

    // A private folder beside OUT's target: the result is renamed onto it on
    // one file system, and nothing half-made ever bears its name.
    std::string name = base_of(target);
    std::string pattern = outdir + "/." + name.substr(0, name.find_last_of('.')) + ".XXXXXX";
    std::vector<char> tmpl(pattern.begin(), pattern.end());
    tmpl.push_back(0);
    if (!mkdtemp(tmpl.data()))
        die(out + ": cannot make a folder beside it (" + std::strerror(errno) + ")");
    stage = tmpl.data();
    std::string part = stage + "/" + name, err;
    part_name = part, out_name = out;

    // [writesf~]'s buffer: 16 MB, or less for a shorter file (an eighth of
    // it, 512 KB at least), so that what Pd makes past the end stays small.  Pd may run half of it ahead of what
    // this program has read: its writer thread wakes 16 times a buffer and
    // writes 64 KB at a time, so that half always holds more than it waits for.
    uint64_t float_frame = 4ull * channels, per_ms = (uint64_t)rate * float_frame / 1000 + 1;
    uint64_t buffer = std::min<uint64_t>(16u << 20, std::max<uint64_t>({frames * float_frame / 8, 512u << 10, 8 * per_ms}));
    uint64_t ahead = buffer / 2 / float_frame;
    // the credit counts periods of sound: at most 100 ms, a quarter of that half
    int period_ms = (int)std::max<uint64_t>(1, std::min<uint64_t>(100, buffer / 8 / per_ms));
    double period_frames = (double)rate * period_ms / 1000;
    // A 32-bit float WAV is Pd's own file cut to length with its header
    // mended, with no copy; everything else is converted.
    uint32_t mask = 0;
    bool in_place = frames > 0 && bits == 32 && ext == "wav" && wav_mask(info.map, mask);
    // The disk must hold OUT (its header as libsndfile writes it, and the
    // samples) and, while Pd runs, Pd's 32-bit float file of the same frames
    // with what Pd may make past the end.
    {
        auto probe = soundfile::Stream::create(part, channels, rate, err, bits, info.map);
        if (!probe && !info.map.empty() && err.find("speaker layout") != std::string::npos)
        {
            // libsndfile names only some layouts in AIFF and CAF
            say(out + ": libsndfile cannot write the speaker layout of " + in_name + " into " + a_or_an(kind) +
                " file; OUT has none (a .wav keeps it)");
            info.map.clear();
            probe = soundfile::Stream::create(part, channels, rate, err, bits, info.map);
        }
        if (!probe || !probe->close(err))
            die(err);
        stat(part.c_str(), &st);
        uint64_t header = (uint64_t)st.st_size, size = header + bytes + (ext != "caf" ? (bytes & 1) : 0);
        uint64_t out_size = size;
        if (in_place)
            size = 0; // OUT is Pd's file, finished where it lies
        if (frames > 0)
            size += 4096 + (frames + ahead + (uint64_t)period_frames + 64) * float_frame;
        unlink(part.c_str());
        struct statvfs vfs;
        if (statvfs(stage.c_str(), &vfs) == 0 && vfs.f_frsize > 0)
        {
            uint64_t block = vfs.f_frsize, free_bytes = (uint64_t)vfs.f_bavail * block;
            if ((size + block - 1) / block > (uint64_t)vfs.f_bavail)
                die(out + ": needs " + std::to_string(size) + " bytes while it renders (OUT itself " +
                    std::to_string(out_size) + ", the rest Pd's 32-bit float stream), but its disk has " +
                    std::to_string(free_bytes) + " bytes free");
        }
    }
    if (in.empty() && !soundfile::sweep(stage + "/in.wav", err))
        die(err);

    std::unique_ptr<soundfile::Stream> output;
    if (!in_place && !(output = soundfile::Stream::create(part, channels, rate, err, bits, info.map)))
        die(err);
    double start = now();
    bool tty = isatty(2);
    std::string banner;
    if (frames > 0)
    {
        // Pd sees only plain names in the stage folder, links to the files
        std::string in_link = link_name("in", in);
        if (!in.empty())
        {
            if (symlink(canonical(in).c_str(), (stage + "/" + in_link).c_str()) != 0)
                die(stage + ": cannot link the input there (" + std::strerror(errno) + ")");
        }
        std::string knee_link = link_name("knee", knee.text), cut_link = link_name("cut", cut.text);
        for (auto [p, link] : {std::pair{&knee, knee_link}, std::pair{&cut, cut_link}})
            if (p->file && symlink(canonical(p->text).c_str(), (stage + "/" + link).c_str()) != 0)
                die(stage + ": cannot link the " + p->name + " file there (" + std::strerror(errno) + ")");
        std::string pd_out = stage + "/pd.wav", credit = stage + "/credit", log = stage + "/pd.log";
        if (!write_text(stage + "/render.pd", patch_text(channels, rate, knee, cut, mute, in_link, knee_link, cut_link, period_ms, buffer)))
            die(stage + ": cannot prepare the render there (" + std::strerror(errno) + ")");
        int credit_fd = open(credit.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int pd_fd = -1;
        uint64_t allowed = (uint64_t)((double)ahead / period_frames);
        if (credit_fd < 0 || log_fd < 0 || ftruncate(credit_fd, (off_t)allowed) != 0)
            die(stage + ": cannot prepare the render there (" + std::strerror(errno) + ")");

        std::string rate_s = std::to_string(rate);
        std::vector<const char *> args = {pd.c_str(), "-batch", "-nrt", "-noprefs", "-nostdpath", "-noaudio",
                                          "-nomidi", "-r", rate_s.c_str(), "-path", build.c_str(),
                                          "-open", "render.pd", nullptr};
        pid_t pid = fork();
        if (pid < 0)
            die(std::string("cannot start Pd (") + std::strerror(errno) + ")");
        if (pid == 0)
        {
            // its own process group, so that ending the render ends all of it
            setpgid(0, 0);
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            signal(SIGHUP, SIG_DFL);
            int null = open("/dev/null", O_RDONLY);
            if (chdir(stage.c_str()) != 0 || null < 0 || dup2(null, 0) < 0 || dup2(log_fd, 1) < 0 ||
                dup2(log_fd, 2) < 0)
                _exit(127);
            execv(pd.c_str(), const_cast<char *const *>(args.data()));
            _exit(127);
        }
        setpgid(pid, pid);
        pd_group = pid;
        close(log_fd);

        // Pd runs without real time, many times faster than the sound plays; a
        // minute plus the sound's own length, plus a second for every 5 MB to
        // write (many channels on a slow disk), is far more than it needs.
        double limit = 60 + (double)frames / rate + (double)(frames * float_frame) / 5e6;
        const size_t chunk = 1 << 20;
        std::vector<unsigned char> buf, chunk_buf(chunk);
        std::vector<float> block;
        size_t data_at = 0, used = 0;
        uint64_t on_disk = 0;
        double last_growth = now();
        std::vector<unsigned char> head;
        uint64_t done = 0;
        double shown = 0;
        int status = 0;
        bool exited = false;
        while (done < frames)
        {
            if (caught)
                end_by_signal();
            if (!exited && waitpid(pid, &status, WNOHANG) == pid)
                exited = pd_reaped = true;
            if (pd_fd < 0)
                pd_fd = open(pd_out.c_str(), O_RDONLY | O_CLOEXEC);
            ssize_t n = 0;
            if (in_place && pd_fd >= 0)
            {
                // only the header is read; the samples stay where Pd put them
                struct stat now_st;
                n = fstat(pd_fd, &now_st) == 0 && (uint64_t)now_st.st_size > on_disk
                        ? (ssize_t)((uint64_t)now_st.st_size - on_disk) : 0;
                on_disk += (uint64_t)n;
                if (data_at == 0 && n > 0)
                {
                    buf.resize(4096);
                    ssize_t h = pread(pd_fd, buf.data(), buf.size(), 0);
                    buf.resize(h > 0 ? (size_t)h : 0);
                }
            }
            else if (pd_fd >= 0)
            {
                n = read(pd_fd, chunk_buf.data(), chunk_buf.size());
                if (n > 0)
                    buf.insert(buf.end(), chunk_buf.begin(), chunk_buf.begin() + n);
            }
            if (n <= 0 && exited)
            {
                show_log(read_text(log));
                if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
                    die("Pd failed (exit " + std::to_string(WEXITSTATUS(status)) + ") while rendering " + in_name);
                die("Pd stopped before it finished " + in_name);
            }
            if (n <= 0)
                usleep(1000); // Pd has not written more yet
            if (data_at == 0 && buf.size() > 0)
            {
                data_at = wav_data_start(buf, channels);
                if (data_at == SIZE_MAX)
                {
                    show_log(read_text(log));
                    die("Pd wrote something other than a " + plural(channels, "channel") + " WAV stream");
                }
                used = data_at;
                if (in_place)
                    head = buf;
                if (data_at && read_text(log).find("couldn't create") != std::string::npos)
                    pd_failed(read_text(log), build, in_name, out);
            }
            if (data_at && in_place)
                done = std::min<uint64_t>(frames, on_disk > data_at ? (on_disk - data_at) / float_frame : 0);
            else if (data_at)
            {
                uint64_t whole = std::min<uint64_t>((buf.size() - used) / float_frame, frames - done);
                block.resize(whole * channels);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                // none while only the header is in: buf[used] is then past
                // the end, and block.data() may be null
                if (whole)
                    std::memcpy(block.data(), &buf[used], block.size() * 4);
#else
                for (size_t i = 0; i < block.size(); i++)
                {
                    uint32_t u = le32(&buf[used + 4 * i]);
                    std::memcpy(&block[i], &u, 4);
                }
#endif
                if (whole && !output->write(block.data(), whole, err))
                    die(out + ": could not write all of it (" + err.substr(err.rfind(": ") + 2) + ")");
                used += whole * float_frame;
                done += whole;
                buf.erase(buf.begin(), buf.begin() + (long)used);
                used = 0;
            }
            if (n > 0)
                last_growth = now();
            else if (now() - last_growth > 10)
            {
                // [writesf~] reports a failed write only when it runs again,
                // which the pacing does not let it do: nothing written for
                // 10 s is taken for one
                std::string l = read_text(log);
                if (l.find("error:") != std::string::npos)
                    pd_failed(l, build, in_name, out);
                show_log(l);
                die(out + ": could not write all of it: Pd's file has not grown for 10 s (the disk full, or a " +
                    "file size limit?)");
            }
            if (data_at)
            {
                uint64_t a = (uint64_t)((double)(done + ahead) / period_frames);
                if (a > allowed && ftruncate(credit_fd, (off_t)a) == 0)
                    allowed = a;
            }
            double t = now();
            if (t - shown >= 0.25)
            {
                if (stat(stage.c_str(), &st) != 0)
                    die(out + ": its folder went away while the render wrote it");
                if (stat(log.c_str(), &st) == 0 && st.st_size > 0)
                {
                    std::string l = read_text(log);
                    if (l.find("error:") != std::string::npos)
                        pd_failed(l, build, in_name, out);
                }
                if (!tty)
                    shown = t;
            }
            if (t - start > limit)
                die("Pd took longer than " + std::to_string((int)limit) + " s for " + in_name + " and was stopped");
            if (tty && t - shown >= 0.25)
            {
                shown = t;
                progress_shown = true;
                int pct = (int)std::min<uint64_t>(99, done * 100 / (frames + 1));
                std::string left = done ? std::to_string((int)((t - start) * (double)(frames - done) / (double)done)) + "s"
                                        : "--";
                std::fprintf(stderr, "\r%s: %3d%%  %ds elapsed, %s left ", me.c_str(), pct, (int)(t - start),
                             left.c_str());
            }
        }
        std::string t = read_text(log);
        if (t.find("couldn't create") != std::string::npos || t.find("error:") != std::string::npos)
            pd_failed(t, build, in_name, out);
        end_pd();
        close(pd_fd);
        close(credit_fd);
        if (in_place)
        {
            std::string why;
            part = pd_out;
            if (!finish_wav(pd_out, head, data_at, frames, (uint32_t)float_frame, mask, why))
                die(out + ": could not finish it (" + why + ")");
        }
        size_t b = t.find("velkor~ ");
        if (b != std::string::npos)
            banner = t.substr(b, t.find('\n', b) - b);
    }
    if (output && !output->close(err))
        die(out + ": could not write all of it (" + err.substr(err.rfind(": ") + 2) + ")");
    if (caught)
        end_by_signal();
    if (stat(stage.c_str(), &st) != 0)
        die(out + ": its folder went away while the render wrote it");
    // a signal from here on must not report a failure for an OUT in place
    sigset_t block_all;
    sigemptyset(&block_all);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&block_all, s);
    sigprocmask(SIG_BLOCK, &block_all, nullptr);
    if (std::rename(part.c_str(), target.c_str()) != 0)
        die(out + ": cannot put the finished file in place (" + std::strerror(errno) + ")");
    remove_tree(stage);
    stage.clear();
    if (progress_shown)
        std::fputs("\r\033[K", stderr);
    if (!banner.empty())
        std::printf("%s: %s\n", me.c_str(), banner.c_str());
    double took = now() - start;
    std::printf("%s: %s, %s, %u Hz, %s %s, %.2f s -> %s\n", me.c_str(), plural(frames, "frame").c_str(),
                plural(channels, "channel").c_str(), rate, bits == 32 ? "32-bit float" : (std::to_string(bits) + "-bit").c_str(),
                kind.c_str(), took, out.c_str());
    sigprocmask(SIG_UNBLOCK, &block_all, nullptr);
    return 0;
}
