#include "child.h"

#include "report.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>

namespace render {

pid_t fork_child(const char *what)
{
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0)
        fail(std::string("cannot start ") + what + " (" + std::strerror(errno) + ")");
    if (pid > 0)
    {
        setpgid(pid, pid);
        return pid;
    }
    setpgid(0, 0);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // the render may have died before the line above
    if (getppid() != parent)
        _exit(127);
    // SIGXFSZ stays ignored: Pd's writes past a file size limit fail, and
    // Pd says so
    for (int s : caught_signals)
        signal(s, SIG_DFL);
    return 0;
}

void end_child(pid_t pid, bool reaped)
{
    kill(-pid, SIGTERM);
    kill(-pid, SIGCONT);
    for (int i = 0; i < 200; i++)
    {
        if (!reaped && waitpid(pid, nullptr, WNOHANG) == pid)
            reaped = true;
        // a zombie still counts as a member until it is reaped
        if (reaped && kill(-pid, 0) != 0)
            break;
        // 200 rounds of 10 ms give the group about two seconds.
        usleep(10000);
    }
    kill(-pid, SIGKILL);
    if (!reaped)
        waitpid(pid, nullptr, 0);
}

} // namespace render
