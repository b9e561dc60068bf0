#pragma once

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "exec/AsyncLatch.h"
#include "exec/TaskGroup.h"

namespace lumvane::apps {

// A cache of lookup tasks keyed by a text: callers within `maxAge` of an entry's start share its
// one task, so a burst of requests costs one run of a slow command. A stale entry is replaced
// even while its task still runs; callers already waiting on it still get its result. The lock
// guards only the map, never a running lookup. Thread-safe; `clock` is borrowed and outlives it.
template <typename T>
class FreshLookup {
  public:
    using Lookup = std::function<asio::awaitable<T>()>;

    FreshLookup(core::BootTime maxAge, const core::Clock& clock) : maxAge_(maxAge), clock_(clock) {}

    // The result of the entry of `key` when it is younger than maxAge and `refresh` is false;
    // otherwise of a new task running `lookup` on the caller's executor, stored under the key.
    // `lookup` cannot fail: it reports failures in its result. The key is taken by value: the task
    // may start after the caller's text has gone.
    asio::awaitable<T> value(std::string key, bool refresh, Lookup lookup) {
        std::shared_ptr<Task> task;
        bool isNew = false;
        {
            std::scoped_lock lock(mutex_);
            const auto now = clock_.sinceBoot();
            const auto found = entries_.find(key);
            if (!refresh && found != entries_.end() && now - found->second.started < maxAge_) {
                task = found->second.task;
            } else {
                task = std::make_shared<Task>();
                entries_[key] = Entry{now, task};
                isNew = true;
            }
        }
        if (isNew)
            tasks_.spawnStranded(co_await asio::this_coro::executor, run(task, std::move(lookup)));
        co_await task->done.wait();
        co_return task->result();
    }

    // Waits up to `limit` for the lookups under way to end; false when some still run. Lookups are
    // not cancelled (their callers wait for a result): their owner ends the work they wait for.
    bool join(std::chrono::milliseconds limit) { return tasks_.join(limit); }

    // Removes the entry of `key`, so that the next call looks again.
    void remove(const std::string& key) {
        std::scoped_lock lock(mutex_);
        entries_.erase(key);
    }

  private:
    // One lookup's result, set once before its latch opens.
    struct Task {
        core::AsyncLatch done;
        void settle(T value) {
            {
                std::scoped_lock lock(mutex);
                held = std::move(value);
            }
            done.open();
        }
        T result() {
            std::scoped_lock lock(mutex);
            return *held;
        }
        std::mutex mutex;
        std::optional<T> held;  // Guarded by mutex.
    };
    struct Entry {
        core::BootTime started{};
        std::shared_ptr<Task> task;
    };

    static asio::awaitable<void> run(std::shared_ptr<Task> task, Lookup lookup) {
        task->settle(co_await lookup());
    }

    const core::BootTime maxAge_;
    const core::Clock& clock_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;  // Guarded by mutex_.
    core::TaskGroup tasks_{"a lookup"};
};

}  // namespace lumvane::apps
