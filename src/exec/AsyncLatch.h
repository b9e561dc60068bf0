#pragma once

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>

#include "exec/ParkedHandler.h"

namespace lumvane::core {

// A one-shot latch: it opens once and stays open. Coroutines await it without blocking a thread;
// plain threads may wait for it with a deadline. Waiters resume on their own executors.
// Thread-safe. Coroutines still waiting when the latch is destroyed are destroyed with it.
class AsyncLatch {
  public:
    // Opens the latch and resumes every waiter; later calls do nothing.
    void open() {
        std::vector<Waiter> waiters;
        {
            std::scoped_lock lock(mutex_);
            if (open_)
                return;
            open_ = true;
            waiters.swap(waiters_);
            opened_.notify_all();
        }
        for (const auto& waiter : waiters)
            waiter.resume(std::error_code());
    }

    bool isOpen() const {
        std::scoped_lock lock(mutex_);
        return open_;
    }

    // Resumes once the latch is open (at once when it already is). A cancelled wait ends at once
    // with asio::error::operation_aborted (thrown by the awaiting), so `latch.wait() || timer`
    // ends when the timer wins; the latch itself is not changed.
    asio::awaitable<void> wait() {
        auto initiate = [this](auto handler) {
            Waiter waiter(std::move(handler),
                          [](const Waiter& cancelled) { cancelled.resume(asio::error::operation_aborted); });
            {
                std::scoped_lock lock(mutex_);
                if (!open_) {
                    // Waits cancelled earlier leave their places here.
                    std::erase_if(waiters_, [](const Waiter& parked) { return !parked.isPending(); });
                    waiters_.push_back(std::move(waiter));
                    return;
                }
            }
            waiter.resume(std::error_code());
        };
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code)>(
            std::move(initiate), asio::use_awaitable);
    }

    // Blocks the calling thread until the latch opens or `timeout` passes; true when open.
    // Requires: not called from a coroutine.
    bool waitBlocking(std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, timeout, [&] { return open_; });
    }

  private:
    using Waiter = ParkedHandler<std::error_code>;

    mutable std::mutex mutex_;
    // Guarded by mutex_.
    mutable std::condition_variable opened_;
    bool open_ = false;
    std::vector<Waiter> waiters_;
};

}  // namespace lumvane::core
