/*
 * Stops a two-thread pool from four outside threads and one of its own at the same time, over
 * twenty rounds so that the timing varies.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <thread>
#include <vector>

#include "exec/CooperativePool.h"

namespace lumvane::core {
namespace {

TEST(CooperativePool, StopIsSafeFromManyThreadsAtOnceAndFromItsOwn) {
    for (int round = 0; round < 20; ++round) {
        CooperativePool pool(2);
        asio::post(pool.context(), [&] { pool.stop(); });
        std::vector<std::thread> stoppers;
        for (int i = 0; i < 4; ++i)
            stoppers.emplace_back([&] { pool.stop(); });
        for (auto& stopper : stoppers)
            stopper.join();
        // Called from the test thread, since a pool thread cannot join itself.
        pool.join();
        EXPECT_TRUE(pool.context().stopped());
    }
}

}  // namespace
}  // namespace lumvane::core
