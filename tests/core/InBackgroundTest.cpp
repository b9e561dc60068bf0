/*
 * Exercises inBackground, which runs blocking work on a BlockingPool thread while the awaiting
 * coroutine is suspended, then resumes it on its own executor with the result or the exception.
 * The tests drive an io_context by hand and use promises as gates, so that the order of events is
 * forced and does not depend on sleeps. They also cover cancellation while the work runs and a
 * context that is destroyed right after the coroutine ends.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exec/Background.h"
#include "support/RunOn.h"

namespace lumvane::core {
namespace {

using namespace std::chrono_literals;
using testing::runOn;

class InBackground : public ::testing::Test {
  protected:
    // Each test has its own pool, and as a fixture member it is destroyed after the locals of the
    // test body. Work that captures those locals by reference must therefore have ended before the
    // body returns.
    BlockingPool pool_;
};

TEST_F(InBackground, ResumesOnTheCallersThreadWithTheResult) {
    asio::io_context context;
    const auto callerThread = std::this_thread::get_id();
    auto task = [&]() -> asio::awaitable<std::pair<bool, std::optional<int>>> {
        // Written on the pool's thread and read only after the co_await has resumed, so it needs
        // no lock.
        std::thread::id workThread;
        auto work = [&]() -> std::optional<int> {
            workThread = std::this_thread::get_id();
            return std::nullopt;
        };
        auto value = co_await inBackground(pool_, std::move(work));
        co_return std::pair{workThread != callerThread && std::this_thread::get_id() == callerThread, value};
    };
    const auto [movedAndBack, value] = runOn(context, task());
    EXPECT_TRUE(movedAndBack);
    EXPECT_FALSE(value.has_value());  // an empty optional comes back as it is
}

TEST_F(InBackground, ToolWorkRunsOnTheToolLane) {
    asio::io_context context;
    auto task = [&]() -> asio::awaitable<std::string> {
        auto work = [] {
            // Linux limits a thread name to 16 bytes with its terminator; "background-tool" has 15
            // characters and just fits.
            char name[16] = {};
            ::pthread_getname_np(::pthread_self(), name, sizeof(name));
            return std::string(name);
        };
        co_return co_await inBackground(pool_, std::move(work), BlockingPool::Lane::Tool);
    };
    EXPECT_EQ(runOn(context, task()), "background-tool");
}

TEST_F(InBackground, CallerStaysFreeWhileTheWorkBlocks) {
    asio::io_context context;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> otherRan{false};
    auto blocked = [&]() -> asio::awaitable<int> {
        auto work = [released] {
            released.wait();
            return 7;
        };
        co_return co_await inBackground(pool_, std::move(work));
    };
    auto other = [&]() -> asio::awaitable<void> {
        otherRan = true;
        release.set_value();  // only runs when the caller's thread is not blocked
        co_return;
    };
    // This only queues the coroutine, since nothing runs the context yet. It starts once runOn
    // drives the context for blocked().
    asio::co_spawn(context, other(), asio::detached);
    EXPECT_EQ(runOn(context, blocked()), 7);
    EXPECT_TRUE(otherRan);
}

TEST_F(InBackground, TwoCallsMayFinishInEitherOrder) {
    asio::io_context context;
    std::promise<void> firstMayEnd;
    auto gate = firstMayEnd.get_future().share();
    // Both coroutines push after resuming on the one thread that calls run(), so the vector needs
    // no lock.
    std::vector<int> order;
    auto first = [&]() -> asio::awaitable<void> {
        auto work = [gate] {
            gate.wait();
            return 1;
        };
        order.push_back(co_await inBackground(pool_, std::move(work)));
    };
    auto second = [&]() -> asio::awaitable<void> {
        auto work = [] { return 2; };
        order.push_back(co_await inBackground(pool_, std::move(work)));
        // Opening the gate only after 2 has been pushed forces the order: the first call's work
        // cannot return 1 before this point, although it was spawned first.
        firstMayEnd.set_value();
    };
    asio::co_spawn(context, first(), asio::detached);
    asio::co_spawn(context, second(), asio::detached);
    context.run();
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST_F(InBackground, CancellingTheCallerNeitherStopsTheWorkNorResumesEarly) {
    asio::io_context context;
    asio::cancellation_signal cancel;
    std::promise<void> started;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> workEnded{false};
    std::atomic<bool> resumed{false};
    auto task = [&]() -> asio::awaitable<void> {
        // released is copied into the work as a shared_future, while the flags and the started
        // promise are captured by reference and must outlive it.
        auto work = [&, released] {
            started.set_value();
            released.wait();
            workEnded = true;
            return 0;
        };
        co_await inBackground(pool_, std::move(work));
        resumed = true;
    };
    // The bound slot ties cancel to the whole coroutine, so the emit below is aimed at whatever it
    // is awaiting. asio::detached alone would carry no slot.
    asio::co_spawn(context, task(), asio::bind_cancellation_slot(cancel.slot(), [](std::exception_ptr) {}));
    // The caller has suspended once the work runs: its only handler so far has run.
    context.poll();
    // The signal must arrive while the work is running, not while it is still queued. The time
    // limit turns a pool that never starts the work into a failure instead of a hang.
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
    cancel.emit(asio::cancellation_type::all);
    // poll() runs whatever is ready without blocking, so a coroutine resumed early by the signal
    // would set resumed before the check.
    context.poll();
    EXPECT_FALSE(resumed);
    release.set_value();
    context.run();  // returns only once the caller has resumed: the work holds the context busy
    EXPECT_TRUE(workEnded);
    EXPECT_TRUE(resumed);
}

TEST_F(InBackground, AnExceptionFromTheWorkReachesTheAwaitingCoroutine) {
    asio::io_context context;
    auto withValue = [&]() -> asio::awaitable<std::string> {
        // The declared int return type takes the path for work with a value; the lambda in
        // withoutValue returns void, so both kinds of result must carry an exception across.
        auto work = []() -> int { throw std::runtime_error("disk gone"); };
        try {
            co_await inBackground(pool_, std::move(work));
        } catch (const std::runtime_error& error) {
            co_return error.what();
        }
        co_return "no exception";
    };
    auto withoutValue = [&]() -> asio::awaitable<std::string> {
        auto work = [] { throw std::length_error("too long"); };
        try {
            co_await inBackground(pool_, std::move(work), BlockingPool::Lane::Tool);
        } catch (const std::length_error& error) {
            co_return error.what();
        }
        co_return "no exception";
    };
    EXPECT_EQ(runOn(context, withValue()), "disk gone");
    EXPECT_EQ(runOn(context, withoutValue()), "too long");
}

// The caller's context is destroyed as soon as its run() returns. A background thread that still
// held a copy of the caller's executor (here a strand's) would touch the freed context afterwards,
// which the address sanitizer reports.
TEST_F(InBackground, TheCallersContextMayEndRightAfterItResumed) {
    // A late access by the pool's thread depends on timing, so many rounds give it many chances to
    // show.
    for (int round = 0; round < 2000; ++round) {
        // Held by pointer so that it can be destroyed inside the round, directly after run()
        // returns.
        auto context = std::make_unique<asio::io_context>();
        int value = 0;
        auto task = [&]() -> asio::awaitable<void> {
            auto work = [round] { return round; };
            value = co_await inBackground(pool_, std::move(work));
        };
        asio::co_spawn(asio::make_strand(*context), task(), asio::detached);
        context->run();
        context.reset();
        // The value is the round number, so a result left over from an earlier round would be
        // noticed.
        ASSERT_EQ(value, round);
    }
}

}  // namespace
}  // namespace lumvane::core
