#pragma once

#include <asio/awaitable.hpp>
#include <mutex>
#include <optional>
#include <utility>

#include "exec/AsyncLatch.h"
#include "server/RouteResult.h"

namespace lumvane::server {

// The one reply a route task waits for, settled from any thread: a reply to write, or none when
// the request ends without one. The first outcome counts; later ones are ignored. Thread-safe.
class SettledReply {
  public:
    void settle(std::optional<http::Reply> reply) {
        {
            std::scoped_lock lock(mutex_);
            if (isSettled_)
                return;
            isSettled_ = true;
            reply_ = std::move(reply);
        }
        settled_.open();
    }

    // Whether it was settled without a reply.
    bool isClosed() const {
        std::scoped_lock lock(mutex_);
        return isSettled_ && !reply_;
    }

    // Waits until it is settled, then gives the reply to write, or the answer that ends the
    // connection without one. Requires: the caller keeps this alive while it waits.
    asio::awaitable<Answer> wait() {
        co_await settled_.wait();
        std::scoped_lock lock(mutex_);
        co_return reply_ ? std::move(*reply_) : endWithoutReply();
    }

  private:
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    bool isSettled_ = false;
    std::optional<http::Reply> reply_;
    core::AsyncLatch settled_;
};

}  // namespace lumvane::server
