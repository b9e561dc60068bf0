#pragma once

#include <sys/types.h>
#include <sys/wait.h>

namespace lumvane::testing {

// Waits for the child and answers its status as a shell does: the exit code, or 128 plus the
// signal that ended it.
inline int waitForExit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace lumvane::testing
