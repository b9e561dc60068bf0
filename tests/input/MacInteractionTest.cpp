/*
 * Checks how a MacInteraction reader turns log output into touch callbacks, and when it starts,
 * restarts and stops the stream that supplies it. Each fixture hands the reader its own launcher
 * and a fake clock. In the first every start fails, so log text is fed in through takeChunk; in
 * the second a start runs a real child process. Calls to setWatching drive the starts, spaced by
 * the time since the last one, and stopStream ends them for good.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <future>

#include "input/MacInteraction.h"
#include "simulators/ChildProcess.h"
#include "simulators/feeds/FeedsFixture.h"
#include "support/FakeClock.h"

namespace lumvane::input {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTouch =
    R"({"eventMessage":"Digitizer token: 0x1; down; finger 1","category":"TouchEvents"})"
    "\n";

struct MacInteractionTest : ::testing::Test {
    // The clock and the counters come before the reader, which is built from them and so is
    // destroyed first.
    lumvane::testing::FakeClock clock;
    std::atomic<int> touches{0};
    std::atomic<int> starts{0};
    std::shared_ptr<MacInteraction> reader = MacInteraction::make(
        "UDID-1", [this] { ++touches; },
        [this](const std::string& predicate,
               simulators::SimulatorLogStream::Handler) -> core::Result<MacInteraction::Process, int> {
            EXPECT_EQ(predicate, R"(process == "backboardd" AND category == "TouchEvents")");
            ++starts;
            return core::Failure(ENOENT);
        },
        clock);
};

TEST_F(MacInteractionTest, PassesOnAtMostOneTouchPerHalfSecond) {
    reader->takeChunk(std::string(kTouch) + std::string(kTouch));
    EXPECT_EQ(touches, 1);
    clock.advance(300ms);
    reader->takeChunk(kTouch);
    EXPECT_EQ(touches, 1);
    clock.advance(300ms);
    // 600 ms have passed since the touch that got through but only 300 ms since the dropped one,
    // so a dropped touch does not restart the half second.
    reader->takeChunk(kTouch);
    EXPECT_EQ(touches, 2);
}

TEST_F(MacInteractionTest, OnlyWholeLinesWithAPhaseAreTouches) {
    reader->takeChunk("{\"eventMessage\":\"Digitizer token: 0x1; cancel;\"}\n");
    EXPECT_EQ(touches, 0);
    reader->takeChunk(
        "{\"eventMessage\":\"Digitizer token: 0x1; cancel;\"}\n{\"eventMessage\":\"Digitizer to");
    EXPECT_EQ(touches, 0);
    // This completes the JSON begun in the last chunk, but a line counts only once its newline
    // arrives.
    reader->takeChunk("ken: 0x1; up;\"}");
    EXPECT_EQ(touches, 0);
    reader->takeChunk("\n");
    EXPECT_EQ(touches, 1);
}

TEST_F(MacInteractionTest, RetriesAFailedStartAfterThirtySecondsAndNeverOnceStopped) {
    feeds::testing::CapturedLog log;
    reader->setWatching(true);
    reader->setWatching(true);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(log.count("could not read touches on UDID-1 from the Mac: No such file or directory"), 1u);
    clock.advance(29s);
    reader->setWatching(true);
    EXPECT_EQ(starts, 1);
    clock.advance(1s);
    // At 30 s the retry is due. Ceasing to watch does not reset that wait, and with no stream
    // running it logs no stop.
    reader->setWatching(false);
    reader->setWatching(true);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(log.count("stopped reading touches on UDID-1 from the Mac: no View only session watches it"),
              0u);

    reader->stopStream();
    clock.advance(60s);
    reader->setWatching(true);
    EXPECT_EQ(starts, 2);
}

// A reader whose log streams start: each is a child that runs until the test ends it.
struct RunningMacInteractionTest : ::testing::Test {
    // Holds the child and a future that its termination handler fulfils. Waiting on one that has
    // ended returns at once, so TearDown can go through streams a test already ended.
    struct Started {
        MacInteraction::Process process;
        std::shared_future<void> ended;
    };

    // Ends `started` as a dying log stream would, and waits until its end is noticed.
    static void kill(const Started& started) {
        started.process->killGroup();
        started.ended.wait();
    }

    void TearDown() override {
        // Stopping the reader first keeps it from starting a stream that the loop would miss.
        reader->stopStream();
        for (const auto& started : streams)
            kill(started);
    }

    lumvane::testing::FakeClock clock;
    std::vector<Started> streams;
    std::shared_ptr<MacInteraction> reader = MacInteraction::make(
        "UDID-1", [] {},
        [this](const std::string&,
               simulators::SimulatorLogStream::Handler) -> core::Result<MacInteraction::Process, int> {
            auto process = simulators::ChildProcess::make(simulators::SpawnRequest{"/bin/sleep", {"600"}});
            auto ended = std::make_shared<std::promise<void>>();
            // The handler is set before the launch so that even an immediate exit is noticed. It
            // shares ownership of the promise, which therefore outlives this function.
            process->setTerminationHandler([ended] { ended->set_value(); });
            if (const auto launched = process->launch(); !launched)
                return core::Failure(launched.error());
            streams.push_back({process, ended->get_future().share()});
            return process;
        },
        clock);
};

TEST_F(RunningMacInteractionTest, ADeadStreamStartsAgainThirtySecondsAfterItsStartAndStopEndsIt) {
    feeds::testing::CapturedLog log;
    const std::string reading = "reading touches on UDID-1 from the Mac itself";
    const std::string stopped =
        "stopped reading touches on UDID-1 from the Mac: no View only session watches it";
    reader->setWatching(true);
    reader->setWatching(true);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(log.count(reading), 1u);

    // The stream dies: it starts again at the first call 30 s after its start, not before.
    kill(streams[0]);
    clock.advance(29s);
    reader->setWatching(true);
    EXPECT_EQ(streams.size(), 1u);
    clock.advance(1s);
    reader->setWatching(true);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(log.count(reading), 2u);

    // Nobody watches: the running stream is interrupted and the stop is logged once.
    reader->setWatching(false);
    streams[1].ended.wait();
    EXPECT_EQ(streams[1].process->terminationStatus(), SIGINT);
    reader->setWatching(false);
    EXPECT_EQ(log.count(stopped), 1u);

    // Watched again within 30 s of the last start: it waits for those 30 s.
    clock.advance(10s);
    // The clock stands at 40 s and the last start was at 30 s, so only 10 s have passed; the next
    // advance brings it to 60 s, when the start is due.
    reader->setWatching(true);
    EXPECT_EQ(streams.size(), 2u);
    clock.advance(20s);
    reader->setWatching(true);
    ASSERT_EQ(streams.size(), 3u);

    // Stopped for good: the stream is interrupted without a line, and nothing starts it again.
    reader->stopStream();
    streams[2].ended.wait();
    EXPECT_EQ(streams[2].process->terminationStatus(), SIGINT);
    clock.advance(60s);
    reader->setWatching(true);
    reader->setWatching(false);
    EXPECT_EQ(streams.size(), 3u);
    EXPECT_EQ(log.count(stopped), 1u);
    EXPECT_EQ(log.count(reading), 3u);
}

}  // namespace
}  // namespace lumvane::input
