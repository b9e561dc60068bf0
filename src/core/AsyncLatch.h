#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace lumvane::core {

// A one-shot latch: it opens once and stays open. Coroutines await it without blocking a thread;
// plain threads may wait for it with a deadline. Waiters resume on their own executors.
// Thread-safe.
class AsyncLatch {
  public:
    // Opens the latch and resumes every waiter; later calls do nothing.
    void open() {
        std::vector<std::function<void()>> waiters;
        {
            std::scoped_lock lock(mutex_);
            if (open_)
                return;
            open_ = true;
            waiters.swap(waiters_);
            opened_.notify_all();
        }
        for (auto& resume : waiters)
            resume();
    }

    bool isOpen() const {
        std::scoped_lock lock(mutex_);
        return open_;
    }

    // Resumes once the latch is open (at once when it already is).
    asio::awaitable<void> wait() {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [this](auto handler) {
                auto executor = asio::get_associated_executor(handler);
                // The handler is move-only; std::function needs a copyable holder.
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                auto resume = [shared, executor] { asio::post(executor, std::move(*shared)); };
                {
                    std::scoped_lock lock(mutex_);
                    if (!open_) {
                        waiters_.push_back(std::move(resume));
                        return;
                    }
                }
                resume();
            },
            asio::use_awaitable);
    }

    // Blocks the calling thread until the latch opens or `timeout` passes; true when open.
    // Requires: not called from a coroutine.
    bool waitBlocking(std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, timeout, [&] { return open_; });
    }

  private:
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    mutable std::condition_variable opened_;
    bool open_ = false;
    std::vector<std::function<void()>> waiters_;
};

}  // namespace lumvane::core
