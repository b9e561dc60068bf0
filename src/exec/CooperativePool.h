#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace asio {
class io_context;
}

namespace lumvane::core {

// The small pool of threads that runs cooperative work: connections, route tasks, presence
// loops and timers, as coroutines on one io_context. Work here never blocks; blocking work goes
// through inBackground. Owners keep what they spawn in a TaskGroup, so that they can cancel it and
// wait for it before the pool stops. Thread-safe; stop() may be called from any thread, also from
// a pool thread, and by several at once.
class CooperativePool {
  public:
    // Starts `threads` threads (at least one) named `name`.
    explicit CooperativePool(std::size_t threads, std::string name = "cooperative");
    // Stops and joins.
    ~CooperativePool();
    CooperativePool(const CooperativePool&) = delete;
    CooperativePool& operator=(const CooperativePool&) = delete;

    asio::io_context& context();

    // Ends the run of every thread once its current handler returns; idempotent. Handlers still
    // queued are destroyed with the pool, unrun.
    void stop();
    // Waits for every thread to end. Requires: not called from a pool thread.
    void join();

    // Two threads, or the machine's count when smaller.
    static std::size_t defaultThreadCount();

  private:
    std::unique_ptr<asio::io_context> context_;
    struct Guard;
    std::mutex guardMutex_;
    std::unique_ptr<Guard> guard_;  // Guarded by guardMutex_; none once stopped.
    std::vector<std::thread> threads_;
};

}  // namespace lumvane::core
