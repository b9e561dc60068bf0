/*
 * Covers the pieces that move work between threads: background calls from coroutines, the blocking
 * pool, the serial queue and the main executor, along with the latch, deadlines and replaceable
 * services. Most coroutine tests drive an io_context on the test thread, so that thread counts as
 * the caller, while promises hold background work back until the test lets it go. Waits on such a
 * promise fix the order of events where a sleep would only make it likely.
 */
#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "core/AsyncLatch.h"
#include "core/Background.h"
#include "core/CooperativePool.h"
#include "core/Deadline.h"
#include "core/Installed.h"
#include "core/MainExecutor.h"
#include "core/SerialQueue.h"

namespace lumvane::core {
namespace {

using namespace std::chrono_literals;

// Runs `task` on a one-thread io_context and gives its result.
template <typename T>
T runOn(asio::io_context& context, asio::awaitable<T> task) {
    // The handler refers to these locals, which works because context.run() returns only after the
    // handler has run. If the task throws, the exception leaves the handler, passes through
    // context.run() and reaches the test. The restart lets the same context serve another call.
    std::promise<T> promise;
    auto result = promise.get_future();
    asio::co_spawn(context, std::move(task), [&](std::exception_ptr error, T value) {
        if (error)
            std::rethrow_exception(error);
        promise.set_value(std::move(value));
    });
    context.run();
    context.restart();
    return result.get();
}

TEST(InBackground, ResumesOnTheCallersThreadWithTheResult) {
    asio::io_context context;
    const auto callerThread = std::this_thread::get_id();
    auto task = [&]() -> asio::awaitable<std::pair<bool, std::optional<int>>> {
        std::thread::id workThread;
        auto work = [&]() -> std::optional<int> {
            workThread = std::this_thread::get_id();
            return std::nullopt;
        };
        auto value = co_await inBackground(std::move(work));
        // Evaluated after the await, so get_id() here names the thread the coroutine resumed on.
        // Reading `workThread` needs no lock, since the work has finished by then.
        co_return std::pair{workThread != callerThread && std::this_thread::get_id() == callerThread, value};
    };
    const auto [movedAndBack, value] = runOn(context, task());
    EXPECT_TRUE(movedAndBack);
    EXPECT_FALSE(value.has_value());  // an empty optional comes back as it is
}

TEST(InBackground, CallerStaysFreeWhileTheWorkBlocks) {
    asio::io_context context;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> otherRan{false};
    auto blocked = [&]() -> asio::awaitable<int> {
        auto work = [released] {
            released.wait();
            return 7;
        };
        co_return co_await inBackground(std::move(work));
    };
    auto other = [&]() -> asio::awaitable<void> {
        otherRan = true;
        release.set_value();  // only runs when the caller's thread is not blocked
        co_return;
    };
    asio::co_spawn(context, other(), asio::detached);
    EXPECT_EQ(runOn(context, blocked()), 7);
    EXPECT_TRUE(otherRan);
}

TEST(InBackground, TwoCallsMayFinishInEitherOrder) {
    asio::io_context context;
    std::promise<void> firstMayEnd;
    auto gate = firstMayEnd.get_future().share();
    std::vector<int> order;
    auto first = [&]() -> asio::awaitable<void> {
        // This work cannot end until the second call has recorded its result, so the order 2, 1 is
        // forced. If background calls ran strictly one after another, neither would finish and
        // context.run() would not return.
        auto work = [gate] {
            gate.wait();
            return 1;
        };
        // Both coroutines append after resuming on the context's single thread, so `order` needs
        // no lock.
        order.push_back(co_await inBackground(std::move(work)));
    };
    auto second = [&]() -> asio::awaitable<void> {
        auto work = [] { return 2; };
        order.push_back(co_await inBackground(std::move(work)));
        firstMayEnd.set_value();
    };
    asio::co_spawn(context, first(), asio::detached);
    asio::co_spawn(context, second(), asio::detached);
    context.run();
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(InBackground, CancellingTheCallerNeitherStopsTheWorkNorResumesEarly) {
    asio::io_context context;
    asio::cancellation_signal cancel;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> workEnded{false};
    std::atomic<bool> resumed{false};
    auto task = [&]() -> asio::awaitable<void> {
        auto work = [&, released] {
            released.wait();
            workEnded = true;
            return 0;
        };
        co_await inBackground(std::move(work));
        resumed = true;
    };
    asio::co_spawn(context, task(), asio::bind_cancellation_slot(cancel.slot(), [](std::exception_ptr) {}));
    // Gives the task time to start and suspend on its background work before the cancellation is
    // sent.
    context.run_for(20ms);
    cancel.emit(asio::cancellation_type::all);
    // Gives an early resumption the chance to happen, so that the check below would notice it. The
    // work is still blocked at this point.
    context.run_for(20ms);
    EXPECT_FALSE(resumed);
    release.set_value();
    context.restart();
    context.run();
    EXPECT_TRUE(workEnded);
    EXPECT_TRUE(resumed);
}

TEST(BlockingPool, StartsAThreadWhenNoneIsIdle) {
    BlockingPool pool(50ms);
    std::promise<void> release;
    auto released = release.get_future().share();
    // Atomic because many pool threads count up while the test thread polls.
    std::atomic<int> started{0};
    for (int i = 0; i < 20; ++i) {
        pool.post(BlockingPool::Task([&, released] {
            ++started;
            released.wait();
        }));
    }
    // Twenty blocked tasks all run at once: none waits for another to end.
    for (int i = 0; i < 500 && started < 20; ++i)
        std::this_thread::sleep_for(5ms);
    // No task can end before the release, so a pool that stopped at 8 threads would leave this at
    // 8. The polling above gives up after roughly 500 × 5 ms, or 2.5 s.
    EXPECT_EQ(started, 20);
    release.set_value();
}

TEST(SerialQueue, RunsWorkInOrderOnItsOwnThread) {
    SerialQueue queue("test-serial");
    std::vector<int> seen;
    std::promise<bool> done;
    for (int i = 0; i < 100; ++i)
        queue.post([&, i] { seen.push_back(i); });
    // Posted last, so its result also tells that the hundred items before it have run.
    queue.post([&] { done.set_value(queue.isCurrent()); });
    EXPECT_TRUE(done.get_future().get());
    queue.stop();
    queue.join();
    // Reading `seen` without a lock is fine here: only the queue's thread wrote to it, and join()
    // has waited for that thread to end.
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
    // A stopped queue refuses new work and says so with false.
    EXPECT_FALSE(queue.post([] {}));
}

TEST(SerialQueue, WorkMayReleaseTheLastOwnerOfItsQueue) {
    auto queue = std::make_shared<SerialQueue>("test-owner");
    std::promise<void> released;
    // Observes the queue without owning it; a shared pointer kept here would stop the last release
    // from happening inside the work item.
    std::weak_ptr<SerialQueue> watch = queue;
    queue->post([owner = queue, &released]() mutable {
        owner.reset();  // not the last owner yet
        released.set_value();
    });
    std::promise<void> ran;
    // Fetched before the move below empties `queue`. Once that post is made the queue may be
    // destroyed at any moment, so `raw` must not be used again.
    SerialQueue* const raw = queue.get();
    raw->post([&ran, last = std::move(queue)]() mutable { ran.set_value(); });
    ran.get_future().wait();
    released.get_future().wait();
    // The second work item held the last owner; its release destroys the queue on its own thread.
    for (int i = 0; i < 500 && !watch.expired(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(watch.expired());
}

TEST(MainExecutor, ThreadExecutorRunsWorkOnItsThread) {
    auto main = std::make_shared<ThreadMainExecutor>();
    std::promise<bool> onMain;
    // Capturing `main` by reference holds because the test waits for the result before leaving the
    // scope.
    main->post([&] { onMain.set_value(main->isCurrent()); });
    EXPECT_TRUE(onMain.get_future().get());
    EXPECT_FALSE(main->isCurrent());
}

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
    // The waiter is suspended on the pool meanwhile, so this shows that the blocking and the
    // awaiting form look at the same closed latch.
    EXPECT_FALSE(latch.waitBlocking(20ms));
    latch.open();
    latch.open();  // a second open does nothing
    EXPECT_EQ(firstDone.get_future().wait_for(5s), std::future_status::ready);
    // With no time to wait, true can only mean that the latch was already open.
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

TEST(Deadline, GivesTheValueOrNothingAtTheLimit) {
    asio::io_context context;
    auto slow = []() -> asio::awaitable<int> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 10s);
        co_await timer.async_wait(asio::use_awaitable);
        co_return 1;
    };
    auto fast = []() -> asio::awaitable<int> { co_return 2; };
    // runOn keeps going until the context has no work left, so this returns promptly only if the
    // 10 s timer is cancelled at the limit and not merely abandoned.
    EXPECT_EQ(runOn(context, withDeadline(slow(), 20ms)), std::nullopt);
    EXPECT_EQ(runOn(context, withDeadline(fast(), 10s)), std::optional<int>(2));
}

TEST(Installed, ReplacingGivesCallersTheNewServiceAndKeepsTheOldAliveForHolders) {
    Installed<int> box;
    EXPECT_EQ(box.get(), nullptr);
    box.install(std::make_shared<int>(1));
    // Takes a share in the first value, which keeps it alive after the box moves on to the second.
    // Before the first install the box gives a null pointer.
    auto held = box.get();
    box.install(std::make_shared<int>(2));
    EXPECT_EQ(*held, 1);
    EXPECT_EQ(*box.get(), 2);
}

}  // namespace
}  // namespace lumvane::core
