#include "child.h"

#include "report.h"

#include <signal.h>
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
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        signal(s, SIG_DFL);
    return 0;
}

} // namespace render
