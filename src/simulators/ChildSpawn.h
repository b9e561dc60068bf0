#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "base/UniqueFd.h"

namespace lumvane::simulators {

// Where one standard stream of a child goes.
enum class ChildStream {
    inherit,  // the application's own stream
    pipe,     // a fresh pipe whose other end the application keeps
    null,     // the null device
    output,   // standard error only: the same pipe or file as standard output
};

// How to start one child process.
struct SpawnRequest {
    std::string path;                    // the executable, used as a file path, never through a shell
    std::vector<std::string> arguments;  // without the program name; the path is passed as argv[0]
    // Entries laid over the application's environment (a given value wins); empty: inherited unchanged.
    std::map<std::string, std::string> environment;
    ChildStream input = ChildStream::inherit;   // inherit, pipe or null
    ChildStream output = ChildStream::inherit;  // inherit, pipe or null
    ChildStream errors = ChildStream::inherit;  // inherit, null or output
};

// A started child: its own process group (the group id is the pid), a pidfd that names it
// without the risk of a reused pid, and the application's ends of the pipes asked for.
struct SpawnedChild {
    pid_t pid = -1;
    core::UniqueFd pidfd;
    core::UniqueFd input;   // write end, when input was a pipe
    core::UniqueFd output;  // read end, when output was a pipe
};

// Starts the child with posix_spawn in a new process group, with SIGPIPE and every other signal
// back at its default, an empty signal mask and no descriptor of the application beyond its
// standard streams 0, 1 and 2. Fails with the errno of the failed step (ENOENT
// for a missing executable); nothing is left running then. Thread-safe.
core::Result<SpawnedChild, int> spawnChild(const SpawnRequest& request);

// Starts the child as spawnChild does, and also ends it (SIGKILL) when the calling thread ends,
// which includes every end of the application, a crash too: for children that a thread follows
// for as long as they run. Made with fork, since posix_spawn cannot ask for that signal.
// Fails with the errno of the failed step; nothing is left running then. Thread-safe.
core::Result<SpawnedChild, int> spawnChildEndingWithThread(const SpawnRequest& request);

// Ignores SIGPIPE in the whole process, once: a write to a pipe whose reader has gone then fails
// with EPIPE instead of ending the application. Thread-safe.
void ignoreBrokenPipes();

// The status of an ended child as the system reports it: the exit status when it exited, the
// signal number when a signal ended it. Requires: `pidfd` names an unreaped child of this
// process. Blocks until it ends and reaps it; nothing when waiting failed.
std::optional<int> reapChild(int pidfd);

// Sends `signal` to the process named by `pidfd`; a process that has ended is never mistaken for
// a new one with the same pid. False when it could not be sent (the process is gone).
bool signalChild(int pidfd, int signal);

// True when the child named by `pidfd` has ended (it is not reaped). Never blocks.
bool childHasEnded(int pidfd);

// The application's environment with `overrides` laid over it, as "NAME=value" entries.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides);

}  // namespace lumvane::simulators
