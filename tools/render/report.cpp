#include "report.h"

#include <cstdio>
#include <cstring>

namespace render {

const char *const me = "render";
const int caught_signals[5] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU};

namespace {
volatile sig_atomic_t caught = 0;

void on_signal(int sig)
{
    caught = sig;
}
} // namespace

void say(const std::string &msg)
{
    std::fprintf(stderr, "%s: %s\n", me, msg.c_str());
}

void fail(const std::string &msg)
{
    throw Failure{msg, 1, {}};
}

void usage_error(const std::string &msg)
{
    throw Failure{msg + " (try " + me + " --help)", 2, {}};
}

void catch_signals()
{
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // SIGPIPE too: a closed stderr must not end the render before it has
    // removed what it made; and a CPU time limit (ulimit -t) ends it as TERM
    for (int s : caught_signals)
        sigaction(s, &sa, nullptr);
    // a file size limit (ulimit -f): the write fails with EFBIG, and says
    // so, instead of the signal killing the render on the spot
    signal(SIGXFSZ, SIG_IGN);
}

void check_signals()
{
    // The number is never reset, so every later call throws again.
    if (caught)
        throw Interrupted{caught};
}

int signal_caught()
{
    return caught;
}

std::string plural(uint64_t n, const char *one)
{
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

std::string a_or_an(const std::string &word)
{
    // Numbers go by their sound: "an 8-bit", "an 11", "an 18", but "a 16-bit".
    bool an = !word.empty() && (std::strchr("aeiouAEIOU8", word[0]) || word.rfind("11", 0) == 0 ||
                                word.rfind("18", 0) == 0);
    return (an ? "an " : "a ") + word;
}

} // namespace render
