#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <memory>

#include "exec/TaskGroup.h"
#include "server/RouteResult.h"

namespace lumvane::server {

// The route tasks of one server, and the tasks that feed its streams. A task outlives the
// connection that started it, but not the server: stopping cancels every task (one waiting on a timer or a
// channel ends at once, one waiting on blocking work when that work delivers), and joining waits for them.
// Thread-safe.
class RouteTasks {
  public:
    RouteTasks();

    // Runs `task` on `executor`, the connection's strand, and queues its answer on `connection`.
    // What escapes the task is logged once as "a route task of <connection>", and ends the
    // connection. Once stopped, the task is not started and the connection is closed.
    void start(const asio::any_io_executor& executor, const std::shared_ptr<ClientConnection>& connection,
               asio::awaitable<Answer> task);

    // Runs `producer`, the task that feeds a stream `connection` is writing, on `executor`. What
    // escapes it is logged once as "a stream of <connection>", and ends the connection. Once
    // stopped, the task is not started and the connection is closed.
    void startProducer(const asio::any_io_executor& executor,
                       const std::shared_ptr<ClientConnection>& connection, asio::awaitable<void> producer);

    // Cancels every running task and refuses later ones; the answer of a task that ends after it
    // is dropped. Idempotent, non-blocking.
    void stop();
    // Waits until every task has ended; false when `limit` passed first. Requires: not called
    // from a task's executor.
    bool join(std::chrono::milliseconds limit);

  private:
    // Runs `work` in the group unless stopped; a stopped server closes the connection instead.
    void spawn(const asio::any_io_executor& executor, const std::shared_ptr<ClientConnection>& connection,
               asio::awaitable<void> work);

    std::atomic<bool> stopped_ = false;
    core::TaskGroup group_;
};

}  // namespace lumvane::server
