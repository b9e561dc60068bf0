#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumvane::server {

// A queue between any number of writers and one reading coroutine. With a capacity, a push past it
// is refused (the oldest items are kept). After finish() no item is accepted; items already queued
// are still read, then the reader gets none. Thread-safe; one pop() at a time.
template <typename T>
class AsyncQueue {
  public:
    enum class Push {
        queued,    // accepted
        full,      // refused: the capacity is reached
        finished,  // refused: the queue has been finished
    };

    explicit AsyncQueue(std::size_t capacity = 0) : capacity_(capacity) {}

    Push push(T item) {
        std::function<void()> waiter;
        {
            std::scoped_lock lock(mutex_);
            if (finished_)
                return Push::finished;
            if (capacity_ != 0 && items_.size() >= capacity_)
                return Push::full;
            items_.push_back(std::move(item));
            waiter.swap(waiter_);
        }
        if (waiter)
            waiter();
        return Push::queued;
    }

    // Returns false when the queue was already finished.
    bool finish() {
        std::function<void()> waiter;
        {
            std::scoped_lock lock(mutex_);
            if (finished_)
                return false;
            finished_ = true;
            waiter.swap(waiter_);
        }
        if (waiter)
            waiter();
        return true;
    }

    // The next item, or none once the queue is finished and empty.
    asio::awaitable<std::optional<T>> pop() {
        for (;;) {
            {
                std::scoped_lock lock(mutex_);
                if (!items_.empty()) {
                    T item = std::move(items_.front());
                    items_.pop_front();
                    co_return item;
                }
                if (finished_)
                    co_return std::nullopt;
            }
            co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
                [this](auto handler) {
                    auto executor = asio::get_associated_executor(handler);
                    // The handler is move-only; std::function needs a copyable holder.
                    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                    std::function<void()> resume = [shared, executor] {
                        asio::post(executor, std::move(*shared));
                    };
                    {
                        std::scoped_lock lock(mutex_);
                        if (items_.empty() && !finished_) {
                            waiter_ = std::move(resume);
                            return;
                        }
                    }
                    resume();
                },
                asio::use_awaitable);
        }
    }

  private:
    const std::size_t capacity_;
    std::mutex mutex_;
    // Guarded by mutex_.
    std::deque<T> items_;
    bool finished_ = false;
    std::function<void()> waiter_;
};

}  // namespace lumvane::server
