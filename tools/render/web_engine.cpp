#include "web_engine.h"

#include "child.h"
#include "report.h"
#include "stage.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace render {

namespace {
// frames fed ahead of what the driver has taken: a bound on this side's
// memory; the driver bounds its own by its chunks
const size_t ahead_frames = 1 << 16;
} // namespace

WebEngine::WebEngine(std::string driver, std::string webdir, std::string path)
    : driver_(std::move(driver)), webdir_(std::move(webdir)), path_(std::move(path))
{
}

WebEngine::~WebEngine()
{
    end_driver();
}

void WebEngine::start(const Setup &setup, Stage &stage)
{
    setup_ = setup;
    log_path_ = stage.file("web.log");
    int log_fd = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // a socket, not pipes: a send to a driver that died fails with EPIPE
    // instead of raising SIGPIPE, which the render keeps for its own
    // stdout and stderr
    int sv[2];
    if (log_fd < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        fail(stage.path() + ": cannot prepare the web render there (" + std::strerror(errno) + ")");
    std::string channels = std::to_string(setup.channels), rate = std::to_string(setup.rate);
    std::vector<const char *> args = {driver_.c_str(), "engine", webdir_.c_str(), channels.c_str(), rate.c_str()};
    if (!path_.empty())
        args.insert(args.end(), {"--path", path_.c_str()});
    if (setup.mute)
        args.push_back("--mute");
    args.push_back(nullptr);
    pid_t pid = fork_child("the browser's driver");
    if (pid == 0)
    {
        if (dup2(sv[1], 0) < 0 || dup2(sv[1], 1) < 0 || dup2(log_fd, 2) < 0)
            _exit(127);
        execv(driver_.c_str(), const_cast<char *const *>(args.data()));
        _exit(127);
    }
    pid_ = pid;
    close(sv[1]);
    close(log_fd);
    fd_ = sv[0];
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
}

} // namespace render
