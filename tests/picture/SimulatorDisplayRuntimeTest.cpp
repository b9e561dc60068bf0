/*
 * These tests drive a real simulator display end to end: the fixture looks a device up by name,
 * opens its display, starts it with handlers that record into a shared Seen, and waits there for
 * frames and still reports. The display runs on the fixture's context thread while the test body
 * runs on its own, so both sides go through the mutex in Seen. A display has to be opened before
 * it is started, and a simulator named "iPhone 16" must already be booted, since the tests that
 * use it never boot it. Touches, screen switches and rotations are sent from outside the display,
 * and the tests then check what it delivers.
 */
#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <thread>

#include "exec/BlockingPool.h"
#include "picture/FrameGate.h"
#include "picture/SamePixels.h"
#include "picture/SimulatorDisplay.h"
#include "platform/simulator/RuntimeDevices.h"
#include "platform/simulator/RuntimeProtocol.h"
#include "platform/simulator/ServiceConnection.h"
#include "simulators/CoreSimulator.h"
#include "simulators/SimulatorCatalog.h"
#include "simulators/SimulatorScreen.h"
#include "simulators/ToolRunner.h"
#include "simulators/Xcode.h"
#include "support/RunOn.h"
#include "support/TempFolder.h"

namespace lumvane::picture {
namespace {

using namespace std::chrono_literals;
namespace protocol = platform::protocol;

// What a display handed to its handlers, waited for from the test's thread.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DisplayFrame> frames;
    int stills = 0;
    std::vector<std::chrono::nanoseconds> retries;

    // The predicate runs with the mutex held, so it reads the fields directly; calling
    // frameCount() or lastFrame() from it would lock the same mutex twice. The result is false
    // when the limit passes with the predicate still false.
    template <typename Predicate>
    bool waitFor(Predicate done, std::chrono::seconds limit = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return done(); });
    }
};

// The simulator runtime of the build with a device set and a service of this test's own; the
// displays run on a thread of the test.
class SimulatorDisplayRuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        lumvane::platform::useOwnRuntime(home);
        simulators::reloadCoreSimulatorForTest(LUMVANE_RUNTIME_ROOT);
        // The work guard keeps run() from returning while the context has nothing to do, so this
        // thread is there for displays opened later.
        runner = std::thread([this] { context.run(); });
    }
    void TearDown() override {
        // The order matters: the display is released while its thread still runs, then the guard
        // goes so that run() can return once no work is left. Joining with the guard in place
        // would block forever.
        display.reset();
        work.reset();
        runner.join();
        (void)platform::stopService();
    }

    // Gives the first simulator of that name. A failed listing and an unknown name both come back
    // as an empty string, so callers check for that before opening.
    std::string udidOf(const std::string& name) {
        const auto listed = catalog.listBlocking();
        if (!listed)
            return {};
        for (const auto& simulator : *listed) {
            if (simulator.name == name)
                return simulator.identifier;
        }
        return {};
    }
    // Opens the simulator's display as the video source does, on a context of its own.
    std::shared_ptr<SimulatorDisplay> open(const std::string& udid) {
        // Only the opening coroutine runs on this local context; the services are built with the
        // fixture's context, which outlives this call.
        asio::io_context opening;
        auto services = SimulatorDisplay::services(context, blocking, notes, xcode);
        // Records each postponed read for the grid test. It does not notify, so a waitFor() on
        // retries alone would not be woken by one.
        services.retryScheduledForTest = [this](std::chrono::nanoseconds delay) {
            std::scoped_lock lock(seen.mutex);
            seen.retries.push_back(delay);
        };
        return testing::runOn(opening, SimulatorDisplay::open(udid, std::move(services)));
    }
    void start(SimulatorDisplay& opened) {
        opened.start(
            [this](const DisplayFrame& frame) {
                std::scoped_lock lock(seen.mutex);
                seen.frames.push_back(frame);
                seen.changed.notify_all();
            },
            [this] {
                std::scoped_lock lock(seen.mutex);
                ++seen.stills;
                seen.changed.notify_all();
            });
    }
    std::size_t frameCount() {
        std::scoped_lock lock(seen.mutex);
        return seen.frames.size();
    }
    // Needs at least one recorded frame, because back() on an empty vector is undefined. The copy
    // stays usable after the lock is gone, while new frames are being appended.
    DisplayFrame lastFrame() {
        std::scoped_lock lock(seen.mutex);
        return seen.frames.back();
    }
    // Opens and starts the display of the booted iPhone and waits until its screen is still; the
    // iPhone's UDID, or nothing when that failed.
    std::string showStillIPhone() {
        const auto udid = udidOf("iPhone 16");
        display = udid.empty() ? nullptr : open(udid);
        if (!display)
            return {};
        start(*display);
        return seen.waitFor([&] { return seen.stills >= 1; }) ? udid : std::string();
    }
    // A tap on the first icon of the home screen, which opens its app over the whole screen.
    void tapFirstIcon(const std::string& udid) {
        auto service = platform::ServiceConnection::connect({});
        ASSERT_TRUE(service);
        // Both phases go over one connection, Start before End. A failed ASSERT_TRUE leaves only
        // this helper, and the calling test carries on to its own wait.
        for (const auto phase : {platform::TouchPhase::Start, platform::TouchPhase::End}) {
            ASSERT_TRUE(protocol::call<protocol::Touch>(
                **service, {udid, phase, platform::TouchEdge::None, 0.40, 0.106, 1}, 5s));
        }
    }
    void light(const std::string& udid, std::uint32_t screen) {
        auto service = platform::ServiceConnection::connect({});
        ASSERT_TRUE(service);
        ASSERT_TRUE(protocol::call<protocol::LightDisplay>(**service, {udid, screen}, 5s));
    }

    // Members are destroyed in reverse order, so the catalog and the notes, which use xcode, go
    // before it, and the guard goes before its context.
    testing::TempFolder home;
    core::BlockingPool blocking;
    simulators::XcodeLookup xcode;
    simulators::SimulatorCatalog catalog{xcode};
    simulators::ScreenNotes notes{
        [this](const std::string& id) { return simulators::askActiveDisplay(xcode, id); }};
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(context);
    std::thread runner;
    Seen seen;
    std::shared_ptr<SimulatorDisplay> display;
};

