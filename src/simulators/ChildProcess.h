#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/Result.h"
#include "simulators/ChildSpawn.h"

namespace lumvane::simulators {

// One child process followed at length by its owner (a log stream, a recording, an unpacking),
// unlike the bounded runs of runTool. Handlers are set before the launch; after it, one thread
// of this child reads its output and notices its end, and calls the handlers there.
// Thread-safe after launch. The object stays alive while its child runs or its output is open,
// also when the owner lets go of it.
class ChildProcess : public std::enable_shared_from_this<ChildProcess> {
  public:
    // Called with every non-empty chunk of standard output, in the order written.
    using OutputHandler = std::function<void(std::string_view chunk)>;
    // Called once, when the child has ended.
    using TerminationHandler = std::function<void()>;

    static std::shared_ptr<ChildProcess> make(SpawnRequest request);

    // Requires: not launched; the request's output is a pipe.
    void setOutputHandler(OutputHandler handler);
    // Requires: not launched.
    void setTerminationHandler(TerminationHandler handler);

    // Starts the child. Fails with the errno of the launch (ENOENT for a missing executable);
    // no handler is called then. Requires: called once.
    core::Status<int> launch();

    // True from a successful launch until the child's end has been noticed.
    bool isRunning() const;
    // The exit status, or the number of the signal that ended the child; nothing while it runs.
    std::optional<int> terminationStatus() const;
    pid_t processIdentifier() const;

    // Sends SIGINT to the child when it still runs; never reaches another process.
    void interrupt();
    // Sends SIGTERM to the child when it still runs; never reaches another process.
    void terminate();
    // Sends SIGKILL to the child's whole process group while the child has not ended, so that
    // what it started ends with it.
    void killGroup();

  private:
    explicit ChildProcess(SpawnRequest request);
    void follow(core::UniqueFd output);
    void noteEnd();

    const SpawnRequest request_;
    OutputHandler outputHandler_;            // set before launch, read-only after
    TerminationHandler terminationHandler_;  // set before launch, read-only after
    core::UniqueFd pidfd_;                   // set at launch, closed when the object goes
    pid_t pid_ = -1;

    mutable std::mutex mutex_;
    // Guarded by mutex_.
    bool isRunning_ = false;
    std::optional<int> status_;
};

}  // namespace lumvane::simulators
