#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "exec/BlockingPool.h"
#include "exec/WorkStop.h"

namespace lumvane::core {
namespace {

using namespace std::chrono_literals;
using Lane = BlockingPool::Lane;

// Counts tasks that have started and lets a test wait until a number of them have.
class Started {
  public:
    void note() {
        std::scoped_lock lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool reach(int wanted) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return count_ >= wanted; });
    }
    int count() {
        std::scoped_lock lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;  // Guarded by mutex_.
};

// Posts `count` tasks that note their start and then block until `released`.
void postBlocked(BlockingPool& pool, int count, Started& started, const std::shared_future<void>& released,
                 Lane lane = Lane::Quick) {
    for (int i = 0; i < count; ++i) {
        pool.post(
            [&started, released] {
                started.note();
                released.wait();
            },
            lane);
    }
}

TEST(BlockingPool, StartsAThreadWhenNoneIsIdle) {
    BlockingPool pool({.quickThreads = 32, .toolThreads = 1, .idleLifetime = 50ms});
    std::promise<void> release;
    auto released = release.get_future().share();
    Started started;
    postBlocked(pool, 20, started, released);
    // Twenty blocked tasks all run at once: none waits for another to end.
    EXPECT_TRUE(started.reach(20));
    release.set_value();
}

TEST(BlockingPool, ThreadsThatEndedIdleAreReplacedWhenWorkComes) {
    BlockingPool pool({.quickThreads = 2, .toolThreads = 1, .idleLifetime = 1ms});
    for (int round = 0; round < 20; ++round) {
        std::promise<void> ran;
        pool.post([&] { ran.set_value(); });
        ASSERT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
        // The thread ends once idle; the next post starts a new one and joins the old.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (pool.threadCountForTest(Lane::Quick) > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(pool.threadCountForTest(Lane::Quick), 0u);
    }
}

TEST(BlockingPool, QuickLaneStopsAtItsMaximumAndQueuesTheRestWithoutLosingAny) {
    BlockingPool pool({.quickThreads = 3, .toolThreads = 1});
    std::promise<void> release;
    auto released = release.get_future().share();
    Started started;
    postBlocked(pool, 10, started, released);
    ASSERT_TRUE(started.reach(3));
    // Threads start only when a task is posted, so after the last post the count is final.
    EXPECT_EQ(pool.threadCountForTest(Lane::Quick), 3u);
    EXPECT_EQ(started.count(), 3);
    release.set_value();
    EXPECT_TRUE(started.reach(10));
}

// Eight slow actions must not hold up a listing, nor tool runs the quick work.
TEST(BlockingPool, EachLaneRunsWhileEveryThreadOfAnotherIsBusy) {
    for (const auto& [busy, other] :
         {std::pair{Lane::Tool, Lane::Quick}, std::pair{Lane::Action, Lane::Tool},
          std::pair{Lane::Action, Lane::Quick}, std::pair{Lane::Quick, Lane::Tool}}) {
        SCOPED_TRACE(static_cast<int>(busy) * 10 + static_cast<int>(other));
        BlockingPool pool({.quickThreads = 1, .toolThreads = 1, .actionThreads = 1});
        std::promise<void> release;
        auto released = release.get_future().share();
        Started busyTasks;
        postBlocked(pool, 2, busyTasks, released, busy);
        ASSERT_TRUE(busyTasks.reach(1));
        std::promise<void> otherRan;
        pool.post([&] { otherRan.set_value(); }, other);
        EXPECT_EQ(otherRan.get_future().wait_for(10s), std::future_status::ready);
        EXPECT_EQ(busyTasks.count(), 1);  // the second still waits for the first
        release.set_value();
        EXPECT_TRUE(busyTasks.reach(2));
    }
}

// At quit the pool's work is asked to end: a long wait ends early, and work that starts later
// sees the request before it begins anything long.
TEST(BlockingPool, StopWorkEndsWaitsOfRunningTasksAndReachesThoseQueuedLater) {
    BlockingPool pool({.quickThreads = 1, .toolThreads = 1, .actionThreads = 1});
    std::promise<bool> sleptFully;
    Started started;
    pool.post(
        [&] {
            started.note();
            sleptFully.set_value(sleepUnlessStopped(300s));
        },
        Lane::Action);
    ASSERT_TRUE(started.reach(1));
    std::promise<bool> queuedSawStop;
    pool.post([&] { queuedSawStop.set_value(currentWorkStop().stop_requested()); }, Lane::Action);
    pool.stopWork();
    EXPECT_FALSE(sleptFully.get_future().get());
    EXPECT_TRUE(queuedSawStop.get_future().get());
    // Work outside the pool answers to no stop.
    EXPECT_FALSE(currentWorkStop().stop_possible());
    EXPECT_TRUE(sleepUnlessStopped(1ms));
}

TEST(BlockingPool, DestructorRunsEverythingPostedAlsoWhatTasksPostWhileItWaits) {
    std::atomic<int> ran{0};
    {
        BlockingPool pool({.quickThreads = 2, .toolThreads = 1});
        for (int i = 0; i < 50; ++i) {
            pool.post([&] {
                ++ran;
                pool.post([&] { ++ran; });
            });
        }
        pool.post([&] { ++ran; }, Lane::Tool);
    }
    EXPECT_EQ(ran, 101);
}

// Posts to its pool when destroyed, as a capture holding the last reference of an object whose
// destructor hands work to the background may do.
class PostsWhenReleased {
  public:
    PostsWhenReleased(BlockingPool& pool, std::promise<void>& posted) : pool_(&pool), posted_(&posted) {}
    PostsWhenReleased(PostsWhenReleased&& other) noexcept
        : pool_(std::exchange(other.pool_, nullptr)), posted_(other.posted_) {}
    PostsWhenReleased& operator=(PostsWhenReleased&&) = delete;
    ~PostsWhenReleased() {
        if (pool_)
            pool_->post([posted = posted_] { posted->set_value(); });
    }

  private:
    BlockingPool* pool_;
    std::promise<void>* posted_;
};

TEST(BlockingPool, AFinishedTaskIsReleasedOutsideThePoolsLock) {
    BlockingPool pool({.quickThreads = 1, .toolThreads = 1});
    std::promise<void> posted;
    pool.post([releasing = PostsWhenReleased(pool, posted)] {});
    EXPECT_EQ(posted.get_future().wait_for(10s), std::future_status::ready);
}

TEST(BlockingPoolDeathTest, ATaskThatThrowsEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            BlockingPool pool;
            pool.post([] { throw std::runtime_error("no space"); });
        },
        "");
}

}  // namespace
}  // namespace lumvane::core
