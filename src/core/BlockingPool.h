#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <mutex>

namespace lumvane::core {

// An elastic pool of threads for blocking work (child processes, keychain calls, file walks,
// key generation). A task never waits for a free thread: when no thread is idle a new one starts,
// and a thread that stays idle for `idleLifetime` ends.
// Thread-safe. The shared pool lives until the process exits.
class BlockingPool {
  public:
    using Task = std::packaged_task<void()>;

    explicit BlockingPool(std::chrono::milliseconds idleLifetime = std::chrono::seconds(30));
    // Waits for every task to end.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Runs `task` on a pool thread, soon; tasks have no order among them.
    void post(Task task);

    // The process-wide pool of `inBackground`.
    static BlockingPool& shared();

    std::size_t threadCountForTest() const;

  private:
    void work();

    const std::chrono::milliseconds idleLifetime_;
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<Task> tasks_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace lumvane::core
