#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "simulators/ChildProcess.h"

namespace lumvane::simulators {

// Lets coroutines await the end of one child that its owner starts directly, without limit or
// within a time-out, without blocking a thread. Made before the child is launched.
// Thread-safe: waits, cancellations and the child's end may come from any thread; every wait
// resumes exactly once, on its own executor, after the lock is released.
class ProcessEnd : public std::enable_shared_from_this<ProcessEnd> {
  public:
    using WaitId = std::uint64_t;

    // Follows the end of `process`, which must not be launched yet (its termination handler is
    // replaced). Time-outs are measured on the monotonic clock.
    static std::shared_ptr<ProcessEnd> make(ChildProcess& process);
    // A ProcessEnd that nothing marks ended but markEnded; for tests and for children followed
    // by other means.
    static std::shared_ptr<ProcessEnd> make();

    // Records the end and wakes every wait with true. Later calls change nothing.
    void markEnded();

    // True once the child has ended (at once when it already has); false when the awaiting
    // coroutine is cancelled first. Never fails.
    asio::awaitable<bool> ended();

    // True when the child ends within `limit`, or has ended by the moment the limit is over;
    // false otherwise, also when the awaiting coroutine is cancelled first.
    asio::awaitable<bool> endedWithin(std::chrono::steady_clock::duration limit);

    bool hasEnded() const;

    // The cancellation of one wait: resumes it with false, or, when it has not registered yet,
    // makes its registration answer false at once.
    void stopWaiting(WaitId id);

    // Waits under the given id, so that tests can cancel a wait before it registers.
    asio::awaitable<bool> endedForTest(WaitId id) { return wait(id); }
    std::size_t waitingCountForTest() const;
    std::size_t cancelledCountForTest() const;

  private:
    ProcessEnd() = default;
    asio::awaitable<bool> wait(WaitId id);
    void registerWait(WaitId id, std::function<void(bool)> resume);

    mutable std::mutex mutex_;
    // Guarded by mutex_. While hasEnded_ is true, waiting_ is empty.
    bool hasEnded_ = false;
    std::map<WaitId, std::function<void(bool)>> waiting_;
    std::set<WaitId> cancelled_;
    WaitId nextId_ = 1;
};

}  // namespace lumvane::simulators
