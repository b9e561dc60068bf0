#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "exec/LogEscape.h"

namespace lumvane::core {

// The coroutines one owner spawns (a server's connections, a feed's loops), so that it can stop
// them as a whole: total cancellation first, a grace period to end cleanly, then terminal
// cancellation. Each task's completion logs what escaped it, once, under the group's label.
// Thread-safe. Each task must run on a strand or a one-thread io_context, where its cancellation
// is delivered. Destroying the group leaves running tasks running; they end on their own. The
// group is destroyed before the io_context its tasks run on.
class TaskGroup {
  public:
    // `label` names the tasks in the log ("connection").
    explicit TaskGroup(std::string label);
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Starts `task` on `executor`. Its awaits see the group's cancellations through
    // asio::this_coro::cancellation_state. A coroutine sees only terminal cancellation unless it
    // asks for more: `co_await asio::this_coro::reset_cancellation_state(
    // asio::enable_total_cancellation())` lets the total one end it.
    template <typename Executor>
    void spawn(const Executor& executor, asio::awaitable<void> task) {
        auto entry = add(asio::any_io_executor(executor));
        auto slot = entry->signal.slot();
        asio::co_spawn(executor, std::move(task),
                       asio::bind_cancellation_slot(slot, Ended{std::move(entry), shared_, escape_}));
    }

    // Starts `task` on a strand of its own over `executor`, whose io_context may run on several
    // threads, so that the group's cancellations reach it in turn with its own steps.
    void spawnStranded(const asio::any_io_executor& executor, asio::awaitable<void> task) {
        spawn(asio::make_strand(executor), std::move(task));
    }

    // Delivers `type` to every task still running, on its own executor; returns at once.
    void cancel(asio::cancellation_type type);
    // Waits until every task has ended; false when `limit` passed first.
    // Requires: not called from a task's executor.
    bool join(std::chrono::milliseconds limit);
    // Total cancellation, up to `grace` for the tasks to end, then terminal cancellation and up to
    // `limit` more; true when every task ended. Requires: as join().
    bool shutdown(std::chrono::milliseconds grace, std::chrono::milliseconds limit);

    // Tasks spawned and not yet ended.
    std::size_t size() const;

    struct Shared;
    struct Entry {
        explicit Entry(asio::any_io_executor onExecutor) : executor(std::move(onExecutor)) {}
        std::uint64_t id = 0;
        asio::any_io_executor executor;
        // Touched only on the task's executor.
        asio::cancellation_signal signal;
        bool ended = false;
    };

  private:
    // Runs on the task's executor when it ends.
    struct Ended {
        void operator()(std::exception_ptr escaped);
        std::shared_ptr<Entry> entry;
        std::weak_ptr<Shared> group;
        LogEscape escape;
    };

    std::shared_ptr<Entry> add(asio::any_io_executor executor);

    LogEscape escape_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace lumvane::core
