#include "web_engine.h"

#include "child.h"
#include "report.h"
#include "stage.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace render {

namespace {
// frames fed ahead of what the driver has taken: a bound on this side's
// memory; the driver bounds its own by its chunks
const size_t ahead_frames = 1 << 16;

// A descriptor closed on every way out of start() but the one that keeps it.
struct Fd
{
    int fd = -1;
    Fd() = default;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
    int keep()
    {
        int f = fd;
        fd = -1;
        return f;
    }
};

// A name no other render or user picks: 16 hex digits from the system's
// random source after PREFIX in TMPDIR.
std::string unguessable(const char *prefix)
{
    unsigned char r[8];
    if (getrandom(r, sizeof r, 0) != (ssize_t)sizeof r)
        fail(std::string("cannot make a private name for the browser's folder (") + std::strerror(errno) + ")");
    const char *tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix;
    for (unsigned char c : r)
        name += "0123456789abcdef"[c >> 4], name += "0123456789abcdef"[c & 15];
    return name;
}

// Removes NAME in the folder AT and all in it, if it is a folder of this
// user's; a link is never followed.
void remove_folder(int at, const char *name)
{
    int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0)
        return;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid())
    {
        close(fd);
        return;
    }
    DIR *d = fdopendir(fd);
    if (!d)
    {
        close(fd);
        return;
    }
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") && unlinkat(fd, e->d_name, 0) != 0 &&
            (errno == EISDIR || errno == EPERM))
            remove_folder(fd, e->d_name);
    closedir(d);
    unlinkat(at, name, AT_REMOVEDIR);
}
} // namespace

std::vector<unsigned char> float_wav_head(uint32_t channels, uint32_t rate)
{
    static const unsigned char layout[80] = {
        'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 40, 0, 0, 0, 0xfe, 0xff, // extensible
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0,   // channels, rate, bytes a second, a frame, bits
        22, 0, 32, 0, 0, 0, 0, 0,                    // 32 valid bits, no speaker positions
        3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71, // float
        'f', 'a', 'c', 't', 4, 0, 0, 0, 0, 0, 0, 0,
        'd', 'a', 't', 'a', 0, 0, 0, 0};
    std::vector<unsigned char> h(layout, layout + sizeof layout);
    auto put = [&h](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++)
            h[at + i] = (unsigned char)(v >> (8 * i));
    };
    put(22, channels, 2), put(24, rate, 4), put(28, rate * 4 * channels, 4), put(32, 4 * channels, 2);
    return h;
}

WebEngine::WebEngine(std::string driver, std::string webdir, std::string path, std::string out)
    : driver_(std::move(driver)), webdir_(std::move(webdir)), path_(std::move(path)), out_(std::move(out))
{
}

WebEngine::~WebEngine()
{
    end_driver();
    if (file_fd_ >= 0)
        close(file_fd_);
}

uint64_t WebEngine::stage_bytes(const Setup &s) const
{
    return s.frames ? float_wav_head(s.channels, s.rate).size() + s.frames * 4ull * s.channels : 0;
}

