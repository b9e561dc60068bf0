/*
 * Checks a latch that coroutines await and threads can block on: opening it releases those already
 * waiting and lets later ones straight through. The first test puts waiters on a pool and watches
 * them through promises. The second drives one io_context by hand and ends a wait by a race, a
 * deadline and a signal, then shows that the latch still works.
 */
#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <future>
#include <string>
#include <system_error>

#include "exec/AsyncLatch.h"
#include "exec/CooperativePool.h"
#include "exec/Deadline.h"
#include "support/RunOn.h"

namespace lumvane::core {
namespace {

using namespace std::chrono_literals;
using testing::runOn;

TEST(AsyncLatch, WaitersResumeWhenOpenedAndLaterWaitersPassAtOnce) {
    CooperativePool pool(2);
    AsyncLatch latch;
    std::promise<void> firstDone;
    asio::co_spawn(
        pool.context(),
        [&]() -> asio::awaitable<void> {
            co_await latch.wait();
            firstDone.set_value();
        },
        asio::detached);
    // Blocks the test thread, not the pool, and gives false because the time runs out while the
    // latch is closed.
    EXPECT_FALSE(latch.waitBlocking(20ms));
    latch.open();
    latch.open();  // a second open does nothing
    EXPECT_EQ(firstDone.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(latch.waitBlocking(0ms));
    std::promise<void> laterDone;
    asio::co_spawn(
        pool.context(),
        [&]() -> asio::awaitable<void> {
            co_await latch.wait();
            laterDone.set_value();
        },
        asio::detached);
    EXPECT_EQ(laterDone.get_future().wait_for(5s), std::future_status::ready);
}

// A wait on a latch that never opens ends when its awaiting is cancelled, whichever way the
// cancellation comes; the latch is unchanged and still lets later waiters through.
TEST(AsyncLatch, ACancelledWaitEnds) {
    using namespace asio::experimental::awaitable_operators;
    asio::io_context context;
    AsyncLatch latch;

    auto raced = [&]() -> asio::awaitable<std::string> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 1ms);
        // The operator cancels the loser and waits for it to finish, so this line would hang if
        // the latch wait ignored cancellation. Index 1 is the right-hand operand, the timer.
        auto winner = co_await (latch.wait() || timer.async_wait(asio::use_awaitable));
        co_return winner.index() == 1 ? "timer" : "latch";
    };
    EXPECT_EQ(runOn(context, raced()), "timer");

    auto limited = [&]() -> asio::awaitable<bool> { return withDeadline(latch.wait(), 1ms); };
    EXPECT_FALSE(runOn(context, limited()));

    asio::cancellation_signal cancel;
    std::error_code ended;
    auto waiting = [&]() -> asio::awaitable<void> {
        try {
            co_await latch.wait();
        } catch (const std::system_error& error) {
            ended = error.code();
        }
    };
    asio::co_spawn(context, waiting(), asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    // Runs the coroutine up to its suspension inside the wait. Without this step the signal would
    // be emitted before there is a wait to cancel.
    context.poll();
    cancel.emit(asio::cancellation_type::terminal);
    context.run();  // returns only when nothing waits any more
    // A context that ran out of work stays stopped until restarted, and the runOn call below would
    // otherwise return without running its task.
    context.restart();
    EXPECT_EQ(ended, asio::error::operation_aborted);

    EXPECT_FALSE(latch.isOpen());
    latch.open();
    auto after = [&]() -> asio::awaitable<bool> {
        co_await latch.wait();
        co_return true;
    };
    EXPECT_TRUE(runOn(context, after()));
}

}  // namespace
}  // namespace lumvane::core
