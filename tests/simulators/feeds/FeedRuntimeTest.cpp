/*
 * Runs the simulator feeds from the device listing to a visible picture, against the runtime at
 * LUMVANE_RUNTIME_ROOT. A test refreshes the feeds, picks the feed of the booted iPhone and then
 * creates demand, either by keeping its viewers watched or by connecting a video peer, and waits a
 * limited time for a picture. The services given to SimulatorFeeds are closures over members of
 * the fixture, so those members must remain usable until the feeds have stopped. TearDown
 * therefore stops the feeds first, then the pools and the WebRTC context.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <cstdlib>
#include <fstream>
#include <future>

#include "exec/BlockingPool.h"
#include "exec/CooperativePool.h"
#include "exec/MainExecutor.h"
#include "imaging/Image.h"
#include "picture/Frame.h"
#include "picture/SimulatorDisplay.h"
#include "picture/Timers.h"
#include "picture/VideoPeersImpl.h"
#include "picture/WebRTCContext.h"
#include "platform/simulator/RuntimeDevices.h"
#include "platform/simulator/RuntimeProtocol.h"
#include "platform/simulator/ServiceConnection.h"
#include "simulators/CoreSimulator.h"
#include "simulators/SimulatorCatalog.h"
#include "simulators/SimulatorScreen.h"
#include "simulators/Xcode.h"
#include "simulators/feeds/SimulatorFeeds.h"
#include "support/TempFolder.h"
#include "support/WebRTCReceiver.h"

namespace lumvane::feeds {
namespace {

using namespace std::chrono_literals;
namespace protocol = platform::protocol;

// The feeds over the simulator runtime of the build, wired as the application wires them: the
// catalog lists, the displays open on a pool of their own, the passes run on a main thread, the
// video peers on a WebRTC context.
class FeedRuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The runtime has to be settled before anything lists or opens a device, so both calls
        // come ahead of the services.
        lumvane::platform::useOwnRuntime(home);
        simulators::reloadCoreSimulatorForTest(LUMVANE_RUNTIME_ROOT);
        SimulatorFeeds::Services services{.clock = core::Clock::system(),
                                          .main = main,
                                          .tasks = tasks.context().get_executor(),
                                          .blocking = blocking,
                                          .timers = std::make_shared<picture::AsioTimers>(tasks.context())};
        // A coroutine lambda reaches its captures through the closure object, not through its own
        // frame. The closure must therefore stay alive while a listing is suspended, which it does
        // as part of the services moved into the feeds.
        services.lister = [this]() -> asio::awaitable<std::optional<simulators::SimulatorCatalog::Listed>> {
            co_return co_await catalog.list(blocking);
        };
        services.openingScreen = [this](std::string deviceID) { return open(std::move(deviceID)); };
        ASSERT_TRUE(picture::WebRTCContext::elementsAvailable());
        webRTC.start();
        services.makeMembers = [this](const FeedMemberContext& context) {
            // The peers take their claims from the viewers of the feed they belong to, so a page
            // asking for video counts as demand on that same feed.
            return FeedMembers{
                .video = std::make_shared<picture::VideoPeersImpl>(picture::VideoPeersImpl::Setup{
                    .claims = context.viewers->claims(), .context = webRTC, .clock = core::Clock::system()})};
        };
        feeds = std::make_shared<SimulatorFeeds>(std::move(services));
    }
    void TearDown() override {
        // The order matters. Stopping the feeds first ends the source of new work, and joining
        // each pool makes sure that none of its threads is still running when the feeds are
        // released. The feeds go before the WebRTC context, because their video peers were given
        // that context. The service is stopped last, when nothing here uses it any more.
        feeds->stop();
        tasks.stop();
        tasks.join();
        displays.stop();
        displays.join();
        feeds.reset();
        webRTC.stop();
        webRTC.join();
        (void)platform::stopService();
    }

    // The identifier is taken by value so that the coroutine's frame owns it. A reference could
    // dangle once the caller has gone on during a suspension.
    asio::awaitable<std::shared_ptr<picture::Display>> open(std::string deviceID) {
        co_return co_await picture::SimulatorDisplay::open(
            std::move(deviceID),
            picture::SimulatorDisplay::services(displays.context(), blocking, notes, xcode));
    }

    // Gives an empty string both when the listing fails and when no iPhone is booted, so callers
    // must check for that before using it.
    std::string bootedIPhone() {
        const auto listed = catalog.listBlocking();
        if (!listed)
            return {};
        for (const auto& simulator : *listed) {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test: "iPhone 17" passes and "My iPhone" does not.
            if (simulator.isBooted && simulator.name.rfind("iPhone", 0) == 0)
                return simulator.identifier;
        }
        return {};
    }

    // Polls about every 50 ms and gives null when the limit passes. Each round renews the
    // three-second watch, so demand does not lapse during the wait, and it runs out by itself soon
    // after the function returns.
    picture::FrameRef waitForFrame(SimulatorFeed& feed, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // Someone keeps looking, as the owner's stage does.
            feed.viewers().keepWatched(3s);
            // The frame reference is copied out while the state is accessible, so the frame stays
            // valid when the feed replaces its latest one.
            auto latest =
                feed.viewers().withState([](picture::Viewers::State& state) { return state.latest; });
            if (latest)
                return latest;
            std::this_thread::sleep_for(50ms);
        }
        return nullptr;
    }

    testing::TempFolder home;
    picture::WebRTCContext webRTC;
    core::BlockingPool blocking;
    core::CooperativePool tasks{1, "tasks"};
    core::CooperativePool displays{1, "simulator-display"};
    std::shared_ptr<core::MainExecutor> main = std::make_shared<core::ThreadMainExecutor>();
    // The catalog and the notes' callback both depend on this lookup. Members are destroyed in
    // reverse order, so it has to be declared before them.
    simulators::XcodeLookup xcode;
    simulators::SimulatorCatalog catalog{xcode};
    simulators::ScreenNotes notes{
        [this](const std::string& id) { return simulators::askActiveDisplay(xcode, id); }};
    std::shared_ptr<SimulatorFeeds> feeds;
};

// The booted iPhone's feed shows its screen once someone watches: the frame's JPEG and its image
// have the frame's size. With LUMVANE_FEED_SHOT set to a folder, both are written there as
// feed.jpg and feed.png for a person to look at.
TEST_F(FeedRuntimeTest, TheBootedIPhonesFeedShowsItsScreenOnceWatched) {
    const auto udid = bootedIPhone();
    ASSERT_FALSE(udid.empty());
    // The feeds learn about devices from the lister, so without this refresh there would be no
    // feed to find under the identifier.
    feeds->refresh();
    const auto feed = feeds->feed(udid);
    ASSERT_TRUE(feed);
    const auto frame = waitForFrame(*feed, 20s);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(feed->showsSimulator());
    EXPECT_EQ(frame->pixelBuffer()->width, 642);
    EXPECT_EQ(frame->pixelBuffer()->height, 1392);

    const auto jpeg = frame->jpeg(picture::Quality::best);
    ASSERT_TRUE(jpeg);
    // Decoding the JPEG again shows that it is a complete image of the right width, not merely
    // some bytes.
    const auto decoded = imaging::decodeImage(core::Bytes(jpeg->begin(), jpeg->end()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 642);
    const auto image = frame->picture();
    ASSERT_TRUE(image);
    const auto png = imaging::encodePNG(*image);
    ASSERT_TRUE(png);

    // A file stream creates files but no folders, so the folder must already exist. A failed write
    // goes unnoticed and does not fail the test.
    if (const char* folder = std::getenv("LUMVANE_FEED_SHOT")) {
        std::ofstream(std::string(folder) + "/feed.jpg", std::ios::binary) << *jpeg;
        std::ofstream(std::string(folder) + "/feed.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
}

// A page's video peer shows the booted iPhone's screen: asking for video is enough to open the
// display, the receiving page decodes the screen at its size, and a tap that opens an app arrives
// as a changed picture.
TEST_F(FeedRuntimeTest, AVideoPeerShowsTheScreenAndItsChanges) {
    const auto udid = bootedIPhone();
    ASSERT_FALSE(udid.empty());
    feeds->refresh();
    const auto feed = feeds->feed(udid);
    ASSERT_TRUE(feed);

    testing::Receiver page;
    // The outcome comes through a callback, and the promise carries it to this thread. It can be
    // set once only; a second outcome would make set_value throw.
    std::promise<picture::ConnectOutcome> answered;
    auto answer = answered.get_future();
    feed->video().connect(
        "page-1", page.offer(), {core::Uuid::random(), "browser"},
        [&answered](picture::ConnectOutcome outcome) { answered.set_value(std::move(outcome)); });
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    auto outcome = answer.get();
    ASSERT_TRUE(outcome) << outcome.error().text;
    page.takeAnswer(outcome.value());

    std::optional<testing::Receiver::Decoded> home;
    // Up to 200 waits of 100 ms give the display about 20 seconds to open and deliver its first
    // decoded picture.
    for (int tries = 0; tries < 200 && !home; ++tries)
        home = page.next(100ms);
    ASSERT_TRUE(home);
    EXPECT_EQ(home->width, 642);

    auto service = platform::ServiceConnection::connect({});
    ASSERT_TRUE(service);
    // Start and End at the same point make one tap. Each call has to succeed before the next is
    // sent, which keeps the two phases in order.
    for (const auto phase : {platform::TouchPhase::Start, platform::TouchPhase::End}) {
        ASSERT_TRUE(protocol::call<protocol::Touch>(
            **service, {udid, phase, platform::TouchEdge::None, 0.40, 0.106, 1}, 5s));
    }
    bool changed = false;
    for (int tries = 0; tries < 100 && !changed; ++tries) {
        const auto seen = page.next(100ms);
        // An empty result is a wait without a picture, so seen is tested before it is read. The
        // comparison is with the first picture, not the previous one, so a gradual change adds up:
        // steps of 2 reach the threshold of 4 with the second picture.
        changed = seen && std::abs(seen->luma - home->luma) >= 4;
    }
    EXPECT_TRUE(changed);
}

}  // namespace
}  // namespace lumvane::feeds
