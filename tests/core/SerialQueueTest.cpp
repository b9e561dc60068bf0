#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "exec/SerialQueue.h"

namespace lumvane::core {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, RunsWorkInOrderOnItsOwnThread) {
    SerialQueue queue("test-serial");
    std::vector<int> seen;
    std::promise<bool> done;
    for (int i = 0; i < 100; ++i)
        queue.post([&, i] { seen.push_back(i); });
    queue.post([&] { done.set_value(queue.isCurrent()); });
    EXPECT_TRUE(done.get_future().get());
    queue.stop();
    queue.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_FALSE(queue.post([] {}));
}

TEST(SerialQueue, WorkMayReleaseTheLastOwnerOfItsQueue) {
    auto queue = std::make_shared<SerialQueue>("test-owner");
    std::promise<void> released;
    std::weak_ptr<SerialQueue> watch = queue;
    queue->post([owner = queue, &released]() mutable {
        owner.reset();  // not the last owner yet
        released.set_value();
    });
    std::promise<void> ran;
    SerialQueue* const raw = queue.get();
    raw->post([&ran, last = std::move(queue)]() mutable { ran.set_value(); });
    ran.get_future().wait();
    released.get_future().wait();
    // The second work item held the last owner; its release destroys the queue on its own thread,
    // which has nothing to tell when it is done.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!watch.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace lumvane::core
