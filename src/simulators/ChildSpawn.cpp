#include "simulators/ChildSpawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

extern char** environ;

namespace lumvane::simulators {
namespace {

// posix_spawn's attributes and file actions, destroyed on every path.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

struct Pipe {
    core::UniqueFd readEnd;
    core::UniqueFd writeEnd;
};

core::Result<Pipe, int> makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return core::Failure(errno);
    return Pipe{core::UniqueFd(fds[0]), core::UniqueFd(fds[1])};
}

// The child starts with every signal at its default (the application ignores SIGPIPE, and an
// ignored signal would survive the exec) and nothing blocked.
int resetSignals(posix_spawnattr_t& attributes) {
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    if (int error = posix_spawnattr_setsigdefault(&attributes, &all))
        return error;
    if (int error = posix_spawnattr_setsigmask(&attributes, &none))
        return error;
    if (int error = posix_spawnattr_setpgroup(&attributes, 0))
        return error;
    return posix_spawnattr_setflags(&attributes,
                                    POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

// Sets up the child's standard input (0) or output (1); gives the pipe when one was asked for.
core::Result<std::optional<Pipe>, int> addStream(SpawnSetup& setup, ChildStream stream, int target) {
    if (stream == ChildStream::null) {
        posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                         target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    if (stream != ChildStream::pipe)
        return std::optional<Pipe>();
    LUMVANE_TRY_ASSIGN(auto made, makePipe());
    posix_spawn_file_actions_adddup2(&setup.actions, target == 0 ? made.readEnd.get() : made.writeEnd.get(),
                                     target);
    return std::optional<Pipe>(std::move(made));
}

// The argument and environment vectors of a request, as exec takes them.
class CommandLine {
  public:
    explicit CommandLine(const SpawnRequest& request) {
        arguments_.push_back(request.path);
        arguments_.insert(arguments_.end(), request.arguments.begin(), request.arguments.end());
        for (auto& argument : arguments_)
            argv_.push_back(argument.data());
        argv_.push_back(nullptr);
        if (!request.environment.empty()) {
            environment_ = mergedEnvironment(request.environment);
            for (auto& entry : environment_)
                envp_.push_back(entry.data());
            envp_.push_back(nullptr);
        }
    }

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.empty() ? environ : envp_.data(); }

  private:
    std::vector<std::string> arguments_;
    std::vector<char*> argv_;
    std::vector<std::string> environment_;
    std::vector<char*> envp_;
};

// The started child with its pidfd and the application's ends of its pipes.
core::Result<SpawnedChild, int> followed(pid_t pid, std::optional<Pipe> input, std::optional<Pipe> output) {
    SpawnedChild child;
    child.pid = pid;
    child.pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!child.pidfd) {
        // Without a pidfd the child cannot be followed safely; it must not outlive this call.
        const int openError = errno;
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return core::Failure(openError);
    }
    if (input)
        child.input = std::move(input->writeEnd);
    if (output)
        child.output = std::move(output->readEnd);
    return child;
}

}  // namespace

void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> merged;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        const std::string name(text.substr(0, equals));
        if (overrides.count(name) == 0)
            merged.emplace_back(text);
    }
    for (const auto& [name, value] : overrides)
        merged.push_back(name + "=" + value);
    return merged;
}

core::Result<SpawnedChild, int> spawnChild(const SpawnRequest& request) {
    SpawnSetup setup;
    if (int error = resetSignals(setup.attributes))
        return core::Failure(error);

    LUMVANE_TRY_ASSIGN(auto input, addStream(setup, request.input, 0));
    LUMVANE_TRY_ASSIGN(auto output, addStream(setup, request.output, 1));
    // The child gets its three standard streams and nothing else of the application: no listening
    // socket, no keychain or log descriptor, whether or not it was opened close-on-exec.
    if (int error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3))
        return core::Failure(error);
    if (request.errors == ChildStream::output) {
        posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
    } else if (request.errors == ChildStream::null) {
        posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    }

    const CommandLine command(request);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, request.path.c_str(), &setup.actions, &setup.attributes,
                                    command.argv(), command.envp());
    if (error != 0)
        return core::Failure(error);
    return followed(pid, std::move(input), std::move(output));
}

core::Result<SpawnedChild, int> spawnChildEndingWithThread(const SpawnRequest& request) {
    // Everything the child needs is made before the fork: after it, the child of a threaded
    // process may only make async-signal-safe calls.
    const CommandLine command(request);
    std::optional<Pipe> input;
    std::optional<Pipe> output;
    for (auto [stream, pipe] : {std::pair{request.input, &input}, std::pair{request.output, &output}}) {
        if (stream != ChildStream::pipe)
            continue;
        LUMVANE_TRY_ASSIGN(auto made, makePipe());
        *pipe = std::move(made);
    }
    LUMVANE_TRY_ASSIGN(auto failure, makePipe());  // the child writes its errno here when the exec fails
    const pid_t parent = ::getpid();

    // _Fork runs no fork handlers: the libraries' handlers may wait for locks other threads hold,
    // and the child only execs.
    const pid_t pid = ::_Fork();
    if (pid < 0)
        return core::Failure(errno);
    if (pid == 0) {
        const auto fail = [&](int error) {
            (void)!::write(failure.writeEnd.get(), &error, sizeof error);
            ::_exit(127);
        };
        ::setpgid(0, 0);
        // The signal comes when the thread that forked ends: the caller's thread follows the child
        // until its end, so only the application's end (a crash included) sends it.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            fail(ECHILD);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal)
            ::sigaction(signal, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const auto place = [&](ChildStream stream, const std::optional<Pipe>& pipe, int target) {
            int from = -1;
            if (stream == ChildStream::pipe)
                from = target == 0 ? pipe->readEnd.get() : pipe->writeEnd.get();
            else if (stream == ChildStream::null)
                from = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
            if (stream == ChildStream::output)
                from = 1;
            if (from >= 0 && ::dup2(from, target) < 0)
                fail(errno);
        };
        place(request.input, input, 0);
        place(request.output, output, 1);
        place(request.errors, std::nullopt, 2);
        // The failure pipe is close-on-exec, so it goes with the exec: close from 3 up, but keep it.
        const int failureEnd = failure.writeEnd.get();
        ::syscall(SYS_close_range, 3u, static_cast<unsigned>(failureEnd - 1), 0u);
        ::syscall(SYS_close_range, static_cast<unsigned>(failureEnd + 1), ~0u, 0u);
        ::execve(request.path.c_str(), command.argv(), command.envp());
        fail(errno);
    }

    failure.writeEnd.reset();
    int childError = 0;
    ssize_t got = 0;
    while ((got = ::read(failure.readEnd.get(), &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof childError)) {
        ::waitpid(pid, nullptr, 0);
        return core::Failure(childError);
    }
    return followed(pid, std::move(input), std::move(output));
}

std::optional<int> reapChild(int pidfd) {
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) != 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    return info.si_status;
}

bool signalChild(int pidfd, int signal) {
    // Called through syscall: the C library's declarations of the pidfd calls lack C linkage in C++.
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

bool childHasEnded(int pidfd) {
    pollfd entry{pidfd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

}  // namespace lumvane::simulators