TEST_F(SimulatorDisplayRuntimeTest, TheBootedScreenArrivesAsFramesAndAStillScreenAddsNone) {
    const auto udid = udidOf("iPhone 16");
    ASSERT_FALSE(udid.empty());
    display = open(udid);
    ASSERT_TRUE(display);
    start(*display);
    ASSERT_TRUE(seen.waitFor([&] { return !seen.frames.empty(); }, 5s));
    const auto first = lastFrame();
    EXPECT_EQ(first.nativeWidth, 1179);
    EXPECT_EQ(first.nativeHeight, 2556);
    // The picture is a scaled copy of the surface with its proportions kept: 1392 / 2556 is about
    // 0.545, and 1179 times that is about 642.
    EXPECT_EQ(first.buffer->width, 642);
    EXPECT_EQ(first.buffer->height, 1392);
    EXPECT_EQ(first.quarterTurns, 0);
    EXPECT_EQ(notes.freshScreen(udid, core::Clock::system().sinceBoot()),
              (simulators::SimulatorScreen{1, false}));

    // The ticks report the still screen; whatever the runtime draws meanwhile (a clock turning
    // a minute) is delivered only when its pixels differ.
    ASSERT_TRUE(seen.waitFor([&] { return seen.stills >= 3; }));
    // Held for the whole loop, so the frame handler cannot append and move the vector's elements
    // during the comparison. With a single frame there is no pair and the loop passes.
    std::scoped_lock lock(seen.mutex);
    for (std::size_t i = 1; i < seen.frames.size(); ++i)
        EXPECT_FALSE(hasSamePixels(*seen.frames[i - 1].buffer, *seen.frames[i].buffer));
}

TEST_F(SimulatorDisplayRuntimeTest, AChangeIsPublishedWithinOneGridStep) {
    const auto udid = showStillIPhone();
    ASSERT_FALSE(udid.empty());
    // Both values are taken before the tap, so the wait compares with the picture that the opening
    // app replaces.
    const std::size_t before = frameCount();
    const auto still = lastFrame();

    tapFirstIcon(udid);
    ASSERT_TRUE(seen.waitFor([&] {
        return seen.frames.size() > before && !hasSamePixels(*still.buffer, *seen.frames.back().buffer);
    }));
    std::scoped_lock lock(seen.mutex);
    // A wait for a slot is never longer than the distance between two slots. The loop also passes
    // when no read had to be postponed.
    for (const auto retry : seen.retries)
        EXPECT_LE(retry, FrameGate::kStep);
}

