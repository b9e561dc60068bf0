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
// is refused (the oldest items are kept), and one writing coroutine may instead wait for room
// (pushWhenRoom). After finish() no item is accepted; items already queued are still read, then
// the reader gets none. Thread-safe; one pop() and one pushWhenRoom() at a time.
template <typename T>
class AsyncQueue {
  public:
    enum class Push {
        queued,    // accepted
        full,      // refused: the capacity is reached
        finished,  // refused: the queue has been finished
    };

    explicit AsyncQueue(std::size_t capacity = 0) : capacity_(capacity) {}

    Push push(T item) { return tryPush(item); }

    // The same without a copy: `item` is moved from only when it is queued.
    Push tryPush(T& item) {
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

    // Queues `item` once there is room; finished when the queue is finished first. The wait ends
    // only by room or finish(): whoever gives up on a full queue finishes it.
    asio::awaitable<Push> pushWhenRoom(T item) {
        for (;;) {
            const Push outcome = tryPush(item);
            if (outcome != Push::full)
                co_return outcome;
            co_await wait(roomWaiter_, [this] { return items_.size() < capacity_ || finished_; });
        }
    }

    // Returns false when the queue was already finished.
    bool finish() {
        std::function<void()> waiter;
        std::function<void()> roomWaiter;
        {
            std::scoped_lock lock(mutex_);
            if (finished_)
                return false;
            finished_ = true;
            waiter.swap(waiter_);
            roomWaiter.swap(roomWaiter_);
        }
        if (waiter)
            waiter();
        if (roomWaiter)
            roomWaiter();
        return true;
    }

    // The next item, or none once the queue is finished and empty.
    asio::awaitable<std::optional<T>> pop() {
        for (;;) {
            std::optional<T> item;
            std::function<void()> roomWaiter;
            {
                std::scoped_lock lock(mutex_);
                if (!items_.empty()) {
                    item = std::move(items_.front());
                    items_.pop_front();
                    roomWaiter.swap(roomWaiter_);
                } else if (finished_) {
                    co_return std::nullopt;
                }
            }
            if (item) {
                if (roomWaiter)
                    roomWaiter();
                co_return item;
            }
            co_await wait(waiter_, [this] { return !items_.empty() || finished_; });
        }
    }

  private:
    // Parks the calling coroutine in `slot` until someone calls it, unless `ready` (checked under
    // the lock) already holds.
    template <typename Ready>
    asio::awaitable<void> wait(std::function<void()>& slot, Ready ready) {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [this, &slot, ready](auto handler) {
                auto executor = asio::get_associated_executor(handler);
                // The handler is move-only; std::function needs a copyable holder.
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                std::function<void()> resume = [shared, executor] {
                    asio::post(executor, std::move(*shared));
                };
                {
                    std::scoped_lock lock(mutex_);
                    if (!ready()) {
                        slot = std::move(resume);
                        return;
                    }
                }
                resume();
            },
            asio::use_awaitable);
    }

    const std::size_t capacity_;
    std::mutex mutex_;
    // Guarded by mutex_.
    std::deque<T> items_;
    bool finished_ = false;
    std::function<void()> waiter_;      // the reader's
    std::function<void()> roomWaiter_;  // the writer's that waits for room
};

}  // namespace lumvane::server
