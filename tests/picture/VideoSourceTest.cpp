/*
 * Checks how a video source opens, keeps and closes a simulator's display, and what its pictures
 * change in the viewers' state. A refresh asks for the next prepared display and starts it; the
 * display keeps the handlers it is given, so a test delivers pictures by calling them. Time moves
 * only when a test advances the clock, and timers run only when fired, separately from the clock.
 * Closing has two steps: the source asks for it, then the test runs the kept completion, which
 * lets tests look at the state in between or finish closings late.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <deque>
#include <future>
#include <memory>
#include <vector>

#include "picture/VideoSource.h"
#include "picture/ViewerFakes.h"
#include "picture/Viewers.h"
#include "support/FakeClock.h"
#include "texts/PictureTexts.h"

namespace lumvane::picture {
namespace {

using access::PageClaims;
using access::VideoHolder;
using simulators::Simulator;
using testing::FakeDisplay;
using testing::FakeTimers;
using testing::FakeVideoPeers;
using testing::FakeViewerConnection;
using namespace std::chrono_literals;

// Members are built in the order written and destroyed in reverse. The source is given the
// viewers, peers, main executor, timers and clock, so it has to stay below them.
class VideoSourceTest : public ::testing::Test {
  protected:
    // The source needs the viewers when it is built, so the link from the viewers back to it can
    // be made only here, once both exist.
    void SetUp() override {
        viewers->withState([&](Viewers::State& state) { state.source = source; });
    }

    // Runs one refresh to its end, the steps after the opening on the main executor.
    void refresh(std::vector<Simulator> listing) {
        // An exception that leaves the coroutine arrives in the completion handler, so it is kept
        // here and thrown again on the test's own thread, where it fails the test.
        std::exception_ptr failure;
        asio::co_spawn(context, source->refresh(std::move(listing)),
                       [&](std::exception_ptr e) { failure = e; });
        // The spawned coroutine counts as work for the context, so run() comes back only when the
        // refresh has finished.
        context.run();
        // A context that has run out of work stays stopped, and the next run() would return at
        // once without doing the refresh.
        context.restart();
        if (failure)
            std::rethrow_exception(failure);
    }
    void refresh() { refresh({iPhone}); }

    // Waits until the main executor has run what was posted to it so far.
    void drainMain() {
        // The promise is a marker queued behind the earlier work; waiting for it relies on the
        // executor running work in the order posted.
        std::promise<void> done;
        main->post([&] { done.set_value(); });
        done.get_future().wait();
    }

    // Opens a display through a refresh while the simulator is watched.
    std::shared_ptr<FakeDisplay> openDisplay() {
        // The display must be queued, and the watch begun, before the refresh, which opens nothing
        // for a simulator nobody wants. The watch lasts 3 seconds, so a test that advances the
        // clock by 4 has ended it.
        auto display = std::make_shared<FakeDisplay>();
        opened.push_back(display);
        viewers->keepWatched(3s);
        refresh();
        return display;
    }

    // The frame states a size of 1179 by 2556 while its grey picture is only 160 by 352, so a
    // native size seen in the state must come from the frame's own fields.
    static void deliver(FakeDisplay& display, int quarterTurns = 0, int interfaceQuarterTurns = 0) {
        display.onFrame(
            DisplayFrame{testing::greyPicture(), 1179, 2556, quarterTurns, interfaceQuarterTurns});
    }

    Viewers::VideoStatus status() {
        return viewers->withState([](Viewers::State& state) { return state.status; });
    }
    FrameRef latest() {
        return viewers->withState([](Viewers::State& state) { return state.latest; });
    }

    testing::FakeClock clock;
    asio::io_context context;
    std::shared_ptr<core::MainExecutor> main = std::make_shared<core::ThreadMainExecutor>();
    std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>();
    std::shared_ptr<FakeVideoPeers> peers = std::make_shared<FakeVideoPeers>();
    // Replies run at once on the calling thread, so none is left waiting when a call returns.
    std::shared_ptr<Viewers> viewers = std::make_shared<Viewers>(
        std::make_shared<PageClaims>(), clock, [](core::UniqueFunction<void()> reply) { reply(); }, timers);
    // What the next openings give, in order; none is a display that cannot be opened.
    std::deque<std::shared_ptr<Display>> opened;
    int openings = 0;
    // Requests are only counted. No refresh follows from one, so a test has to call refresh()
    // itself.
    int refreshRequests = 0;
    std::shared_ptr<VideoSource> source = std::make_shared<VideoSource>(VideoSource::Setup{
        "UDID-1",
        viewers,
        peers,
        [this](std::string) -> asio::awaitable<std::shared_ptr<Display>> {
            // Counted before the queue is looked at, so an opening that gives no display counts
            // too.
            openings += 1;
            auto next = opened.empty() ? nullptr : opened.front();
            if (!opened.empty())
                opened.pop_front();
            co_return next;
        },
        [this] { refreshRequests += 1; },
        main,
        timers,
        &clock,
    });
    // Its identifier is the one the source was set up with; a listing entry with another
    // identifier is not the target.
    Simulator iPhone{"UDID-1", "iPhone 17", simulators::SimulatorFamily::iPhone, "iOS 26.0", true};
    VideoHolder ana{core::Uuid::random(), "ana"};
};

TEST_F(VideoSourceTest, ARefreshWhileOpenAndWantedChangesNothing) {
    auto display = openDisplay();
    EXPECT_EQ(display->starts, 1);
    EXPECT_EQ(status(),
              (Viewers::VideoStatus{VideoState::showing, core::WebText::plain("iPhone 17 · iOS 26.0")}));
    // The planted error serves as a marker: a refresh that wrote the status again would replace
    // the "x".
    viewers->withState([](Viewers::State& state) {
        state.status = {VideoState::error, core::WebText::plain("x")};
    });

    refresh();
    EXPECT_EQ(openings, 1);
    EXPECT_EQ(status().message, core::WebText::plain("x"));
}

TEST_F(VideoSourceTest, ATargetThatIsOffOrMissingIdlesWithItsMessage) {
    struct Case {
        const char* name;
        std::vector<Simulator> listing;
        core::WebText message;
    };
    // The other simulator keeps the booted flag copied from iPhone, so both cases also show that a
    // running simulator with another identifier is not taken instead.
    auto off = iPhone;
    off.isBooted = false;
    auto other = iPhone;
    other.identifier = "UDID-2";
    for (const auto& c : {Case{"shut down", {other, off}, texts::server_msg_shut_down("iPhone 17")},
                          Case{"missing", {other}, texts::server_msg_no_simulator_booted()}}) {
        SCOPED_TRACE(c.name);
        // The completion from the first pass is never run, so the second pass opens its display
        // while the earlier one is still closing.
        auto display = openDisplay();
        refresh(c.listing);
        EXPECT_EQ(status(), (Viewers::VideoStatus{VideoState::idle, c.message}));
        EXPECT_FALSE(viewers->withState([](Viewers::State& state) { return state.simulator.has_value(); }));
        EXPECT_EQ(display->completions.size(), 1u);
    }
}

TEST_F(VideoSourceTest, NobodyWatchingStopsTheDisplayAndLogsOnlyWhenOneWasOpen) {
    for (const bool wasOpen : {true, false}) {
        SCOPED_TRACE(wasOpen ? "open" : "none open");
        std::shared_ptr<FakeDisplay> display;
        if (wasOpen) {
            display = openDisplay();
            deliver(*display);
        } else {
            // With no display to deliver a picture, one is published directly, so both passes
            // start with something to clear.
            viewers->publishFrame(std::make_shared<const Frame>(testing::greyPicture(), nullptr, 0), false);
        }
        ASSERT_TRUE(latest());
        clock.advance(4s);
        ::testing::internal::CaptureStdout();
        refresh();
        const auto logged = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(logged.find("stopped showing iPhone 17: nobody is watching") != std::string::npos, wasOpen);
        EXPECT_EQ(status(),
                  (Viewers::VideoStatus{VideoState::idle, core::WebText::plain("iPhone 17 · iOS 26.0")}));
        if (display) {
            ASSERT_EQ(display->completions.size(), 1u);
            EXPECT_TRUE(latest());  // until the display has closed
            display->completions[0]();
            EXPECT_EQ(peers->closings, 1);
        }
        // Without a display the refresh itself drops the picture; with one, the picture goes only
        // when the closing completes.
        EXPECT_FALSE(latest());
    }
}

TEST_F(VideoSourceTest, FailedOpeningsLogOnceAndShowTheError) {
    viewers->keepWatched(3s);
    // Two failed openings in a row: the second refresh tries again, but neither logs again nor
    // changes the status.
    opened = {nullptr, nullptr};
    ::testing::internal::CaptureStdout();
    refresh();
    const auto afterFirst = status();
    refresh();
    const auto logged = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(openings, 2);
    const std::string line = "could not read the screen of iPhone 17";
    EXPECT_NE(logged.find(line), std::string::npos);
    // The first and last places of the text are the same, so it was logged exactly once over both
    // refreshes.
    EXPECT_EQ(logged.find(line), logged.rfind(line));
    const Viewers::VideoStatus failing{VideoState::error,
                                       texts::server_msg_could_not_read_screen("iPhone 17")};
    EXPECT_EQ(afterFirst, failing);
    EXPECT_EQ(status(), failing);
}

TEST_F(VideoSourceTest, AFirstPictureAfterTheWatchTurnsTheErrorBackToShowing) {
    auto display = openDisplay();
    // The 60-second visit keeps the source wanted after the 3-second watch runs out; otherwise
    // nobody would be watching at the 5-second mark.
    viewers->noteVisit(ana, 60s);
    EXPECT_EQ(timers->delays(), std::vector<core::BootTime>{VideoSource::kFirstPictureWait});
    // Firing the timers does not move the clock, so the 5.0 seconds in the log line come from this
    // step.
    clock.advance(5s);
    ::testing::internal::CaptureStdout();
    timers->fire();
    // Work the timer passes to the main executor runs on another thread, so it must be done before
    // the captured output and the status are read.
    drainMain();
    const auto logged = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("no picture from the screen of iPhone 17 in 5.0 seconds: it cannot be read"),
              std::string::npos);
    EXPECT_EQ(status().state, VideoState::error);

    clock.advance(1s);
    deliver(*display);
    EXPECT_EQ(status(),
              (Viewers::VideoStatus{VideoState::showing, core::WebText::plain("iPhone 17 · iOS 26.0")}));
    EXPECT_EQ(display->completions.size(), 0u);  // the display stayed open
}

TEST_F(VideoSourceTest, ScreenTurnsAndScreenshotTurnsComeFromTheFrame) {
    struct Case {
        int quarterTurns;
        int interfaceQuarterTurns;
        int screenTurns;
        int screenshotTurns;
    };
    auto display = openDisplay();
    // The expected screenshot turns equal the difference between the two inputs modulo 4: 1 and 3
    // give -2, which is 2, and 3 and 1 give 2 directly. The screen turns are the first input
    // unchanged.
    for (const auto& c : {Case{1, 3, 1, 2}, Case{0, 0, 0, 0}, Case{3, 1, 3, 2}, Case{2, 0, 2, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.quarterTurns << " and " << c.interfaceQuarterTurns);
        deliver(*display, c.quarterTurns, c.interfaceQuarterTurns);
        viewers->withState([&](Viewers::State& state) {
            EXPECT_EQ(state.screenTurns, c.screenTurns);
            EXPECT_EQ(state.screenshotTurns, c.screenshotTurns);
            EXPECT_EQ(state.nativeSize, (std::pair{1179, 2556}));
        });
    }
}

TEST_F(VideoSourceTest, PicturesNobodyWantsAreDiscarded) {
    struct Case {
        const char* name;
        std::int64_t peers;
        bool published;
    };
    for (const auto& c : {Case{"no peer", 0, false}, Case{"one peer", 1, true}}) {
        SCOPED_TRACE(c.name);
        auto display = openDisplay();
        // The watch from the opening is over, so the number of peers alone decides whether the
        // picture is wanted.
        clock.advance(4s);  // nobody watches any more
        peers->peers = c.peers;
        // The version and the count of frames taken run on across both passes, so each pass
        // compares with what it read before delivering.
        const auto before = viewers->withState([](Viewers::State& state) { return state.frameVersion; });
        const auto taken = peers->framesTaken.load();
        deliver(*display);
        display->onStill();
        const auto after = viewers->withState([](Viewers::State& state) { return state.frameVersion; });
        EXPECT_EQ(after != before, c.published);
        // A wanted picture reaches the peers once; the still that follows hands them no second
        // frame.
        EXPECT_EQ(peers->framesTaken - taken, c.published ? 1 : 0);
        // The case without a peer runs first, before any picture has been read, so zero is the
        // right value to expect there.
        EXPECT_EQ(viewers->frameReadAt() != 0, c.published);
        source->closeDisplay();
        display->completions.at(0)();
    }
}

TEST_F(VideoSourceTest, ALateClosingOfAnOldDisplayLeavesTheNewerPicture) {
    auto old = openDisplay();
    deliver(*old);
    // Closing is only asked for here. The old completion stays unrun until the newer display has
    // shown a picture, which makes it the late one.
    source->closeDisplay();
    auto newer = openDisplay();
    deliver(*newer);
    const auto shown = latest();
    ASSERT_TRUE(shown);

    old->completions.at(0)();
    EXPECT_EQ(latest(), shown);
    // The peers hear of a closed display only when no newer one has taken its place.
    EXPECT_EQ(peers->closings, 0);

    source->closeDisplay();
    newer->completions.at(0)();
    EXPECT_FALSE(latest());
    EXPECT_EQ(peers->closings, 1);
}

TEST_F(VideoSourceTest, KeepWatchedAndAVisitWakeTheSource) {
    viewers->keepWatched(3s);
    EXPECT_EQ(refreshRequests, 1);
    viewers->keepWatched(3s);  // already watched
    EXPECT_EQ(refreshRequests, 1);

    // Four seconds outlast the 3-second watch, so the visit begins a new one and asks for a
    // refresh again.
    clock.advance(4s);
    viewers->noteVisit(ana, 60s);
    EXPECT_EQ(refreshRequests, 2);

    // With a display open, a wake-up has nothing to do.
    openDisplay();
    // 61 seconds outlast both the visit and the watch from the opening, so the next visit does
    // begin a new watch; the open display is what keeps the count at 2.
    clock.advance(61s);
    viewers->noteVisit(ana, 60s);
    EXPECT_EQ(refreshRequests, 2);
}

TEST_F(VideoSourceTest, StreamsDoNotCountAsWatching) {
    auto stream = std::make_shared<FakeViewerConnection>();
    ASSERT_TRUE(viewers->openPage(stream, ana, "page"));
    viewers->beginOpenPage(stream);
    // The holder of an open page is listed as watching, yet that alone does not make the source
    // want a display; one peer does.
    EXPECT_FALSE(source->isWanted());
    EXPECT_EQ(viewers->watchingHolders(), std::set<VideoHolder>{ana});
    EXPECT_EQ(refreshRequests, 0);
    peers->peers = 1;
    EXPECT_TRUE(source->isWanted());
}

struct ChangeCase {
    const char* name;
    bool isInputGoing;
    std::optional<std::chrono::milliseconds> inputEndedAgo;
    bool changed;
};

class VisibleChangeTest : public VideoSourceTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(VisibleChangeTest, TheFirstPictureCountsAsChangedOnlyAroundInput) {
    const auto& c = GetParam();
    auto display = openDisplay();
    // After one second, an input that ended 400 or 500 ms ago still ended after the display was
    // opened.
    clock.advance(1s);
    // The clock stands still from here to the delivery, so a change is recorded at exactly this
    // time.
    const auto now = clock.sinceBoot();
    source->withState([&](VideoSource::State& state) {
        state.isInputGoing = c.isInputGoing;
        if (c.inputEndedAgo)
            state.inputEndedAt = now - *c.inputEndedAgo;
    });
    deliver(*display);
    const auto lastChange = viewers->withState([](Viewers::State& state) { return state.lastVisibleChange; });
    EXPECT_EQ(lastChange, c.changed ? now : Viewers::kDistantPast);
}

// The two ended cases bracket the limit: an input that ended 400 ms ago still counts, one that
// ended 500 ms ago does not. The names become part of the test names, so they hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Input, VisibleChangeTest,
                         ::testing::Values(ChangeCase{"NoInput", false, std::nullopt, false},
                                           ChangeCase{"InputGoing", true, std::nullopt, true},
                                           ChangeCase{"Ended400msBefore", false, 400ms, true},
                                           ChangeCase{"Ended500msBefore", false, 500ms, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumvane::picture
