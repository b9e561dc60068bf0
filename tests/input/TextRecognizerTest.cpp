#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "input/ScreenText.h"

namespace lumvane::input {
namespace {

using namespace std::chrono_literals;

// Readings beyond the engines wait for a turn on the one thread of their context, which never
// blocks: were a wait to hold it, the turn handed over later could never arrive.
TEST(TextRecognizerTest, ReadingsBeyondTheEnginesWaitWithoutHoldingAThreadAndGiveUpAtTheirLimit) {
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread runner([&io] { io.run(); });
    TextRecognizer recognizer(1);
    const auto turn = [&](std::chrono::steady_clock::duration limit) {
        return asio::co_spawn(io, recognizer.awaitTurn(limit), asio::use_future);
    };

    EXPECT_TRUE(turn(1s).get());
    EXPECT_FALSE(turn(20ms).get()) << "the one engine is busy";
    auto waiting = turn(60s);
    auto behind = turn(60s);
    EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
    recognizer.endTurn();
    EXPECT_TRUE(waiting.get()) << "handed the turn that ended";
    EXPECT_EQ(behind.wait_for(20ms), std::future_status::timeout) << "one turn, one reading";
    recognizer.endTurn();
    EXPECT_TRUE(behind.get());
    recognizer.endTurn();
    EXPECT_TRUE(turn(0s).get()) << "a free turn is taken at once";

    work.reset();
    runner.join();
}

}  // namespace
}  // namespace lumvane::input
