// How the render speaks and fails: every line it writes to stderr starts
// with "render: "; a failure is thrown as Failure and reported once, by
// main(), after everything the render made is gone.
#ifndef VELKOR_RENDER_REPORT_H
#define VELKOR_RENDER_REPORT_H

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace render {

extern const char *const me; // "render", the first word of every line

// A line on stderr, marked as the render's.
void say(const std::string &msg);

// Why the render stops: exit 2 for a bad command line (the message then
// points to --help), 1 for everything else.
struct Failure
{
    std::string msg;
    int code = 1;
    std::vector<std::string> before; // lines shown above it (Pd's log), each marked
};

[[noreturn]] void fail(const std::string &msg);
[[noreturn]] void usage_error(const std::string &msg);

// A signal that ends the render (INT, TERM, HUP, XCPU, and PIPE once
// stderr or stdout is gone): thrown where the render next looks, so that it cleans
// up first, then exits with 128 + its number.
struct Interrupted
{
    int sig;
};

// The signals that end the render so; each is back to its default in
// what the render starts.
extern const int caught_signals[5];

// Installs the handlers (no SA_RESTART: a signal ends any wait at once).
void catch_signals();
// Throws Interrupted if a signal came.
void check_signals();
// The signal that came, or 0.
int signal_caught();

// Words for messages.
std::string plural(uint64_t n, const char *one);
std::string a_or_an(const std::string &word);

} // namespace render

#endif
