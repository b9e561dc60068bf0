#include <gtest/gtest.h>

#include <cerrno>

#include "input/MacInteraction.h"
#include "simulators/feeds/FeedsFixture.h"
#include "support/FakeClock.h"

namespace lumvane::input {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTouch =
    R"({"eventMessage":"Digitizer token: 0x1; down; finger 1","category":"TouchEvents"})"
    "\n";

struct MacInteractionTest : ::testing::Test {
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
    reader->takeChunk(kTouch);
    EXPECT_EQ(touches, 2);
}

TEST_F(MacInteractionTest, OnlyWholeLinesWithAPhaseAreTouches) {
    reader->takeChunk("{\"eventMessage\":\"Digitizer token: 0x1; cancel;\"}\n");
    EXPECT_EQ(touches, 0);
    reader->takeChunk(
        "{\"eventMessage\":\"Digitizer token: 0x1; cancel;\"}\n{\"eventMessage\":\"Digitizer to");
    EXPECT_EQ(touches, 0);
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

}  // namespace
}  // namespace lumvane::input
