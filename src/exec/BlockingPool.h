#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/UniqueFunction.h"

namespace lumvane::core {

// The threads for blocking work (child processes, keychain calls, file walks, key generation), in
// three lanes that never wait for each other: everyday work runs on the quick lane, runs of
// command-line tools that list and read on the tool lane, and the actions people ask for that may
// take minutes (launches, installs, app actions) on the action lane, so that a few slow actions
// never hold up the listings and reads. Each lane starts threads as its work needs them, up to its
// maximum; past it, tasks wait in the lane's queue, in order, and none is dropped. A thread that
// stays idle for `idleLifetime` ends. A task never waits for another task of its own lane without
// a time limit: with every thread of the lane waiting, none would run.
// Every task runs under the pool's stop token (currentWorkStop): stopWork() asks all of them to
// end early. Thread-safe. Owned by the application (or a test), which destroys it after everything
// that posts to it has stopped.
class BlockingPool {
  public:
    using Task = UniqueFunction<void()>;

    enum class Lane {
        Quick,   // keychain calls, file work, key generation: short, and many at once
        Tool,    // command-line tool runs that list and read, each up to its own time-out
        Action,  // tool runs that act and may take up to 300 s: launches, installs, app actions
    };

    struct Limits {
        std::size_t quickThreads = 16;
        std::size_t toolThreads = 8;
        std::size_t actionThreads = 8;
        std::chrono::milliseconds idleLifetime = std::chrono::seconds(30);
    };

    explicit BlockingPool(Limits limits);
    BlockingPool() : BlockingPool(Limits{}) {}
    // Runs every task posted so far, also what those tasks post while it waits, then joins every
    // thread, so nothing of the pool runs once it returns.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Runs `task` on a thread of `lane`: at once when the lane has a thread to spare, else when
    // the tasks queued before it have started. A task that throws ends the process with one log
    // line: blocking work reports its failures in its result. Requires: `task` is not empty.
    void post(Task task, Lane lane = Lane::Quick);

    // Asks the work of the pool to end early, for the application's quit: running tool runs kill
    // their children, waits that check the stop end, and tasks still queued run at once with the
    // stop already asked (their tool runs fail without starting). Non-blocking and idempotent.
    void stopWork();

    std::size_t threadCountForTest(Lane lane) const;

  private:
    struct LaneState {
        std::size_t maximum = 0;
        // Guarded by mutex_.
        std::condition_variable wake;
        std::deque<Task> tasks;
        std::size_t threads = 0;
        std::size_t idle = 0;
    };

    void work(Lane lane);
    void startThread(Lane lane);
    LaneState& state(Lane lane) { return lanes_[static_cast<std::size_t>(lane)]; }

    const std::chrono::milliseconds idleLifetime_;
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::condition_variable ended_;
    std::array<LaneState, 3> lanes_;
    std::stop_source stop_;
    bool stopping_ = false;
    std::vector<std::thread> started_;
    // Threads that ended on their own and wait to be joined.
    std::vector<std::thread::id> endedIds_;
};

}  // namespace lumvane::core
