// Screen waits on a clock the test moves: the query's defaults and bounds, and how waits end on a
// still, moving or frameless screen with a tree that answers, changes, shows a text or stays silent.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <set>

#include "http/RequestHead.h"
#include "input/ScreenWait.h"
#include "support/FakeClock.h"

namespace lumvane::input {
namespace {

using namespace std::chrono_literals;
using ScreenWait::Outcome;
using ScreenWait::Request;
using Problem = TreeLook::Problem;

double secondsOf(core::BootTime duration) {
    return std::chrono::duration<double>(duration).count();
}

// Sends the query through the real request line parser, so percent escapes are decoded before
// makeRequest sees a value. The lookup borrows the local line and can be used only while
// makeRequest runs.
Request requestFor(const std::string& query, core::BootTime now) {
    const auto line = http::RequestLine::parse("GET /api/wait" + query + " HTTP/1.1");
    return ScreenWait::makeRequest([&line](std::string_view name) { return line.queryValue(name); }, now);
}

TEST(ScreenWaitRequest, DefaultsBoundsAndBadValues) {
    const core::BootTime now = 100s;
    // The numbers are the expected request in seconds; ago is how far the request's since lies
    // before now.
    struct Row {
        const char* query;
        double quiet, timeout, window, ago;
        bool change = false;
    };
    // Numbers out of range are pulled to the nearest bound: quiet=11 gives 10 and ago=31 gives 30.
    // The window is also cut to the timeout, so timeout=0 becomes 0.5 and takes the default window
    // of 3 down to 0.5 with it. What is no finite number from first to last character (abc, inf,
    // 2x, a leading blank) falls back to the default instead of a bound. A plus sign and
    // hexadecimal are read, 0x10 as 16, and of two equal names the first counts.
    const Row rows[] = {
        {"", 0.5, 10, 3, 0.3},
        {"?timeout=100", 0.5, 30, 3, 0.3},
        {"?timeout=0", 0.5, 0.5, 0.5, 0.3},
        {"?quiet=0", 0.1, 10, 3, 0.3},
        {"?quiet=11&ago=31", 10, 10, 3, 30},
        {"?window=5&timeout=2", 0.5, 2, 2, 0.3},
        {"?window=-1", 0.5, 10, 0, 0.3},
        {"?ago=-1", 0.5, 10, 3, 0},
        {"?quiet=abc", 0.5, 10, 3, 0.3},
        {"?quiet=inf&timeout=nan", 0.5, 10, 3, 0.3},
        {"?quiet=%201&timeout=2x", 0.5, 10, 3, 0.3},
        {"?quiet=&timeout", 0.5, 10, 3, 0.3},
        {"?quiet=%2B2&timeout=0x10", 2, 16, 3, 0.3},
        {"?quiet=2,5", 0.5, 10, 3, 0.3},  // a decimal comma is no number, whatever the locale
        {"?quiet=1e0&quiet=7", 1, 10, 3, 0.3},
        {"?change=true", 0.5, 10, 3, 0.3, false},
        {"?change=1", 0.5, 10, 3, 0.3, true},
    };
    for (const Row& row : rows) {
        const Request request = requestFor(row.query, now);
        EXPECT_DOUBLE_EQ(request.quietSeconds, row.quiet) << row.query;
        EXPECT_DOUBLE_EQ(request.timeout, row.timeout) << row.query;
        EXPECT_DOUBLE_EQ(request.changeWindow, row.window) << row.query;
        EXPECT_NEAR(secondsOf(now - request.since), row.ago, 1e-9) << row.query;
        EXPECT_EQ(request.needsChange, row.change) << row.query;
    }
    EXPECT_EQ(requestFor("?text=%20%0A%09", now).text, std::nullopt) << "blanks are no text";
    EXPECT_EQ(requestFor("?text=a+b", now).text, "a+b") << "a plus sign is searched for as itself";
    // The query's ready arrives as needsTouch. Flags count only when they are 1: "true" leaves
    // both change and gone off.
    EXPECT_TRUE(requestFor("?ready=1&gone=1", now).needsTouch);
    EXPECT_FALSE(requestFor("?ready=yes&gone=true", now).isGone);
}

// Sleeps on the fake clock: the earliest sleeper moves the clock to its own wake time, so the
// waiting loop and its tree watch take turns as they would on real time.
class MovedTime {
  public:
    asio::awaitable<bool> sleep(core::BootTime duration) {
        const core::BootTime wake = clock.sinceBoot() + duration;
        // The iterator is kept so that exactly this entry is erased later, even when another
        // sleeper has the same wake time.
        const auto entry = sleepers_.insert(wake);
        // Every sleeper yields first, so that the others have taken their turns and noted theirs.
        for (;;) {
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            // A cancelled sleep ends at once, as a timer's does.
            if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
                // Both ways out erase the entry. Left behind, it could stay the earliest in the
                // set with nobody sleeping towards it; no other sleeper would then match the first
                // entry, the clock would stand still and the loops would never end.
                sleepers_.erase(entry);
                co_return false;
            }
            if (clock.sinceBoot() >= wake)
                break;
            // Only the earliest sleeper moves the clock, and just up to its own wake time. With
            // wakes at 0.05 s and 0.3 s the clock stops at 0.05 s first, and the later sleeper
            // goes round again. The distance is positive, since the check above has ruled out a
            // wake time already reached.
            if (*sleepers_.begin() == wake)
                clock.advance(wake - clock.sinceBoot());
        }
        sleepers_.erase(entry);
        co_return true;
    }

