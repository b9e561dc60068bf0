/*
 * Checks that a deadline passes on an operation's value or exception and gives nothing once the
 * limit is reached. Value results come back as an optional, void ones as a bool.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "exec/Deadline.h"
#include "support/RunOn.h"

namespace lumvane::core {
namespace {

using namespace std::chrono_literals;
using testing::runOn;

TEST(Deadline, GivesTheValueOrNothingAtTheLimit) {
    asio::io_context context;
    auto slow = []() -> asio::awaitable<int> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 10s);
        co_await timer.async_wait(asio::use_awaitable);
        co_return 1;
    };
    auto fast = []() -> asio::awaitable<int> { co_return 2; };
    EXPECT_EQ(runOn(context, withDeadline(slow(), 20ms)), std::nullopt);
    EXPECT_EQ(runOn(context, withDeadline(fast(), 10s)), std::optional<int>(2));

    auto slowVoid = []() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 10s);
        co_await timer.async_wait(asio::use_awaitable);
    };
    auto fastVoid = []() -> asio::awaitable<void> { co_return; };
    // With no value to wrap, false means the limit came first and true that the operation
    // finished.
    EXPECT_FALSE(runOn(context, withDeadline(slowVoid(), 20ms)));
    EXPECT_TRUE(runOn(context, withDeadline(fastVoid(), 10s)));
}

// Runs `task` for at most 10 s and gives what it threw; "still running" when it did not end,
// as a failure that is only reported at a far longer limit would.
template <typename T>
std::string thrownWithin(asio::awaitable<T> task) {
    asio::io_context context;
    // Stays in place if the guarded coroutine has not ended when run_for gives up, which sets a
    // late failure apart from a missing one.
    std::string thrown = "still running";
    auto guarded = [&]() -> asio::awaitable<void> {
        try {
            co_await std::move(task);
            thrown = "nothing";
        } catch (const std::exception& error) {
            thrown = error.what();
        }
    };
    asio::co_spawn(context, guarded(), [](std::exception_ptr) {});
    context.run_for(10s);
    return thrown;
}

TEST(Deadline, AnOperationsExceptionReachesTheCallerAtOnce) {
    auto failing = []() -> asio::awaitable<int> {
        throw std::runtime_error("refused");
        // Not reached, but the co_return makes this lambda a coroutine, so the exception surfaces
        // when it is awaited and not when it is called.
        co_return 0;
    };
    auto failingVoid = []() -> asio::awaitable<void> {
        throw std::runtime_error("reset");
        co_return;
    };
    // The one-hour limit is far beyond the 10 s that thrownWithin allows, so an exception held
    // back until the deadline would show as "still running".
    EXPECT_EQ(thrownWithin(withDeadline(failing(), 1h)), "refused");
    EXPECT_EQ(thrownWithin(withDeadline(failingVoid(), 1h)), "reset");
}

}  // namespace
}  // namespace lumvane::core
