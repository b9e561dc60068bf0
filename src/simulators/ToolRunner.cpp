#include "simulators/ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stop_token>

#include "base/Utf8.h"
#include "exec/WorkStop.h"
#include "simulators/ChildSpawn.h"

namespace lumvane::simulators {
namespace {

using Clock = std::chrono::steady_clock;

// The parts of a run that move bytes: feeding the input and collecting the output, both through
// one poll that also watches the child's end, so that a child that answers before it has read all
// its input, or stops writing before it has read it all, cannot stall the run.
class RunPipes {
  public:
    RunPipes(SpawnedChild& child, const std::optional<std::string>& input)
        : pidfd_(child.pidfd.get()), input_(std::move(child.input)), output_(std::move(child.output)) {
        if (input)
            pendingInput_ = *input;
        if (input_) {
            ::fcntl(input_.get(), F_SETFL, ::fcntl(input_.get(), F_GETFL) | O_NONBLOCK);
            if (pendingInput_.empty())
                input_.reset();
        }
    }

    // Moves bytes until the output has ended and the child has exited, or `deadline` passes.
    // True when both happened in time. The input is fed for as long as the child runs.
    bool pump(Clock::time_point deadline) {
        while (output_ || !hasEnded_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd fds[3] = {{output_ ? output_.get() : -1, POLLIN, 0},
                             {input_ ? input_.get() : -1, POLLOUT, 0},
                             {hasEnded_ ? -1 : pidfd_, POLLIN, 0}};
            const int ready = ::poll(fds, 3, static_cast<int>(std::min<long long>(left, 60'000)));
            if (ready < 0 && errno != EINTR)
                return false;
            if (ready <= 0)
                continue;
            if (fds[1].revents != 0)
                feedInput();
            if (fds[0].revents != 0)
                readOutput();
            if (fds[2].revents != 0) {
                // Nobody reads the rest of the input once the child has gone.
                hasEnded_ = true;
                input_.reset();
            }
        }
        return true;
    }

    std::string takeOutput() { return std::move(collected_); }

  private:
    void feedInput() {
        while (input_ && written_ < pendingInput_.size()) {
            const ssize_t n =
                ::write(input_.get(), pendingInput_.data() + written_, pendingInput_.size() - written_);
            if (n > 0) {
                written_ += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                return;
            } else {
                break;  // EPIPE or another error: the child reads no more; the rest is dropped
            }
        }
        input_.reset();
    }

    void readOutput() {
        char buffer[65536];
        const ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
        if (n > 0) {
            collected_.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            output_.reset();  // end of output, or a read error: what was read is the output
        }
    }

    const int pidfd_;  // borrowed from the run's child
    bool hasEnded_ = false;
    core::UniqueFd input_;
    core::UniqueFd output_;
    std::string pendingInput_;
    size_t written_ = 0;
    std::string collected_;
};

}  // namespace

std::optional<ToolResult> runTool(const std::string& path, const std::vector<std::string>& arguments,
                                  const std::optional<std::string>& input, bool mergesErrors,
                                  const std::map<std::string, std::string>& environment, double timeout) {
    ignoreBrokenPipes();
    // At quit a run neither starts nor goes on: its child and what it started are killed at once,
    // so that a tool that ignores SIGTERM cannot hold the quit for its whole time-out.
    const std::stop_token stop = core::currentWorkStop();
    if (stop.stop_requested())
        return std::nullopt;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    SpawnRequest request{path, arguments, environment};
    request.input = input ? ChildStream::pipe : ChildStream::null;
    request.output = ChildStream::pipe;
    request.errors = mergesErrors ? ChildStream::output : ChildStream::null;
    auto spawned = spawnChild(request);
    if (!spawned)
        return std::nullopt;
    SpawnedChild child = std::move(spawned).value();

    RunPipes pipes(child, input);
    bool killed = false;
    bool pumped = false;
    {
        // Ends before the child is reaped: until then the group id cannot name another group.
        const std::stop_callback ending(stop, [&child] { ::kill(-child.pid, SIGKILL); });
        pumped = pipes.pump(deadline);
        killed = stop.stop_requested();
    }
    if (!pumped) {
        // Only a time-out ends what the run started: the child, if it still runs, and whatever in
        // its group holds the output open. The group id is the child's pid, which stays ours until
        // the child is reaped. A background process a tool leaves behind on a normal run lives on.
        if (!childHasEnded(child.pidfd.get())) {
            killed = true;
            signalChild(child.pidfd.get(), SIGKILL);
        }
        ::kill(-child.pid, SIGKILL);
    }
    const auto status = reapChild(child.pidfd.get());
    if (killed || !status)
        return std::nullopt;
    return ToolResult{*status, pipes.takeOutput()};
}

std::optional<std::string> runToolText(const std::string& path, const std::vector<std::string>& arguments) {
    const auto result = runTool(path, arguments, std::nullopt, false, {}, 30);
    if (!result || result->status != 0 || !core::isValidUtf8(result->output))
        return std::nullopt;
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const std::string& text = result->output;
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace lumvane::simulators
