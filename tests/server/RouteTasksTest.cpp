/*
 * Checks how RouteTasks runs route coroutines on a strand and deals with their answers, their
 * exceptions and a stop. Each test starts a task for a connection, then uses join with a time
 * limit to learn whether it has ended before looking at the connection.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include "HeldWork.h"
#include "exec/BlockingPool.h"
#include "exec/CooperativePool.h"
#include "server/ConnectionQueues.h"
#include "server/RouteTasks.h"

namespace lumvane::server {
namespace {

using namespace std::chrono_literals;

class RouteTasksTest : public ::testing::Test {
  protected:
    std::shared_ptr<ClientConnection> connection() {
        return std::make_shared<ClientConnection>("127.0.0.1", "peer:1", core::Clock::system(), std::nullopt,
                                                  ServedResources::none(), nullptr,
                                                  std::make_shared<ClientConnection::Queues>(strand_));
    }

    // The handler runs within try_receive and only if something is there, so the flag can be read
    // at once. A queued item is taken off by asking.
    static bool anythingQueued(const ClientConnection& connection) {
        bool queued = false;
        connection.queues()->outgoing.try_receive(
            [&](std::error_code, ClientConnection::Outgoing) { queued = true; });
        return queued;
    }

    // Destroyed in this order: the tasks, the drained blocking pool, then the cooperative pool.
    core::CooperativePool pool_{2};
    // Built from the pool's context, so pool_ has to be declared first.
    asio::any_io_executor strand_ = asio::make_strand(pool_.context());
    core::BlockingPool blocking_;
    RouteTasks tasks_;
};

TEST_F(RouteTasksTest, JoinWaitsForBlockingWorkAndTheAnswerAfterTheStopIsDropped) {
    auto held = std::make_shared<HeldWork>();
    auto begun = held->begun.get_future();
    const LetGoAtExit letGoAtExit{held};
    auto peer = connection();
    tasks_.start(strand_, peer, answerAfterHeldWork(blocking_, held, http::Reply{}));
    // Waits until the blocking work is really under way; otherwise the stop could come before it,
    // and the test would exercise another case.
    ASSERT_EQ(begun.wait_for(10s), std::future_status::ready);
    tasks_.stop();
    // The held work cannot end yet, so this join runs out of time. A failed join may be repeated,
    // as happens after letGo().
    EXPECT_FALSE(tasks_.join(50ms));
    held->letGo();
    EXPECT_TRUE(tasks_.join(10s));
    EXPECT_FALSE(anythingQueued(*peer));
}

TEST_F(RouteTasksTest, TaskStartedAfterTheStopNeverRunsAndEndsItsConnection) {
    tasks_.stop();
    std::atomic<bool> ran{false};
    auto peer = connection();
    // The flag is a parameter, not a capture: the lambda object dies at the end of this statement,
    // while the coroutine frame keeps its parameters. Calling it only creates the awaitable, so
    // the flag stays false unless the task is run.
    tasks_.start(strand_, peer, [](std::atomic<bool>& running) -> asio::awaitable<Answer> {
        running = true;
        co_return http::Reply{};
    }(ran));
    EXPECT_TRUE(tasks_.join(10s));
    EXPECT_TRUE(peer->isClosed());
    EXPECT_FALSE(ran);
}

TEST_F(RouteTasksTest, WhatEscapesATaskIsLoggedOnceWithItsConnectionAndEndsIt) {
    auto peer = connection();
    ::testing::internal::CaptureStdout();
    tasks_.start(strand_, peer, []() -> asio::awaitable<Answer> {
        throw std::runtime_error("no screen");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would be
        // thrown here, before start() is entered.
        co_return http::Reply{};
    }());
    // Joined before the capture ends, so that the task's log line is in it.
    const bool joined = tasks_.join(10s);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(joined);
    EXPECT_TRUE(peer->isClosed());
    const std::string line = "a route task of peer:1 ended by an exception: no screen";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    // Searches on from the end of the first report for the shorter text, so a second report naming
    // no connection would be found too.
    EXPECT_EQ(log.find("ended by an exception", first + line.size()), std::string::npos) << log;
}

}  // namespace
}  // namespace lumvane::server