    lumvane::testing::FakeClock clock;

  private:
    std::multiset<core::BootTime> sleepers_;
};

// One screen and tree as a wait sees them.
struct Scene {
    bool moving = false;  // the picture changes all the time; else it has been still for a minute
    bool frames = true;   // the display delivers frames
    bool ready = true;
    // The tree's answer to its n-th reading (from 0); none: the looker is not installed.
    std::function<TreeLook(int)> tree;
};

// What a wait left behind; the result stays empty when the wait gave none.
struct Ended {
    std::optional<ScreenWait::Result> result;
    double seconds = 0;  // on the moved clock
    int treeReads = 0;
};

// Runs one wait to its end on a single thread. The callbacks borrow the locals of this function,
// which works because context.run() returns only when no coroutine has work left, the tree watch
// included.
Ended runWait(const std::string& query, const Scene& scene, bool closed = false) {
    MovedTime time;
    asio::io_context context;
    Ended ended;
    const core::BootTime start = time.clock.sinceBoot();
    // A minute of stillness is more than the longest quiet time a query can ask for, 10 s, so a
    // still scene is quiet enough from the start.
    const core::BootTime stillSince = start - 60s;
    ScreenWait::Watched watched{"UDID",
                                [&] {
                                    const core::BootTime now = time.clock.sinceBoot();
                                    return ScreenWait::ScreenFacts{
                                        scene.moving ? now : stillSince,
                                        scene.frames ? now : ScreenWait::kDistantPast, scene.ready};
                                },
                                [closed] { return closed; }};
    ScreenWait::Services services;
    // Without a tree function the service stays empty, which is how the wait learns that there is
    // no tree reader.
    if (scene.tree) {
        // A reading answers later, as the simulator's tree queue does.
        services.lookAtTree = [&](std::string) -> asio::awaitable<TreeLook> {
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            // The count before the increase is the reading's number, so the first reading gets 0
            // and treeReads ends as the number of readings.
            co_return scene.tree(ended.treeReads++);
        };
    }
    services.sleep = [&](core::BootTime duration) { return time.sleep(duration); };
    // The lambda needs a name: a coroutine reaches its captures through the lambda object, so that
    // object has to outlive the run. An exception in the wait is dropped by asio::detached and
    // shows up as an empty result.
    auto wait = [&]() -> asio::awaitable<void> {
        ended.result = co_await ScreenWait::run(requestFor(query, start), watched, services, time.clock);
        ended.seconds = secondsOf(time.clock.sinceBoot() - start);
    };
    asio::co_spawn(context, wait(), asio::detached);
    context.run();
    return ended;
}

// The signature stands for the tree's content: two sights with the same number are an unchanged
// tree, whatever the picture does.
TreeLook sight(std::int64_t signature, std::vector<std::string> texts = {}) {
    return TreeLook{TreeSight{signature, std::move(texts)}};
}

TEST(ScreenWaitRun, WaitsEndAsTheScreenAndTreeAllow) {
    const auto sameTree = [](int) { return sight(1); };
    const auto silentTree = [](int) { return TreeLook{Problem::noAnswer}; };
    struct Row {
        const char* name;
        std::string query;
        Scene scene;
        Outcome outcome;
    };
    // An expected outcome lists changed, still, ready, seconds and found, and found stays empty
    // unless a text was asked for. In the row with gone, readings 0 to 2 still carry the text and
    // the fourth does not; its 0.9 s therefore means readings about 0.3 s apart. In the row that
    // falls silent after reading 0, that one reading is enough for found to be false, where a tree
    // that never answered would mean a refusal. A changing tree alone makes still false, although
    // the picture has not moved.
    const Row rows[] = {
        {"a still screen with fresh frames ends at the first judgement",
         "",
         {false, true, true, sameTree},
         {false, true, true, 0, std::nullopt}},
        {"a still screen without a tree reader ends alike",
         "",
         {false, true, false, {}},
         {false, true, false, 0, std::nullopt}},
        {"a screen without frames is never still and runs to the time-out",
         "?timeout=1",
         {false, false, true, sameTree},
         {false, false, true, 1, std::nullopt}},
        {"a moving screen runs to the time-out",
         "?timeout=1.5",
         {true, true, true, sameTree},
         {true, false, true, 1.5, std::nullopt}},
        {"a change that never comes ends once the window has passed",
         "?change=1",
         {false, true, true, sameTree},
         {false, true, true, 3, std::nullopt}},
        {"a change that never comes, with ready, ends when ready",
         "?change=1&ready=1",
         {false, true, true, sameTree},
         {false, true, true, 0, std::nullopt}},
        {"a tree that changes at every reading is a change and keeps the wait from being still",
         "?change=1&window=1&timeout=3",
         {false, true, true, [](int n) { return sight(n); }},
         {true, false, true, 3, std::nullopt}},
        {"a text in other letter case and accents is found",
         "?text=HABRA%20reunion",
         {true, true, true,
          [](int) {
              return sight(1, {"Button", "Mañana habrá reunión"});
          }},
         {true, false, true, 0.05, true}},
        {"a text that goes is no longer found",
         "?text=Guardado&gone=1",
         {false, true, true, [](int n) { return n < 3 ? sight(1, {"Guardado"}) : sight(2, {"Listo"}); }},
         {true, false, true, 0.9, false}},
        {"a silent tree after a reading still gives an outcome at the time-out",
         "?text=nunca&timeout=1",
         {false, true, true, [](int n) { return n == 0 ? sight(1) : TreeLook{Problem::noAnswer}; }},
         {false, true, true, 1, false}},
        {"ready on a moving screen ends at once",
         "?ready=1",
         {true, true, true, silentTree},
         {true, false, true, 0, std::nullopt}},
    };
    for (const Row& row : rows) {
        const Ended ended = runWait(row.query, row.scene);
        ASSERT_TRUE(ended.result) << row.name;
        const auto* outcome = std::get_if<Outcome>(&*ended.result);
        ASSERT_NE(outcome, nullptr) << row.name;
        EXPECT_EQ(outcome->changed, row.outcome.changed) << row.name;
        EXPECT_EQ(outcome->still, row.outcome.still) << row.name;
        EXPECT_EQ(outcome->ready, row.outcome.ready) << row.name;
        EXPECT_EQ(outcome->found, row.outcome.found) << row.name;
        // Both the time the outcome reports and the time measured on the moved clock are compared,
        // so a wait that misreports its own length fails too. The tolerance lets the text row,
        // expected at 0.05 s, end at 0 s or 0.1 s as well.
        EXPECT_NEAR(outcome->seconds, row.outcome.seconds, 0.051) << row.name;
        EXPECT_NEAR(ended.seconds, row.outcome.seconds, 0.051) << row.name;
    }
}

TEST(ScreenWaitRun, ReadinessAloneReadsNoTree) {
    const Ended ended = runWait("?ready=1", {true, true, true, [](int) { return sight(1); }});
    ASSERT_TRUE(ended.result);
    EXPECT_TRUE(std::get<Outcome>(*ended.result).ready);
    EXPECT_EQ(ended.treeReads, 0);
    // Not ready yet: the wait runs to its time-out, still without a tree.
    const Ended late = runWait("?ready=1&timeout=1", {true, true, false, [](int) { return sight(1); }});
    EXPECT_NEAR(late.seconds, 1, 0.051);
    EXPECT_EQ(late.treeReads, 0);
}

TEST(ScreenWaitRun, TextWaitsWithoutATreeAreRefusedAtTheirTimeOut) {
    struct Row {
        const char* name;
        std::function<TreeLook(int)> tree;
        InputRefusal::Kind refusal;
    };
    // Not one of these trees gives a single sight, so the wait cannot say whether the text is
    // there and answers with a refusal instead of an outcome. The kind tells the cases apart:
    // silence and a missing reader are noTree, an app without elements is reopenApp.
    const Row rows[] = {
        {"a tree that never answers", [](int) { return TreeLook{Problem::noAnswer}; },
         InputRefusal::Kind::noTree},
        {"no tree reader at all", {}, InputRefusal::Kind::noTree},
        {"an app without elements", [](int) { return TreeLook{Problem::appWithoutElements}; },
         InputRefusal::Kind::reopenApp},
    };
    for (const Row& row : rows) {
        const Ended ended = runWait("?text=Hola&timeout=2", {false, true, true, row.tree});
        ASSERT_TRUE(ended.result) << row.name;
        const auto* refused = std::get_if<InputRefusal>(&*ended.result);
        ASSERT_NE(refused, nullptr) << row.name;
        EXPECT_EQ(refused->kind, row.refusal) << row.name;
        EXPECT_NEAR(ended.seconds, 2, 0.051) << row.name << ": at the time-out, not before";
    }
}

TEST(ScreenWaitRun, AClosedConnectionEndsTheWaitWithoutAResult) {
    // The picture keeps moving, so only the closed connection can end this wait before its 5 s are
    // over.
    const Ended ended = runWait("?timeout=5", {true, true, true, [](int) { return sight(1); }}, true);
    EXPECT_FALSE(ended.result);
    EXPECT_LT(ended.seconds, 0.3);
}

}  // namespace
}  // namespace lumvane::input
