#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/UniqueFunction.h"
#include "exec/CooperativePool.h"

namespace lumvane::input {

// The serial tree read queues of the simulators: one queue per simulator (made on first use),
// over a small pool of threads of their own, apart from the background pool and the input actors.
// Work of one simulator runs in submission order, work of different ones in parallel. Owned by the
// application, which lends it to the tree reads and stops and joins it before the executors the
// reads resume on go. Thread-safe.
class TreeReadQueues {
  public:
    // Threads of the queues: reads of this many simulators run at once.
    static constexpr std::size_t kThreads = 4;

    TreeReadQueues();
    // Stops and joins.
    ~TreeReadQueues();
    TreeReadQueues(const TreeReadQueues&) = delete;
    TreeReadQueues& operator=(const TreeReadQueues&) = delete;

    // Queues `work` on the queue of `udid`. Work queued after stop(), or still queued then, is
    // destroyed unrun, so it must give its answer from its destructor when it never ran.
    void post(const std::string& udid, core::UniqueFunction<void()> work);

    // From now on work is dropped instead of run: what is queued is destroyed as the threads reach
    // it, and work that runs now ends on its own. Non-blocking and idempotent.
    void stop();
    // Waits for the threads. Requires: not called from a queue's thread.
    void join();

  private:
    struct Queue;
    bool isStopped() const;

    core::CooperativePool pool_;
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::map<std::string, std::shared_ptr<Queue>> queues_;
    bool isStopped_ = false;
};

}  // namespace lumvane::input