TEST_F(SimulatorDisplayRuntimeTest, ARotationIsReadAndDeliveredWithTheNewTurns) {
    const auto udid = showStillIPhone();
    ASSERT_FALSE(udid.empty());

    const auto rotated = simulators::runTool(xcode.current().devicectlPath(),
                                             {"device", "orientation", "rotate", "--device", udid, "left"},
                                             std::nullopt, false, {}, 10);
    ASSERT_TRUE(rotated && rotated->status == 0);
    ASSERT_TRUE(seen.waitFor([&] { return seen.frames.back().quarterTurns != 0; }));
    const auto turned = lastFrame();
    // The wait above only proves that the screen turned; the exact turn is compared with what the
    // device itself reports.
    EXPECT_EQ(turned.quarterTurns, simulators::backboardOrientation(*simulators::coreSimulatorDevice(udid)));
    // The surface keeps its portrait size in every orientation.
    EXPECT_EQ(turned.nativeWidth, 1179);
    EXPECT_EQ(turned.nativeHeight, 2556);
}

TEST_F(SimulatorDisplayRuntimeTest, ClosingADisplayThatNeverStartedRunsOnlyItsCompletion) {
    const auto udid = udidOf("iPhone 16");
    ASSERT_FALSE(udid.empty());
    display = open(udid);
    ASSERT_TRUE(display);
    std::promise<void> closed;
    display->close([&] { closed.set_value(); });
    // The completion refers to the local promise, so the test waits for it here before going on.
    ASSERT_EQ(closed.get_future().wait_for(5s), std::future_status::ready);
    // This wait is expected to run out, so a passing test spends the full second here.
    EXPECT_FALSE(seen.waitFor([&] { return !seen.frames.empty() || seen.stills > 0; }, 1s));
    EXPECT_FALSE(notes.freshScreen(udid, core::Clock::system().sinceBoot()));
}

TEST_F(SimulatorDisplayRuntimeTest, AnUnknownSimulatorHasNoDisplay) {
    EXPECT_FALSE(open("00000000-0000-4000-8000-000000000000"));
}

TEST_F(SimulatorDisplayRuntimeTest, ATwoScreenDeviceShowsTheLitScreenAndFollowsASwitch) {
    const auto udid = udidOf("iPhone 16 with External Display");
    ASSERT_FALSE(udid.empty());
    // This device is booted by the test itself, and a status other than 0 ends the test before any
    // display is opened.
    const auto booted =
        simulators::runTool(xcode.current().simctlPath(), {"boot", udid}, std::nullopt, false, {}, 60);
    ASSERT_TRUE(booted && booted->status == 0);
    // Screen 2 is lit before the display opens, so the first frame must already have that screen's
    // size, 1280 by 720.
    light(udid, 2);
    display = open(udid);
    ASSERT_TRUE(display);
    start(*display);
    ASSERT_TRUE(seen.waitFor([&] { return !seen.frames.empty(); }));
    EXPECT_EQ(lastFrame().nativeWidth, 1280);
    EXPECT_EQ(lastFrame().nativeHeight, 720);
    EXPECT_EQ(notes.freshScreen(udid, core::Clock::system().sinceBoot()),
              (simulators::SimulatorScreen{2, true}));

    // The system lights the main screen again and draws on it: the display follows.
    light(udid, 1);
    ASSERT_TRUE(seen.waitFor([&] { return seen.stills >= 1; }));
    tapFirstIcon(udid);
    // The width tells the screens apart: 1280 belongs to screen 2 and 1179 to screen 1.
    ASSERT_TRUE(seen.waitFor([&] { return seen.frames.back().nativeWidth == 1179; }));
    EXPECT_EQ(lastFrame().nativeHeight, 2556);
    EXPECT_EQ(lastFrame().quarterTurns, lastFrame().interfaceQuarterTurns);
    EXPECT_EQ(notes.freshScreen(udid, core::Clock::system().sinceBoot()),
              (simulators::SimulatorScreen{1, true}));
}

}  // namespace
}  // namespace lumvane::picture
