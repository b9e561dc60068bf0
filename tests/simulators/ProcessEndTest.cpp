/*
 * Tests how coroutines wait for a process to end: with and without a limit, with several waiters,
 * and with cancellation. spawnTask puts a wait on an asio context and returns a slot for its
 * answer; poll() brings the tasks to their waiting point, then the test records an end or emits a
 * cancellation, and run() lets the tasks finish. True means the end was seen, false that the wait
 * was cancelled or ran out of time. Most ends are recorded by hand through markEnded(), while one
 * test follows real shell children.
 */
#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <future>
#include <optional>

#include "simulators/ProcessEnd.h"

namespace lumvane::simulators {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Starts `task` on the context; its answer lands in the returned slot.
std::shared_ptr<std::optional<bool>> spawnTask(asio::io_context& context, asio::awaitable<bool> task,
                                               asio::cancellation_signal* cancel = nullptr) {
    // The handler and the caller share the slot, so it outlives whichever is gone first. It stays
    // empty until the task has finished, which keeps "no answer yet" apart from the answer false.
    auto answer = std::make_shared<std::optional<bool>>();
    auto done = [answer](std::exception_ptr error, bool value) {
        // An exception rethrown in the handler leaves through the context's run() or poll(), so
        // the calling test fails instead of finding an empty slot.
        if (error)
            std::rethrow_exception(error);
        *answer = value;
    };
    // The signal must outlive the task, since the handler stays bound to its slot until
    // completion.
    if (cancel != nullptr) {
        asio::co_spawn(context, std::move(task),
                       asio::bind_cancellation_slot(cancel->slot(), std::move(done)));
    } else {
        asio::co_spawn(context, std::move(task), std::move(done));
    }
    return answer;
}

// The child is only described here; the caller launches it, which leaves room to attach a
// ProcessEnd beforehand.
std::shared_ptr<ChildProcess> shellChild(const std::string& script) {
    return ChildProcess::make(SpawnRequest{"/bin/sh", {"-c", script}});
}

TEST(ProcessEnd, AnEndAlreadyRecordedAnswersTrueWithoutSuspending) {
    asio::io_context context;
    auto end = ProcessEnd::make();
    end->markEnded();
    auto answer = spawnTask(context, end->ended());
    context.run();
    EXPECT_EQ(*answer, true);
}

TEST(ProcessEnd, EveryWaiterWakesWithTrueAtTheEnd) {
    asio::io_context context;
    auto end = ProcessEnd::make();
    auto first = spawnTask(context, end->ended());
    auto second = spawnTask(context, end->ended());
    // poll() runs what is ready and returns without blocking, so both tasks have registered by the
    // next line; run() would wait for an end that nobody has recorded yet.
    context.poll();
    EXPECT_EQ(end->waitingCountForTest(), 2u);
    // This tests for an empty slot, not for the answer false.
    EXPECT_FALSE(*first);
    end->markEnded();
    context.run();
    EXPECT_EQ(*first, true);
    EXPECT_EQ(*second, true);
    EXPECT_EQ(end->waitingCountForTest(), 0u);
}

TEST(ProcessEnd, CancellingOneWaitAnswersFalseAndLeavesTheOthers) {
    asio::io_context context;
    auto end = ProcessEnd::make();
    asio::cancellation_signal cancel;
    auto cancelled = spawnTask(context, end->ended(), &cancel);
    auto other = spawnTask(context, end->ended());
    context.poll();
    cancel.emit(asio::cancellation_type::terminal);
    context.poll();
    // An empty optional doesn't equal false, so this demands that the cancelled wait really
    // answered.
    EXPECT_EQ(*cancelled, false);
    EXPECT_FALSE(*other);
    EXPECT_EQ(end->waitingCountForTest(), 1u);
    end->markEnded();
    context.run();
    EXPECT_EQ(*other, true);
}

TEST(ProcessEnd, WaitCancelledBeforeItRegistersAnswersFalseAndForgetsTheCancellation) {
    asio::io_context context;
    auto end = ProcessEnd::make();
    // The cancellation arrives before wait 7 exists and has to be remembered. When that wait
    // starts it finds the entry, answers false and uses it up, so both counts return to 0.
    end->stopWaiting(7);
    EXPECT_EQ(end->cancelledCountForTest(), 1u);
    auto answer = spawnTask(context, end->endedForTest(7));
    context.run();
    EXPECT_EQ(*answer, false);
    EXPECT_EQ(end->cancelledCountForTest(), 0u);
    EXPECT_EQ(end->waitingCountForTest(), 0u);
}

TEST(ProcessEnd, EndedWithinFollowsARealChild) {
    struct Case {
        const char* name;
        const char* script;
        std::chrono::milliseconds limit;
        bool expected;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    };
    // The lower bound shows that the call really waited, the upper one what ended it: under 7900
    // ms means the child's exit after about 500 ms and not the 8000 ms limit, and under 5000 ms
    // means the 700 ms limit and not the 30-second sleep.
    const Case cases[] = {
        {"ends in time", "sleep 0.5", 8000ms, true, 400ms, 7900ms},
        {"keeps running", "sleep 30", 700ms, false, 650ms, 5000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context context;
        auto child = shellChild(c.script);
        // Attached before the launch, so that even a very short-lived child can't end unnoticed.
        auto end = ProcessEnd::make(*child);
        ASSERT_TRUE(child->launch());
        const auto started = Steady::now();
        auto answer = spawnTask(context, end->endedWithin(c.limit));
        context.run();
        const auto took = Steady::now() - started;
        EXPECT_EQ(*answer, c.expected);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
        // In the second case the shell is still running after the limit; the interrupt keeps it
        // from outliving the test by its full 30 seconds.
        child->interrupt();
    }
}

TEST(ProcessEnd, EndRecordedAsTheLimitPassesCounts) {
    asio::io_context context;
    auto end = ProcessEnd::make();
    // The end is recorded while both sides are pending, in the same turn that the timer fires;
    // the sleeping side reads the state after it wakes.
    asio::steady_timer marker(context, 50ms);
    // The marker's time starts before the task does, so its deadline comes no later than the limit
    // inside endedWithin. An end recorded this close to the limit must still win over the timeout.
    marker.async_wait([&](std::error_code) { end->markEnded(); });
    auto answer = spawnTask(context, end->endedWithin(50ms));
    context.run();
    EXPECT_EQ(*answer, true);
}

TEST(ProcessEnd, CancellingEndedWithinEndsItPromptlyWithFalse) {
    asio::io_context context;
    auto end = ProcessEnd::make();
    asio::cancellation_signal cancel;
    auto answer = spawnTask(context, end->endedWithin(30s), &cancel);
    // Lets the task reach its wait first, so that the cancellation meets a pending wait and not
    // one that hasn't started.
    context.poll();
    const auto started = Steady::now();
    asio::steady_timer later(context, 20ms);
    // The signal is emitted from the context's own thread, as cancellation signals aren't safe to
    // use alongside a running handler. It comes after 20 ms, so finishing within 5 seconds can't
    // be due to the 30-second limit.
    later.async_wait([&](std::error_code) { cancel.emit(asio::cancellation_type::terminal); });
    context.run();
    EXPECT_EQ(*answer, false);
    EXPECT_LT(Steady::now() - started, 5s);
}

}  // namespace
}  // namespace lumvane::simulators
