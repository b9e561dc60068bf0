/*
 * Checks that work passed to with() runs under one lock and that its result outlives that lock.
 * The first test lets several threads update a pair of fields and looks for lost or torn updates;
 * the second changes the guarded value after taking a result from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/Guarded.h"

namespace lumvane::core {
namespace {

TEST(Guarded, WorkFromManyThreadsIsSerialized) {
    // A read-modify-write of two fields that must stay equal: any unlocked overlap loses a step or
    // splits the pair.
    struct Counts {
        long first = 0;
        long second = 0;
    };
    Guarded<Counts> counts;
    constexpr int kThreads = 4;
    constexpr int kSteps = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kSteps; ++i) {
                counts.with([](Counts& c) {
                    // Both fields are set from this one read, so another thread's step between the
                    // read and the writes would be overwritten and the final count would fall
                    // short.
                    const long seen = c.first;
                    c.first = seen + 1;
                    c.second = seen + 1;
                });
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    const Counts total = counts.with([](Counts& c) { return c; });
    // 4 threads * 20000 steps must give exactly 80000.
    EXPECT_EQ(total.first, long{kThreads} * kSteps);
    EXPECT_EQ(total.second, total.first);
}

TEST(Guarded, WhatWorkGivesIsACopyTakenUnderTheLock) {
    Guarded<std::string> name("before");
    // The lambda's return type is a reference into the guarded string, yet copy must be a string
    // of its own that the later assignment does not reach.
    std::string copy = name.with([](std::string& value) -> std::string& { return value; });
    name.with([](std::string& value) { value = "after"; });
    EXPECT_EQ(copy, "before");
    EXPECT_EQ(name.with([](std::string& value) { return value; }), "after");
}

}  // namespace
}  // namespace lumvane::core
