/*
 * Parks waiting coroutines in a map by id and resumes them when the child ends or their wait is
 * cancelled. ended() draws an id, wait() turns the coroutine into a stored callback, and
 * registerWait either stores it or answers at once. markEnded and stopWaiting take callbacks out
 * under the lock and call them after releasing it; whoever takes one out is the one that resumes
 * it.
 */
#include "simulators/ProcessEnd.h"

#include <asio/async_result.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <variant>
#include <vector>

#include "exec/ParkedHandler.h"

namespace lumvane::simulators {

std::shared_ptr<ProcessEnd> ProcessEnd::make() {
    return std::shared_ptr<ProcessEnd>(new ProcessEnd());
}

std::shared_ptr<ProcessEnd> ProcessEnd::make(ChildProcess& process) {
    auto end = make();
    // The handler holds a weak pointer, so the process does not keep this object alive, and an end
    // that comes after it is gone does nothing.
    process.setTerminationHandler([weak = std::weak_ptr<ProcessEnd>(end)] {
        if (auto self = weak.lock())
            self->markEnded();
    });
    return end;
}

void ProcessEnd::markEnded() {
    std::map<WaitId, std::function<void(bool)>> woken;
    {
        std::scoped_lock lock(mutex_);
        hasEnded_ = true;
        // Setting the flag and emptying the map under one lock leaves no gap: a wait is either in
        // `woken` or sees hasEnded_ when it registers. A second call finds an empty map.
        woken.swap(waiting_);
    }
    for (auto& [id, resume] : woken)
        resume(true);
}

bool ProcessEnd::hasEnded() const {
    std::scoped_lock lock(mutex_);
    return hasEnded_;
}

void ProcessEnd::stopWaiting(WaitId id) {
    std::function<void(bool)> resume;
    {
        std::scoped_lock lock(mutex_);
        auto found = waiting_.find(id);
        if (found == waiting_.end()) {
            // The cancellation may overtake the registration. The id is kept so that registerWait
            // can answer false instead of parking a wait that nobody would cancel again.
            cancelled_.insert(id);
        } else {
            resume = std::move(found->second);
            waiting_.erase(found);
        }
    }
    if (resume)
        resume(false);
}

void ProcessEnd::registerWait(WaitId id, std::function<void(bool)> resume) {
    std::optional<bool> answer;
    {
        std::scoped_lock lock(mutex_);
        // The end is tested before the cancellation, so a wait cancelled early still gets true if
        // the child has already ended.
        if (hasEnded_) {
            answer = true;
        } else if (cancelled_.erase(id) > 0) {
            answer = false;
        } else {
            waiting_.emplace(id, std::move(resume));
            return;
        }
    }
    // `resume` was moved from just in the branch that returned, so it is still whole here.
    resume(*answer);
}

asio::awaitable<bool> ProcessEnd::ended() {
    WaitId id;
    {
        std::scoped_lock lock(mutex_);
        id = nextId_++;
    }
    co_return co_await wait(id);
}

asio::awaitable<bool> ProcessEnd::wait(WaitId id) {
    auto self = shared_from_this();
    auto initiate = [self, id](auto handler) {
        // A cancelled wait is resumed with false, by whoever takes it out under the lock.
        auto cancel = [weak = std::weak_ptr<ProcessEnd>(self), id](const core::ParkedHandler<bool>&) {
            if (auto end = weak.lock())
                end->stopWaiting(id);
        };
        core::ParkedHandler<bool> parked(std::move(handler), std::move(cancel));
        self->registerWait(id, [parked](bool value) { parked.resume(value); });
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(std::move(initiate),
                                                                                       asio::use_awaitable);
}

asio::awaitable<bool> ProcessEnd::endedWithin(std::chrono::steady_clock::duration limit) {
    using namespace asio::experimental::awaitable_operators;
    auto self = shared_from_this();
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    // The sleeping side reads the state after it wakes, so an end that comes exactly as the
    // limit passes still counts.
    auto sleep = [](asio::steady_timer& timer, std::shared_ptr<ProcessEnd> end) -> asio::awaitable<bool> {
        // as_tuple turns a cancelled timer into an ordinary result instead of an exception, so
        // this side still finishes with an answer.
        co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        co_return end->hasEnded();
    };
    // The side that finishes first cancels the other. If the timer wins, the pending wait is taken
    // out through stopWaiting and does not stay in the map.
    auto answer = co_await (ended() || sleep(timer, self));
    // Both alternatives are bool, so the visit just unwraps the value, whichever side won.
    co_return std::visit([](bool value) { return value; }, answer);
}

std::size_t ProcessEnd::waitingCountForTest() const {
    std::scoped_lock lock(mutex_);
    return waiting_.size();
}

std::size_t ProcessEnd::cancelledCountForTest() const {
    std::scoped_lock lock(mutex_);
    return cancelled_.size();
}

}  // namespace lumvane::simulators
