#pragma once

#include <asio/awaitable.hpp>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "exec/Background.h"
#include "exec/BlockingPool.h"
#include "server/RouteResult.h"

namespace lumvane::server {

// Blocking work that a test holds: it says when it has begun and ends when the test lets it go.
struct HeldWork {
    std::promise<void> begun;
    std::mutex mutex;
    std::condition_variable released;
    bool goes = false;

    void letGo() {
        std::scoped_lock lock(mutex);
        goes = true;
        released.notify_all();
    }
    void run() {
        begun.set_value();
        std::unique_lock lock(mutex);
        released.wait(lock, [this] { return goes; });
    }
};

// Lets held work go when it leaves scope, so that a test that fails half-way leaves no thread
// held: the blocking pool's drain would wait for it for ever.
struct LetGoAtExit {
    std::shared_ptr<HeldWork> held;
    ~LetGoAtExit() { held->letGo(); }
};

// A route task that answers `answer` once `held` has run on `blocking`.
inline asio::awaitable<Answer> answerAfterHeldWork(core::BlockingPool& blocking,
                                                   std::shared_ptr<HeldWork> held, Answer answer) {
    auto work = [held] { held->run(); };
    co_await core::inBackground(blocking, std::move(work));
    co_return answer;
}

}  // namespace lumvane::server
