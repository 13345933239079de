// A program the render starts for an engine (Pd, or the browser's driver).
#ifndef VELKOR_RENDER_CHILD_H
#define VELKOR_RENDER_CHILD_H

#include <sys/types.h>

namespace render {

// Forks a child in its own process group, so that ending the render ends
// all it started, and that dies with the render however the render ends;
// the signals the render catches are back to their defaults in it.
// Returns 0 in the child, its pid in the render; a failure to fork throws
// Failure naming WHAT.
pid_t fork_child(const char *what);

// Ends what fork_child started: TERM to PID's group (CONT too, should it be
// stopped), then KILL for what is still there after two seconds; PID
// reaped unless REAPED says it already is.
void end_child(pid_t pid, bool reaped);

} // namespace render

#endif
