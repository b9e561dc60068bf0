#include "simulators/ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <future>
#include <thread>

namespace lumvane::simulators {

std::shared_ptr<ChildProcess> ChildProcess::make(SpawnRequest request) {
    return std::shared_ptr<ChildProcess>(new ChildProcess(std::move(request)));
}

ChildProcess::ChildProcess(SpawnRequest request) : request_(std::move(request)) {}

void ChildProcess::setOutputHandler(OutputHandler handler) {
    assert(request_.output == ChildStream::pipe);
    outputHandler_ = std::move(handler);
}

void ChildProcess::setTerminationHandler(TerminationHandler handler) {
    terminationHandler_ = std::move(handler);
}

core::Status<int> ChildProcess::launch() {
    ignoreBrokenPipes();
    // The thread that follows the child also starts it, so that the child ends with that thread:
    // when the child has ended, or when the application ends in any way. It keeps this object
    // alive until the child has ended and its output is closed. It is detached, since no owner can
    // join it before its child has ended: the owners end the child (interrupt, terminate,
    // killGroup) and the thread then ends on its own, touching only this object and its handlers,
    // which name their owners weakly.
    std::promise<core::Status<int>> started;
    auto launched = started.get_future();
    // The promise goes with the thread: the waiting side may go on as soon as it is set.
    std::thread([self = shared_from_this(), started = std::move(started)]() mutable {
        auto spawned = spawnChildEndingWithThread(self->request_);
        if (!spawned) {
            started.set_value(core::Failure(spawned.error()));
            return;
        }
        self->pid_ = spawned->pid;
        self->pidfd_ = std::move(spawned->pidfd);
        {
            std::scoped_lock lock(self->mutex_);
            self->isRunning_ = true;
        }
        core::UniqueFd output = std::move(spawned->output);
        started.set_value(core::Done{});
        self->follow(std::move(output));
    }).detach();
    return launched.get();
}

void ChildProcess::follow(core::UniqueFd output) {
    bool ended = false;
    while (!ended || output) {
        pollfd fds[2] = {{ended ? -1 : pidfd_.get(), POLLIN, 0}, {output ? output.get() : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0) {
            char buffer[65536];
            const ssize_t n = ::read(output.get(), buffer, sizeof buffer);
            if (n > 0) {
                if (outputHandler_)
                    outputHandler_(std::string_view(buffer, static_cast<size_t>(n)));
            } else if (n == 0 || errno != EINTR) {
                output.reset();  // the end of the output: reading stops here
            }
        }
        if (fds[0].revents != 0) {
            noteEnd();
            ended = true;
        }
    }
    if (!ended)
        noteEnd();
}

void ChildProcess::noteEnd() {
    const auto status = reapChild(pidfd_.get());
    {
        std::scoped_lock lock(mutex_);
        isRunning_ = false;
        status_ = status.value_or(-1);
    }
    if (terminationHandler_)
        terminationHandler_();
}

bool ChildProcess::isRunning() const {
    std::scoped_lock lock(mutex_);
    return isRunning_;
}

std::optional<int> ChildProcess::terminationStatus() const {
    std::scoped_lock lock(mutex_);
    return status_;
}

pid_t ChildProcess::processIdentifier() const {
    return pid_;
}

void ChildProcess::interrupt() {
    if (!isRunning())
        return;
    // The pidfd names this child even after its end, so the signal never reaches a reused pid.
    signalChild(pidfd_.get(), SIGINT);
}

void ChildProcess::terminate() {
    if (!isRunning())
        return;
    signalChild(pidfd_.get(), SIGTERM);
}

void ChildProcess::killGroup() {
    // An unended leader keeps its group's id from being reused.
    if (!isRunning() || childHasEnded(pidfd_.get()))
        return;
    ::killpg(pid_, SIGKILL);
}

}  // namespace lumvane::simulators