void WebEngine::start(const Setup &setup, Stage &stage)
{
    setup_ = setup;
    log_path_ = stage.file("web.log");
    file_.path = stage.file("web.wav");
    file_.head = float_wav_head(setup.channels, setup.rate);
    file_.data_at = file_.head.size();
    // a socket, not pipes: a send to a driver that died fails with EPIPE
    // instead of raising SIGPIPE, which the render keeps for its own
    // stdout and stderr.  A pipe that closes on exec tells whether the
    // driver could be run at all.
    Fd log, wav, ours, theirs, ran, run_failed;
    int sv[2], p[2];
    log.fd = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    wav.fd = open(file_.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (log.fd < 0 || wav.fd < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0 ||
        (ours.fd = sv[0], theirs.fd = sv[1], pipe2(p, O_CLOEXEC) != 0))
        fail(stage.path() + ": cannot prepare the web render there (" + std::strerror(errno) + ")");
    ran.fd = p[0], run_failed.fd = p[1];
    if (write(wav.fd, file_.head.data(), file_.head.size()) != (ssize_t)file_.head.size())
        fail(out_ + ": could not write all of it (" + std::strerror(errno) + ")");
    tmp_ = unguessable("velkor-chromium-");
    std::string channels = std::to_string(setup.channels), rate = std::to_string(setup.rate);
    std::vector<const char *> args = {driver_.c_str(), "engine", webdir_.c_str(), channels.c_str(), rate.c_str(),
                                      "--tmp", tmp_.c_str()};
    if (!path_.empty())
        args.insert(args.end(), {"--path", path_.c_str()});
    if (setup.mute)
        args.push_back("--mute");
    args.push_back(nullptr);
    pid_t pid = fork_child("the browser's driver");
    if (pid == 0)
    {
        if (dup2(theirs.fd, 0) >= 0 && dup2(theirs.fd, 1) >= 0 && dup2(log.fd, 2) >= 0)
            execv(driver_.c_str(), const_cast<char *const *>(args.data()));
        int e = errno;
        if (write(run_failed.fd, &e, sizeof e) < 0)
            _exit(127);
        _exit(127);
    }
    pid_ = pid;
    close(run_failed.keep());
    int e = 0;
    ssize_t n;
    while ((n = read(ran.fd, &e, sizeof e)) < 0 && errno == EINTR)
        ;
    if (n == (ssize_t)sizeof e)
    {
        // an interpreter named by its first line that is not there fails as
        // the file itself would
        bool there = e == ENOENT && access(driver_.c_str(), F_OK) == 0;
        end_driver();
        fail("cannot run the browser's driver " + driver_ + " (" +
             (there ? std::string("the interpreter its first line names is missing") : std::strerror(e)) + ")");
    }
    fd_ = ours.keep();
    file_fd_ = wav.keep();
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

size_t WebEngine::room()
{
    size_t queued = (pending_.size() - written_) / ((setup_.channels + 2) * sizeof(float));
    return queued >= ahead_frames ? 0 : ahead_frames - queued;
}

void WebEngine::feed(const Chunk &c)
{
    size_t width = setup_.channels + 2;
    frames_.resize(c.frames * width);
    float *to = frames_.data();
    for (size_t i = 0; i < c.frames; i++, to += width)
    {
        std::copy(c.in + i * setup_.channels, c.in + (i + 1) * setup_.channels, to);
        to[setup_.channels] = c.knee ? c.knee[i] : setup_.knee.value;
        to[setup_.channels + 1] = c.cut ? c.cut[i] : setup_.cut.value;
    }
    pending_.erase(pending_.begin(), pending_.begin() + (std::ptrdiff_t)written_);
    written_ = 0;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(frames_.data());
    pending_.insert(pending_.end(), bytes, bytes + frames_.size() * sizeof(float));
    fed_ += c.frames;
    pump(0);
}

// Sends what is pending and reads what is shaped, as far as the socket
// lets; waits up to WAIT_MS for either when neither moves.  The input ends
// once every frame is sent.
void WebEngine::pump(int wait_ms)
{
    for (bool first = true;; first = false)
    {
        bool moved = false;
        size_t bytes = pending_.size();
        if (written_ < bytes)
        {
            ssize_t n = send(fd_, pending_.data() + written_, bytes - written_, MSG_NOSIGNAL);
            if (n > 0)
                written_ += (size_t)n, moved = true;
            // a driver that is gone refuses the samples before its end is
            // read: one fault, told one way, whichever side sees it first
            else if (errno == EPIPE || errno == ECONNRESET)
                failed("the browser's driver ended before every frame came back");
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                failed(std::string("the browser's driver: ") + std::strerror(errno));
        }
        if (!closed_ && fed_ == setup_.frames && written_ == bytes)
        {
            shutdown(fd_, SHUT_WR);
            closed_ = true;
        }
        unsigned char buf[1 << 16];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n > 0)
            got_.insert(got_.end(), buf, buf + n), moved = true;
        else if (n == 0 || errno == ECONNRESET)
            failed("the browser's driver ended before every frame came back");
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            failed(std::string("the browser's driver: ") + std::strerror(errno));
        if (moved || !first || wait_ms == 0)
            return;
        pollfd p = {fd_, (short)(POLLIN | (written_ < bytes ? POLLOUT : 0)), 0};
        poll(&p, 1, wait_ms);
    }
}

size_t WebEngine::take(float *out, size_t max)
{
    size_t frame = setup_.channels * sizeof(float);
    if (got_.size() < frame)
        pump(10);
    size_t n = std::min(max, got_.size() / frame);
    if (out)
        std::memcpy(out, got_.data(), n * frame);
    // without a buffer: into the float WAV that becomes OUT in place
    for (size_t at = 0; !out && at < n * frame;)
    {
        ssize_t w = write(file_fd_, got_.data() + at, n * frame - at);
        if (w > 0)
            at += (size_t)w;
        else if (w == 0 || errno != EINTR)
            fail(out_ + ": could not write all of it (" + std::strerror(w ? errno : ENOSPC) + ")");
    }
    got_.erase(got_.begin(), got_.begin() + (std::ptrdiff_t)(n * frame));
    return n;
}

std::string WebEngine::finish()
{
    int status = 0;
    close(fd_);
    fd_ = -1;
    if (waitpid(pid_, &status, 0) == pid_)
        pid_ = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failed("the browser's driver failed");
    end_driver();
    int f = file_fd_;
    file_fd_ = -1;
    if (close(f) != 0)
        fail(out_ + ": could not write all of it (" + std::strerror(errno) + ")");
    // its last line: how many frames went through, and velkor~'s path
    std::string line = said();
    return line.rfind("web: ", 0) == 0 ? line.substr(5) : line;
}

// The driver's last line on stderr, or "".
std::string WebEngine::said() const
{
    std::ifstream f(log_path_);
    std::string line, last;
    while (std::getline(f, line))
        if (!line.empty())
            last = line;
    return last;
}

void WebEngine::failed(const std::string &msg)
{
    std::string why = said();
    end_driver();
    fail(why.empty() ? msg : msg + ": " + (why.rfind("web: ", 0) == 0 ? why.substr(5) : why));
}

void WebEngine::end_driver()
{
    if (fd_ >= 0)
        close(fd_), fd_ = -1;
    if (pid_ > 0)
        end_child(pid_, false);
    pid_ = 0;
    // what a driver that was killed could not remove
    if (!tmp_.empty())
        remove_folder(AT_FDCWD, tmp_.c_str());
    tmp_.clear();
}

} // namespace render
