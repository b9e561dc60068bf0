/*
 * Drives the meter that picks a picture quality from how busy a link is. Requests are recorded
 * into a window, and the first one at least a second after its start decides: a step down, a step
 * up or no change, after which a new window begins. Most tests set the meter's public fields to a
 * chosen state, play one window and read the fields back. One test runs several windows on a
 * single meter to show the steps in sequence.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "picture/LinkMeter.h"

namespace lumvane::picture {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr core::BootTime kMeterStart = 100s;

// One measuring window as the frame delivery feeds it: `offered` frames published, `sent`
// requests, all but the last at the window's start and the last at its end, which carries all the
// waited seconds (so that busy and the rate come out exactly as written).
struct Window {
    milliseconds length;
    std::int64_t offered;
    std::int64_t sent;
    // In seconds. Divided by the window's length it gives the busy share: 1.6 waited over 2 s is
    // 0.8.
    double waited;
};

// Returns the last request's answer, the new quality if it changed. The frames are added first,
// because the deciding request compares them with those sent and then clears both.
std::optional<Quality> play(LinkMeter& meter, const Window& window) {
    meter.offered += window.offered;
    // Copied, since a deciding request moves the meter's own window start.
    const auto start = meter.windowStart;
    for (std::int64_t request = 1; request < window.sent; ++request)
        EXPECT_EQ(meter.record(start, 0), std::nullopt);
    return meter.record(start + window.length, window.waited);
}

// What a meter holds after one decided window; instants are relative to the window's end.
struct Expected {
    std::optional<Quality> changed;
    Quality quality = Quality::best;
    std::int64_t framesPerSecond = 0;
    std::int64_t calmInARow = 0;
    double upWait = 3;
    std::optional<milliseconds> nextUp;
    std::optional<milliseconds> lastUp;
};

struct WindowCase {
    std::string name;
    // Sets up the meter before the window; `end` is when the window will end.
    std::function<void(LinkMeter& meter, core::BootTime end)> before;
    Window window;
    Expected expected;
};

// A step down needs three things together: busy at 0.8 or more, fewer than 20 frames a second, and
// an offered frame not taken. The rows around that case each break one of them. A calm window is
// busy at 0.3 or less; anything above ends the run.
TEST(LinkMeter, OneWindowDecides) {
    const auto nothing = [](LinkMeter&, core::BootTime) {};
    const std::vector<WindowCase> cases = {
        {"nine offered frames change nothing but the rate",
         [](LinkMeter& m, core::BootTime) { m.calmInARow = 2; },
         {1s, 9, 5, 1.0},
         {.framesPerSecond = 5, .calmInARow = 2}},
        {"busy 0.8 at 19 a second with a frame missed steps down",
         nothing,
         {1s, 20, 19, 0.8},
         {.changed = Quality::medium, .quality = Quality::medium, .framesPerSecond = 19, .nextUp = 3s}},
        {"20 a second is quick enough", nothing, {2s, 41, 40, 1.6}, {.framesPerSecond = 20}},
        {"a page that took every offered frame keeps its quality",
         nothing,
         {1s, 19, 19, 1.0},
         {.framesPerSecond = 19}},
        {"busy just under 0.8 keeps the quality", nothing, {1s, 20, 10, 0.79}, {.framesPerSecond = 10}},
        {"a step down ends the calm run",
         [](LinkMeter& m, core::BootTime) { m.calmInARow = 2; },
         {1s, 20, 10, 0.9},
         {.changed = Quality::medium, .quality = Quality::medium, .framesPerSecond = 10, .nextUp = 3s}},
        {"busy 0.3 is calm", nothing, {1s, 20, 20, 0.3}, {.framesPerSecond = 20, .calmInARow = 1}},
        {"busy over 0.3 ends the calm run",
         [](LinkMeter& m, core::BootTime) { m.calmInARow = 2; },
         {1s, 20, 20, 0.31},
         {.framesPerSecond = 20}},
        {"the third calm window steps up once the up wait has passed",
         [](LinkMeter& m, core::BootTime end) {
             m.quality = Quality::low;
             m.calmInARow = 2;
             // The up wait ends exactly when the window does, which already counts as passed.
             m.nextUp = end;
             m.lastUp = end - 10s;
         },
         {1s, 20, 20, 0.1},
         {.changed = Quality::medium,
          .quality = Quality::medium,
          .framesPerSecond = 20,
          .nextUp = 0ms,
          .lastUp = 0ms}},
        {"a third calm window inside the up wait keeps counting",
         [](LinkMeter& m, core::BootTime end) {
             m.quality = Quality::medium;
             m.calmInARow = 2;
             // One millisecond short of the end is enough to hold the step back; the run goes on
             // to 3 and is not lost.
             m.nextUp = end + 1ms;
         },
         {1s, 20, 20, 0.1},
         {.quality = Quality::medium, .framesPerSecond = 20, .calmInARow = 3, .nextUp = 1ms}},
        {"best stays best, and its calm run starts over at the third calm window",
         [](LinkMeter& m, core::BootTime) { m.calmInARow = 2; },
         {1s, 20, 20, 0.1},
         {.framesPerSecond = 20}},
        {"lowest stays lowest and keeps its up wait",
         [](LinkMeter& m, core::BootTime end) {
             m.quality = Quality::lowest;
             m.calmInARow = 1;
             m.upWait = 6;
             m.nextUp = end - 1s;
             // A step down this soon after a step up would double the wait. At the lowest quality
             // there is no step, so the wait and both instants stay.
             m.lastUp = end - 2s;
         },
         {1s, 20, 10, 0.9},
         {.quality = Quality::lowest, .framesPerSecond = 10, .upWait = 6, .nextUp = -1s, .lastUp = -2s}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkMeter meter(kMeterStart);
        const auto end = kMeterStart + c.window.length;
        // Has to come before the window is played, as the deciding request reads these fields.
        c.before(meter, end);
        // Turns a row's offsets into instants. None stays none, which means the step never
        // happened and is not the same as an offset of 0 ms.
        const auto relative = [&](std::optional<milliseconds> offset) -> std::optional<core::BootTime> {
            if (!offset)
                return std::nullopt;
            return end + *offset;
        };

        EXPECT_EQ(play(meter, c.window), c.expected.changed);
        EXPECT_EQ(meter.quality, c.expected.quality);
        EXPECT_EQ(meter.framesPerSecond, c.expected.framesPerSecond);
        EXPECT_EQ(meter.calmInARow, c.expected.calmInARow);
        EXPECT_EQ(meter.upWait, c.expected.upWait);
        EXPECT_EQ(meter.nextUp, relative(c.expected.nextUp));
        EXPECT_EQ(meter.lastUp, relative(c.expected.lastUp));
        // Every decided window starts a new one.
        EXPECT_EQ(meter.windowStart, end);
        EXPECT_EQ(meter.waiting, 0);
        // Left uncleared, these counts would flow into the next window and distort its rate and
        // its check for missed frames.
        EXPECT_EQ(meter.offered, 0);
        EXPECT_EQ(meter.sent, 0);
    }
}

TEST(LinkMeter, UpWaitDoublesWhenAStepDownFollowsAStepUpClosely) {
    struct Case {
        double upWait;
        milliseconds sinceLastUp;
        double doubled;
    };
    // Close means under 5 s: 4,999 ms doubles 6 to 12, while 5 s leaves it at 6. The wait is
    // capped at 30, so 24 gives 30 and not 48.
    const std::vector<Case> cases = {
        {3, 4s, 6}, {6, 4s, 12}, {12, 4s, 24}, {24, 4s, 30}, {30, 4s, 30}, {6, 5s, 6}, {6, 4999ms, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.upWait << " s, step up " << c.sinceLastUp.count() << " ms before");
        LinkMeter meter(kMeterStart);
        const auto end = kMeterStart + 1s;
        meter.upWait = c.upWait;
        meter.lastUp = end - c.sinceLastUp;
        // 10 of 20 frames at busy 0.9 is a sure step down, so only the up wait differs between
        // rows.
        EXPECT_EQ(play(meter, {1s, 20, 10, 0.9}), Quality::medium);
        EXPECT_EQ(meter.upWait, c.doubled);
        // The next step up is counted from the window's end with the wait already doubled: 3 s
        // becomes 6 s after the end.
        EXPECT_EQ(meter.nextUp,
                  end + std::chrono::round<milliseconds>(std::chrono::duration<double>(c.doubled)));
    }
}

TEST(LinkMeter, UpWaitReturnsTo3sOnceTheLastStepUpIsOver15sOld) {
    struct Case {
        std::optional<milliseconds> sinceLastUp;
        double upWait;
    };
    // Exactly 15 s still keeps the 24; one millisecond more returns it to 3, as does never having
    // stepped up.
    const std::vector<Case> cases = {{15s, 24}, {15001ms, 3}, {std::nullopt, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "step up " << (c.sinceLastUp ? c.sinceLastUp->count() : -1) << " ms before");
        LinkMeter meter(kMeterStart);
        const auto end = kMeterStart + 1s;
        meter.upWait = 24;
        if (c.sinceLastUp)
            meter.lastUp = end - *c.sinceLastUp;
        // Neither busy nor calm.
        EXPECT_EQ(play(meter, {1s, 20, 20, 0.5}), std::nullopt);
        EXPECT_EQ(meter.upWait, c.upWait);
    }
}

TEST(LinkMeter, StepsDownAtOnceAndUpAfterThreeCalmWindowsAndTheUpWait) {
    LinkMeter meter(kMeterStart);
    EXPECT_EQ(meter.quality, Quality::best);

    // A window under 1 s decides nothing, however busy; the next request after 1 s decides over the
    // whole 1.2 s.
    EXPECT_EQ(play(meter, {900ms, 40, 19, 0.9}), std::nullopt);
    EXPECT_EQ(meter.windowStart, kMeterStart);
    EXPECT_EQ(meter.sent, 19);
    EXPECT_EQ(meter.framesPerSecond, 0);
    // The waits add up over both calls: 0.9 + 0.3 = 1.2 s in a 1.2 s window, so busy is 1.0, with
    // 20 of 40 frames taken.
    EXPECT_EQ(meter.record(kMeterStart + 1200ms, 0.3), Quality::medium);
    EXPECT_EQ(meter.framesPerSecond, 17);  // 20 requests in 1.2 s
    EXPECT_EQ(meter.nextUp, kMeterStart + 4200ms);

    // Two calm windows, then the third meets the end of the up wait.
    EXPECT_EQ(play(meter, {1s, 20, 20, 0.1}), std::nullopt);
    EXPECT_EQ(play(meter, {1s, 20, 20, 0.1}), std::nullopt);
    // The three windows end 2.2, 3.2 and 4.2 s after the start, and the last is exactly the end of
    // the 3 s wait begun at 1.2 s.
    EXPECT_EQ(play(meter, {1s, 20, 20, 0.1}), Quality::best);
    EXPECT_EQ(meter.lastUp, kMeterStart + 4200ms);
    EXPECT_EQ(meter.calmInARow, 0);
}

TEST(VideoReading, MergedTakesTheLowerRateAndTheLongerKnownRoundTrip) {
    struct Case {
        VideoReading first;
        VideoReading second;
        VideoReading merged;
    };
    // A missing round trip is unknown, not zero, so the known one wins from either side; the first
    // two rows are one pair in both orders. Only when both are missing does the result have none.
    const std::vector<Case> cases = {
        {{30, std::nullopt}, {24, 0.05}, {24, 0.05}},
        {{24, 0.05}, {30, std::nullopt}, {24, 0.05}},
        {{30, 0.02}, {30, 0.05}, {30, 0.05}},
        {{10, std::nullopt}, {20, std::nullopt}, {10, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.first.merged(c.second), c.merged);
}

}  // namespace
}  // namespace lumvane::picture
