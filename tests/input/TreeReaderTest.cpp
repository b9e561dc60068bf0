/*
 * Exercises tree reading around a scripted reader: deadlines, retries, stopping, remembered app
 * identifiers and the point a tap aims at. Reads go through `TreeReadQueues` under a simulator's
 * name, and reads of one name run one after another. The tests judge the outcome by the answer, by
 * the number of finished reads and, where waiting is the point, by elapsed time on the real clock.
 * Their time bounds therefore leave slack for a slow machine.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "input/AppIdentifiers.h"
#include "input/InputSender.h"
#include "input/TreePasteReads.h"
#include "input/TreeReadQueues.h"
#include "input/TreeReader.h"

namespace lumvane::input {
namespace {

using namespace std::chrono_literals;

// A reader that answers after `delay` with `answer`, counting its reads.
class ScriptedReader final : public TreeReader {
  public:
    std::chrono::milliseconds delay{0};
    TreeAnswer answer = TreeAnswer::noAnswer();
    // The counters are atomic because a test may look at them while a read is running on another
    // thread.
    std::atomic<int> reads{0};
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};

    TreeAnswer readTree(const std::string&) override {
        // `fetch_add` returns the count before the addition, so anything above 0 means another
        // read is still inside.
        if (running.fetch_add(1) > 0)
            overlapped = true;
        std::this_thread::sleep_for(delay);
        // Counted after the delay, so `reads` tells finished reads and `running` the ones under
        // way.
        ++reads;
        running.fetch_sub(1);
        return answer;
    }
    std::set<std::string> pasteTitles(const std::string&) override { return {}; }
    std::optional<std::string> appIdentifier(std::int32_t, const std::string&) override {
        return std::nullopt;
    }
};

// Runs a coroutine to its end on the calling thread. `io.run()` returns once the context has no
// work left, so the future is ready by then; `get()` hands over the result or rethrows what the
// coroutine threw.
template <typename T>
T run(asio::awaitable<T> operation) {
    asio::io_context io;
    auto result = asio::co_spawn(io, std::move(operation), asio::use_future);
    io.run();
    return result.get();
}

TEST(TreeReaderTest, ALateAnswerIsDroppedAndTheNextReadWaitsForIt) {
    TreeReadQueues queues;
    auto reader = std::make_shared<ScriptedReader>();
    reader->delay = 300ms;
    reader->answer = TreeAnswer::read({});
    const auto& clock = core::Clock::system();
    const auto start = std::chrono::steady_clock::now();
    // The read takes 300 ms but its deadline is 50 ms away, so the caller gets nothing. The bound
    // of 250 ms below shows that it did not sit out the read.
    EXPECT_EQ(run(readWithin(queues, reader, "late", clock.sinceBoot() + 50ms, clock)), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);
    // The same simulator's queue finishes the first read before the second starts.
    reader->delay = 0ms;
    // The limit of 2 s leaves room for what remains of the first read, about 250 ms. Two finished
    // reads without overlap then show that the late one ran to its end and the second waited for
    // it.
    EXPECT_EQ(run(readWithin(queues, reader, "late", clock.sinceBoot() + 2s, clock)), TreeAnswer::read({}));
    EXPECT_EQ(reader->reads, 2);
    EXPECT_FALSE(reader->overlapped);
}

TEST(TreeReaderTest, ThePatientReadRetriesUntilItsFourSeconds) {
    TreeReadQueues queues;
    auto reader = std::make_shared<ScriptedReader>();
    reader->answer = TreeAnswer::appWithoutElements();
    const auto start = std::chrono::steady_clock::now();
    const auto result = run(readTreeSnapshot(queues, "patient", reader, core::Clock::system()));
    const auto took = std::chrono::steady_clock::now() - start;
    // `std::get` throws if the result holds a snapshot instead, which fails the test too.
    EXPECT_EQ(std::get<InputRefusal>(result).kind, InputRefusal::Kind::reopenApp);
    EXPECT_GE(took, 3900ms);
    EXPECT_LT(took, 5s);
    // About one read every 0.15 s.
    EXPECT_GE(reader->reads, 20);
    // Four seconds at 0.15 s a read come to about 27 reads; the range allows for slow sleeps but
    // would catch a loop without pauses.
    EXPECT_LE(reader->reads, 28);
}

TEST(TreeReaderTest, WithoutAnInstalledReaderEveryAnswerIsNeutral) {
    InstalledTreeReader installed;
    // Used both before a reader is installed and after it is removed, since the two states must
    // answer alike.
    const auto isNeutral = [&] {
        EXPECT_EQ(installed.readTree("A"), TreeAnswer::noAnswer());
        EXPECT_TRUE(installed.pasteTitles("A").empty());
        EXPECT_EQ(installed.appIdentifier(5, "A"), std::nullopt);
    };
    isNeutral();
    auto reader = std::make_shared<ScriptedReader>();
    reader->answer = TreeAnswer::read({});
    installed.install(reader);
    EXPECT_EQ(installed.readTree("A"), TreeAnswer::read({}));
    installed.install(nullptr);
    isNeutral();
    // Only the one call made while the reader was installed reached it.
    EXPECT_EQ(reader->reads, 1);
}

TEST(TreeReaderTest, AppIdentifiersAreRememberedUpToSixtyFourProcesses) {
    int listings = 0;
    bool fails = false;
    // Stands in for the listing of running apps and counts its calls. It can give three outcomes:
    // a process that is found, one that is not in the list, and a listing that failed (nullopt).
    // The entry without a process number must match no query.
    AppIdentifiers identifiers(
        [&](const std::string&) -> std::optional<std::vector<AppIdentifiers::Running>> {
            ++listings;
            if (fails)
                return std::nullopt;
            return std::vector<AppIdentifiers::Running>{{std::nullopt, "com.example.gone"},
                                                        {7, "com.example.seven"}};
        });
    EXPECT_EQ(identifiers.identifier(7, "A"), "com.example.seven");
    EXPECT_EQ(identifiers.identifier(7, "A"), "com.example.seven");
    EXPECT_EQ(identifiers.identifier(8, "A"), std::nullopt);
    EXPECT_EQ(identifiers.identifier(8, "A"), std::nullopt);  // a remembered none
    // One listing for process 7 and one for process 8; the repeated questions were answered from
    // memory.
    EXPECT_EQ(listings, 2);
    fails = true;
    EXPECT_EQ(identifiers.identifier(9, "A"), std::nullopt);
    EXPECT_EQ(identifiers.identifier(9, "A"), std::nullopt);  // a failed listing is asked again
    EXPECT_EQ(listings, 4);
    fails = false;
    // These 62 new processes cost a listing each, 4 + 62 = 66. Together with 7 and 8 they make 64
    // remembered; process 9 is not among them because its listings failed.
    for (std::int32_t pid = 100; pid < 162; ++pid)
        (void)identifiers.identifier(pid, "A");
    EXPECT_EQ(listings, 66);  // 64 remembered now
    (void)identifiers.identifier(7, "A");
    EXPECT_EQ(listings, 66);
    (void)identifiers.identifier(500, "A");  // the 65th empties the map
    (void)identifiers.identifier(7, "A");
    // One listing for process 500 and one for process 7, which was forgotten when the map was
    // emptied.
    EXPECT_EQ(listings, 68);
}

// The paste waits tell the two answers without a snapshot apart: the paste route refuses an app
// without elements with 409 "reopenApp", a tree that did not answer with 503 "noTree".
TEST(TreeReaderTest, PasteReadsTellAnAppWithoutElementsFromNoAnswer) {
    TreeReadQueues queues;
    auto reader = std::make_shared<ScriptedReader>();
    TreePasteReads reads(queues, reader);
    reader->answer = TreeAnswer::noAnswer();
    EXPECT_FALSE(reads.read("paste", {}));
    reader->answer = TreeAnswer::appWithoutElements();
    const auto empty = reads.read("paste", {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isAppWithoutElements);
    // A snapshot without any elements still counts as a tree that was read.
    reader->answer = TreeAnswer::read({});
    const auto read = reads.read("paste", {});
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->isAppWithoutElements);
}

// Once its owner stops the queues, a read queued behind a running one, and any read asked later,
// answers noAnswer without running; the running read ends on its own.
TEST(TreeReaderTest, StoppedQueuesAnswerQueuedAndLaterReadsAtOnce) {
    TreeReadQueues queues;
    auto reader = std::make_shared<ScriptedReader>();
    reader->delay = 300ms;
    reader->answer = TreeAnswer::read({});
    auto readOnce = [&queues, reader] {
        return readBlocking(queues, "stopped", [reader] { return reader->readTree("stopped"); });
    };
    auto first = std::async(std::launch::async, readOnce);
    // Stopping has to meet the first read while it runs, so wait until it is inside `readTree`.
    while (reader->running.load() == 0)
        std::this_thread::sleep_for(1ms);
    // This thread may reach the queue before or after the stop. Either way the answer is noAnswer,
    // so the test does not depend on the order.
    auto queued = std::async(std::launch::async, readOnce);
    queues.stop();
    EXPECT_EQ(readOnce(), TreeAnswer::noAnswer());
    EXPECT_EQ(first.get(), TreeAnswer::read({}));
    EXPECT_EQ(queued.get(), TreeAnswer::noAnswer());
    // Only the first read ever reached the reader.
    EXPECT_EQ(reader->reads, 1);
    queues.join();
}

TEST(TreeReaderTest, ATapAimsAtTheMiddleOfTheVisiblePart) {
    const ScreenSize screen{400, 800};
    struct Case {
        const char* what;
        ElementFrame frame;
        std::optional<std::pair<double, double>> point;
    };
    // The frame is cut to the screen first, then its middle is divided by the screen size. Half
    // off the right, 300...500 is cut to 300...400, whose middle 350 / 400 gives 0.875. Half
    // above, -40...40 is cut to 0...40, and 20 / 800 gives 0.025. A frame that begins at the edge
    // or has no width leaves nothing to aim at.
    const Case cases[] = {
        {"inside", {100, 200, 200, 100}, std::pair{0.5, 0.3125}},
        {"half off the right", {300, 0, 200, 80}, std::pair{0.875, 0.05}},
        {"half above", {0, -40, 400, 80}, std::pair{0.5, 0.025}},
        {"outside", {400, 0, 10, 10}, std::nullopt},
        {"empty", {10, 10, 0, 10}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visibleMiddle(c.frame, screen), c.point) << c.what;
}

}  // namespace
}  // namespace lumvane::input
