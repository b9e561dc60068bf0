/*
 * Checks how a group of coroutines on a pool is joined, cancelled and shut down, and what it logs
 * when a task throws. The tasks mostly wait on a latch, so each test decides whether they end by
 * cancellation or by the latch opening.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include "exec/AsyncLatch.h"
#include "exec/CooperativePool.h"
#include "exec/TaskGroup.h"

namespace lumvane::core {
namespace {

using namespace std::chrono_literals;

class TaskGroupTest : public ::testing::Test {
  protected:
    auto strand() { return asio::make_strand(pool_.context()); }

    CooperativePool pool_{2};
    // Stays closed, so a task waiting on it can end only through cancellation.
    AsyncLatch never_;
};

TEST_F(TaskGroupTest, TotalCancellationEndsTasksThatAcceptItAndTerminalEndsTheRest) {
    TaskGroup group("test task");
    std::promise<void> acceptingEnded;
    auto accepting = [&]() -> asio::awaitable<void> {
        // A spawned asio coroutine accepts only terminal cancellation by default. This call lets
        // total cancellation through as well, which is the one difference from the plain task
        // below.
        co_await asio::this_coro::reset_cancellation_state(asio::enable_total_cancellation());
        try {
            co_await never_.wait();
        } catch (...) {
            acceptingEnded.set_value();
            throw;
        }
    };
    std::atomic<bool> plainEnded{false};
    auto plain = [&]() -> asio::awaitable<void> {
        try {
            co_await never_.wait();
        } catch (...) {
            plainEnded = true;
            throw;
        }
    };
    group.spawn(strand(), accepting());
    group.spawn(strand(), plain());
    EXPECT_FALSE(group.join(1ms));

    group.cancel(asio::cancellation_type::total);
    // Waiting for this task first shows that the total cancellation took effect before the other
    // task is checked for still running.
    ASSERT_EQ(acceptingEnded.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(plainEnded);
    EXPECT_TRUE(group.shutdown(0ms, 10s));
    EXPECT_TRUE(plainEnded);
    EXPECT_EQ(group.size(), 0u);
}

TEST_F(TaskGroupTest, WhatEscapesATaskIsLoggedOnceWithTheLabelButACancellationIsNot) {
    TaskGroup group("connection");
    auto failing = []() -> asio::awaitable<void> {
        throw std::runtime_error("peer vanished");
        // Never reached, but it makes the lambda a coroutine; without it the exception would leave
        // the call itself, before the group has a task.
        co_return;
    };
    auto waiting = [&]() -> asio::awaitable<void> { co_await never_.wait(); };
    ::testing::internal::CaptureStdout();
    group.spawn(strand(), failing());
    group.spawn(strand(), waiting());
    const bool ended = group.shutdown(0ms, 10s);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ended);
    const std::string line = "connection ended by an exception: peer vanished\n";
    const auto first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
    // Searches behind the first report, where a line about the cancelled task would show up.
    EXPECT_EQ(log.find("ended by an exception", first + line.size()), std::string::npos) << log;
}

TEST_F(TaskGroupTest, JoinWaitsForTasksThatEndByThemselves) {
    TaskGroup group("test task");
    AsyncLatch go;
    auto task = [&]() -> asio::awaitable<void> { co_await go.wait(); };
    for (int i = 0; i < 5; ++i)
        group.spawn(strand(), task());
    // A join that times out leaves the tasks running, so it can be repeated once the latch has
    // released all five.
    EXPECT_FALSE(group.join(1ms));
    go.open();
    EXPECT_TRUE(group.join(10s));
}

}  // namespace
}  // namespace lumvane::core
