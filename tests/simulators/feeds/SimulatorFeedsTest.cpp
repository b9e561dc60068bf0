#include <gtest/gtest.h>

#include <barrier>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "picture/ViewerFakes.h"
#include "simulators/feeds/FeedsFixture.h"

namespace lumvane::feeds::testing {
namespace {

using access::AccessType;

// A member that counts the stops of the feed's input.
class CountingInput final : public SimulatorInput {
  public:
    bool locked() const override { return false; }
    void stop() override { ++stops; }
    void finish(core::UniqueFunction<void()> done) override { done(); }
    std::atomic<int> stops{0};
};

using PeersByFeed = std::map<std::string, std::shared_ptr<lumvane::testing::FakeVideoPeers>>;

// A registry whose every new feed gets fake video peers of its own, noted in `peers` by device.
std::shared_ptr<SimulatorFeeds> registryWithPeers(FeedsRig& rig, PeersByFeed& peers) {
    auto services = rig.baseServices();
    services.makeMembers = [&peers](const FeedMemberContext& context) {
        auto video = std::make_shared<lumvane::testing::FakeVideoPeers>();
        peers[context.deviceID] = video;
        return FeedMembers{.video = video};
    };
    return std::make_shared<SimulatorFeeds>(std::move(services));
}

// An ended event stream closes its page's video peer after the grace, unless the page came back
// on the feed meanwhile; a feed let go during the grace closes nothing.
TEST_F(FeedsTest, AnEndedStreamClosesItsPeerAfterTheGraceUnlessThePageCameBack) {
    const auto timers = std::make_shared<lumvane::testing::FakeTimers>();
    const auto peers = std::make_shared<lumvane::testing::FakeVideoPeers>();
    auto services = baseServices();
    services.timers = timers;
    services.makeMembers = [peers](const FeedMemberContext&) { return FeedMembers{.video = peers}; };
    auto registry = std::make_shared<SimulatorFeeds>(std::move(services));
    auto feed = registry->feed("A");
    const auto ana = holder("ana");
    const auto closedPeers = [&] {
        std::scoped_lock lock(peers->mutex);
        return peers->closedPeers.size();
    };
    const auto stream = [&] {
        auto connection = std::make_shared<lumvane::testing::FakeViewerConnection>();
        EXPECT_TRUE(feed->viewers().openPage(connection, ana, "page"));
        return connection;
    };

    // The page comes back within the grace on another connection: its peer stays.
    const auto first = stream();
    feed->forgetViewerConnection(first->identity());
    ASSERT_EQ(timers->delays(), std::vector<core::BootTime>{SimulatorFeed::kPeerGrace});
    const auto second = stream();
    timers->fire();
    EXPECT_EQ(closedPeers(), 0u);

    // It does not come back: the peer of that page and holder ends.
    feed->forgetViewerConnection(second->identity());
    timers->fire();
    ASSERT_EQ(closedPeers(), 1u);
    EXPECT_EQ(peers->closedPeers[0], std::make_pair(std::string("page"), ana));

    // A connection without an open page starts no grace.
    feed->forgetViewerConnection(second->identity());
    EXPECT_TRUE(timers->delays().empty());

    // The feed is let go during the grace: nothing happens after it.
    const auto third = stream();
    feed->forgetViewerConnection(third->identity());
    feed.reset();
    registry.reset();
    timers->fire();
    EXPECT_EQ(closedPeers(), 1u);
}

TEST_F(FeedsTest, AHolderPollingSeveralFeedsHasItsPoorestLink) {
    const auto ana = holder("ana"), luis = holder("luis");
    auto poll = [](const FeedPointer& feed, const access::VideoHolder& who, picture::Quality quality) {
        ASSERT_TRUE(feed->viewers().answerFrameRequest(
            std::make_shared<lumvane::testing::FakeViewerConnection>(), who.browserID, who, 0));
        feed->viewers().withState(
            [&](picture::Viewers::State& state) { state.pages.at(who.browserID).meter.quality = quality; });
    };
    poll(feeds->feed("A"), ana, picture::Quality::best);
    poll(feeds->feed("B"), ana, picture::Quality::low);
    poll(feeds->feed("A"), luis, picture::Quality::medium);
    const auto links = feeds->videoLinks();
    EXPECT_EQ(links.at(ana).quality, picture::Quality::low);
    EXPECT_EQ(links.at(luis).quality, picture::Quality::medium);
}

TEST_F(FeedsTest, AHolderWatchingVideoOnSeveralFeedsHasItsLowestRateAndLongestRoundTrip) {
    PeersByFeed peers;
    auto registry = registryWithPeers(*this, peers);
    const auto ana = holder("ana"), luis = holder("luis"), eva = holder("eva");
    const auto report = [&](const std::string& deviceID, const access::VideoHolder& who,
                            picture::VideoReading reading) {
        ASSERT_TRUE(registry->feed(deviceID));
        std::scoped_lock lock(peers.at(deviceID)->mutex);
        peers.at(deviceID)->reported[who] = reading;
    };
    EXPECT_TRUE(registry->videoReadings().empty());
    report("A", ana, {30, 0.02});
    report("B", ana, {12, std::nullopt});
    report("A", luis, {25, std::nullopt});
    report("B", luis, {28, std::nullopt});
    report("C", eva, {30, 0.5});
    const auto readings = registry->videoReadings();
    EXPECT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings.at(ana), (picture::VideoReading{12, 0.02}));
    EXPECT_EQ(readings.at(luis), (picture::VideoReading{25, std::nullopt}));
    EXPECT_EQ(readings.at(eva), (picture::VideoReading{30, 0.5}));
}

TEST_F(FeedsTest, RequestsDuringAPassGiveOneMorePass) {
    hold = std::make_unique<core::AsyncLatch>();
    {
        std::scoped_lock lock(answersMutex);
        answers = {Listed(core::Failure(simulators::CatalogError{}))};
    }
    feeds->refresh();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (listings.load() == 0)
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    for (int request = 0; request < 3; ++request)
        feeds->refresh();
    onMain([] { return 0; });  // the three requests have been seen by the running pass
    hold->open();
    waitForPasses();
    EXPECT_EQ(listings.load(), 2u);
}

TEST_F(FeedsTest, TheSameNewFeedFromTwoThreadsIsMadeOnce) {
    std::atomic<int> made{0};
    SimulatorFeeds::Services services = baseServices();
    services.makeMembers = [&](const FeedMemberContext&) {
        ++made;
        return FeedMembers{};
    };
    auto registry = std::make_shared<SimulatorFeeds>(std::move(services));
    for (int round = 0; round < 50; ++round) {
        const std::string id = "A" + std::to_string(round);
        std::barrier start(2);
        FeedPointer first, second;
        std::thread other([&] {
            start.arrive_and_wait();
            first = registry->feed(id);
        });
        start.arrive_and_wait();
        second = registry->feed(id);
        other.join();
        EXPECT_EQ(first, second);
    }
    EXPECT_EQ(made.load(), 50);
}

TEST_F(FeedsTest, HolderRules) {
    cache({simulator("A", false), simulator("B", true), simulator("C", true)});
    const auto pinnedHolder = holder("pinned", 1);
    const auto unpinned = holder("unpinned", 2);

    // A pinned holder keeps its simulator while it is off.
    feeds->pin(std::string("A"), pinnedHolder, AccessType::control);
    auto seen = feeds->holderSimulator(pinnedHolder);
    EXPECT_EQ(seen.feed->deviceID(), "A");
    EXPECT_FALSE(seen.booted);

    // An unpinned holder gets the first booted simulator as its choice; a choice that goes off
    // shows the first booted one and is kept.
    EXPECT_EQ(feeds->holderSimulator(unpinned).feed->deviceID(), "B");
    feeds->withState([&](SimulatorFeeds::State& state) { state.choices[unpinned] = "C"; });
    cache({simulator("A", false), simulator("B", true), simulator("C", false)});
    EXPECT_EQ(feeds->holderSimulator(unpinned).feed->deviceID(), "B");
    EXPECT_EQ(feeds->withState([&](SimulatorFeeds::State& state) { return state.choices.at(unpinned); }),
              "C");
    EXPECT_EQ(feeds->holderSimulator(unpinned, true).feed->deviceID(), "");

    // With nothing booted, a new holder gets the no-simulator feed and no choice.
    cache({simulator("A", false)});
    const auto newcomer = holder("new", 3);
    EXPECT_EQ(feeds->holderSimulator(newcomer).feed->deviceID(), "");
    EXPECT_FALSE(
        feeds->withState([&](SimulatorFeeds::State& state) { return state.choices.contains(newcomer); }));
}

TEST_F(FeedsTest, AGuestFollowsTheHolderItFollows) {
    cache({simulator("A", true), simulator("B", true)});
    const auto mac = holder("this-mac", 1);
    const auto shared = holder("", 2);
    const auto guest = holder("agent", 3);
    ASSERT_TRUE(feeds->switchHolder(mac, "B"));

    feeds->pinToFollowed(mac, guest, AccessType::viewOnly);
    EXPECT_EQ(feeds->holderSimulator(guest).feed->deviceID(), "B");
    // A shared access's holder has no choice of its own: it sees the first booted simulator.
    feeds->pinToFollowed(shared, guest, AccessType::viewOnly);
    EXPECT_EQ(feeds->holderSimulator(guest).feed->deviceID(), "A");
    // Nothing to follow: pinned to nothing.
    feeds->pinToFollowed(std::nullopt, guest, AccessType::viewOnly);
    EXPECT_EQ(feeds->holderSimulator(guest).feed->deviceID(), "");
    EXPECT_EQ(feeds->withState([&](SimulatorFeeds::State& state) { return state.pinnedChoice(guest); }),
              std::optional<std::optional<std::string>>(std::optional<std::string>()));
}

TEST_F(FeedsTest, AChangedPinLeavesEveryOtherFeed) {
    cache({simulator("A", true), simulator("B", true)});
    const auto ana = holder("ana");
    const auto visitsOn = [&](const std::string& id) {
        return feeds->feed(id)->viewers().watchingHolders().contains(ana);
    };
    feeds->pin(std::string("A"), ana, AccessType::viewOnly);
    feeds->feed("A")->viewers().noteVisit(ana, 60s);
    feeds->feed("B")->viewers().noteVisit(ana, 60s);

    // The same pin again moves nothing.
    feeds->pin(std::string("A"), ana, AccessType::viewOnly);
    EXPECT_TRUE(visitsOn("B"));
    // Another access type: the holder leaves B but keeps A.
    feeds->pin(std::string("A"), ana, AccessType::control);
    EXPECT_TRUE(visitsOn("A"));
    EXPECT_FALSE(visitsOn("B"));
    // Pinned to nothing: it leaves every simulator's feed.
    feeds->pin(std::nullopt, ana, AccessType::control);
    EXPECT_FALSE(visitsOn("A"));
    EXPECT_EQ(feeds->holderSimulator(ana).feed->deviceID(), "");
}

TEST_F(FeedsTest, AMovedHolderLeavesItsOtherFeedsAndEndedHoldersLeaveAll) {
    cache({simulator("A", true), simulator("B", true)});
    const auto ana = holder("ana");
    const auto openOn = [&](const std::string& id) {
        auto connection = std::make_shared<lumvane::testing::FakeViewerConnection>();
        EXPECT_TRUE(feeds->feed(id)->viewers().openPage(connection, ana, "page"));
        return connection;
    };
    const auto onA = openOn("A");
    const auto onB = openOn("B");
    const auto pollingA = std::make_shared<lumvane::testing::FakeViewerConnection>();
    ASSERT_TRUE(feeds->feed("A")->viewers().answerFrameRequest(pollingA, "page", ana, 0));

    ASSERT_TRUE(feeds->switchHolder(ana, "B"));
    EXPECT_EQ(onA->closes.load(), 1);
    EXPECT_EQ(onB->closes.load(), 0);
    // The frame request parked on A is answered, not dropped: the browser would send a dropped one
    // again, and it would wait on B for a version of A.
    EXPECT_EQ(pollingA->closes.load(), 0);
    ASSERT_EQ(pollingA->replies.size(), 1u);
    EXPECT_EQ(pollingA->replies[0].status, 204);
    EXPECT_EQ(pollingA->replies[0].version, 0);
    EXPECT_FALSE(feeds->feed("A")->claims().withState(
        [&](access::PageClaims::State& state) { return state.pages.contains(ana); }));

    // The end of its session ends the rest, each connection once.
    for (int round = 0; round < 2; ++round)
        feeds->dropHolders([&](const access::VideoHolder& candidate) { return candidate == ana; });
    EXPECT_EQ(onA->closes.load(), 1);
    EXPECT_EQ(onB->closes.load(), 1);
    EXPECT_TRUE(feeds->watchingHolders().empty());
}

// A holder whose only use of a feed is a video peer leaves it like any other: moved by a switch
// or a new pin, or ended with its session, its peers there end and it is no longer connected, so
// the session sweep does not find it again a second later. Another holder's peer stays.
TEST_F(FeedsTest, AHolderWithOnlyAVideoPeerLosesItWhenMovedOrEnded) {
    struct Case {
        const char* name;
        std::function<void(SimulatorFeeds&, const access::VideoHolder&)> leave;
    };
    const Case cases[] = {
        {"switched", [](SimulatorFeeds& registry,
                        const access::VideoHolder& who) { ASSERT_TRUE(registry.switchHolder(who, "B")); }},
        {"pinned elsewhere",
         [](SimulatorFeeds& registry, const access::VideoHolder& who) {
             registry.pin(std::string("B"), who, AccessType::control);
         }},
        {"ended",
         [](SimulatorFeeds& registry, const access::VideoHolder& who) {
             registry.dropHolders([&](const access::VideoHolder& candidate) { return candidate == who; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeersByFeed peers;
        auto registry = registryWithPeers(*this, peers);
        registry->cachedSimulators().set({simulator("A", true), simulator("B", true)});
        const auto ana = holder("ana", 1), luis = holder("luis", 2);
        ASSERT_TRUE(registry->feed("A") && registry->feed("B"));
        peers.at("A")->peerHolders = {ana, luis};
        ASSERT_TRUE(registry->connectedHolders().contains(ana));

        c.leave(*registry, ana);
        EXPECT_EQ(peers.at("A")->holders(), std::set{luis});
        EXPECT_FALSE(registry->connectedHolders().contains(ana));
    }
}

TEST_F(FeedsTest, SwitchRules) {
    cache({simulator("A", true), simulator("B", true), simulator("C", false)});
    const auto pinnedHolder = holder("pinned", 1);
    const auto free = holder("free", 2);
    feeds->pin(std::string("A"), pinnedHolder, AccessType::control);

    EXPECT_FALSE(feeds->switchHolder(pinnedHolder, "B"));
    EXPECT_EQ(feeds->holderSimulator(pinnedHolder).feed->deviceID(), "A");

    EXPECT_FALSE(feeds->switchHolder(free, "C"));
    EXPECT_FALSE(
        feeds->withState([&](SimulatorFeeds::State& state) { return state.choices.contains(free); }));
    const auto switched = feeds->switchHolder(free, "B");
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->identifier, "B");
    EXPECT_EQ(feeds->holderSimulator(free).feed->deviceID(), "B");
}

TEST_F(FeedsTest, StageFollowsItsChoiceWhileBooted) {
    make(std::string("A"));
    cache({simulator("A", false), simulator("B", true)});
    EXPECT_EQ(feeds->stageSimulatorID(), "B");
    EXPECT_EQ(feeds->withState([](SimulatorFeeds::State& state) { return state.stageChoice; }), "A");
    cache({simulator("A", true), simulator("B", true)});
    EXPECT_EQ(feeds->stageFeed()->deviceID(), "A");

    make();
    EXPECT_EQ(feeds->stageSimulatorID(), std::nullopt);
    cache({simulator("A", false), simulator("B", true)});
    EXPECT_EQ(feeds->stageSimulatorID(), "B");
    EXPECT_EQ(feeds->withState([](SimulatorFeeds::State& state) { return state.stageChoice; }), "B");
}

TEST_F(FeedsTest, PassesReuseARecentListing) {
    list({simulator("A", true)});
    refreshAndWait();
    clock.advance(3s);
    refreshAndWait();
    EXPECT_EQ(listings.load(), 1u);
    clock.advance(8s);
    refreshAndWait();
    EXPECT_EQ(listings.load(), 2u);
}

TEST_F(FeedsTest, AWatchedFeedWithoutItsDisplayListsAfresh) {
    list({simulator("A", true)});
    refreshAndWait();
    clock.advance(3s);
    // The visit wakes the video source, which asks for a pass; no display opens here.
    feeds->feed("A")->viewers().noteVisit(holder("agent"), 60s);
    waitForPasses();
    refreshAndWait();
    EXPECT_GE(listings.load(), 2u);
    EXPECT_FALSE(feeds->feed("A")->hasOpenDisplay());
}

TEST_F(FeedsTest, ADateSetBackDoesNotKeepAStaleListing) {
    list({simulator("A", true)});
    refreshAndWait();
    clock.setWallBack(24h);
    clock.advance(11s);
    list({simulator("A", true), simulator("B", true)});
    refreshAndWait();
    EXPECT_EQ(listings.load(), 2u);
    EXPECT_TRUE(feeds->bootedSimulator("B"));
}

TEST_F(FeedsTest, AFailingListingLogsOnceAndChangesNoFeed) {
    list({simulator("A", true)});
    refreshAndWait();
    const auto before = feedIDs();
    {
        std::scoped_lock lock(answersMutex);
        answers.push_back(Listed(core::Failure(simulators::CatalogError{})));
    }
    CapturedLog log;
    clock.advance(11s);
    refreshAndWait();
    EXPECT_EQ(listings.load(), 2u);
    std::size_t failures = 0;
    for (const auto& line : log.lines())
        failures += line.starts_with("could not list the simulators: ") ? 1 : 0;
    EXPECT_EQ(failures, 1u);
    EXPECT_EQ(feedIDs(), before);
    EXPECT_TRUE(feeds->bootedSimulator("A"));
}

TEST_F(FeedsTest, ASimulatorThatWentOffIsReportedWithItsWatchers) {
    list({simulator("A", true), simulator("B", true), simulator("C", true)});
    refreshAndWait();
    const auto ana = holder("ana", 1);
    const auto vera = holder("vera", 2);
    feeds->feed("B")->viewers().noteVisit(ana, 60s);
    feeds->feed("B")->viewers().noteVisit(vera, 60s);
    feeds->feed("C");

    clock.advance(11s);
    list({simulator("A", true), simulator("B", false), simulator("C", false)});
    refreshAndWait();
    ASSERT_EQ(wentOff.size(), 1u);  // C was not watched
    EXPECT_EQ(wentOff[0].first.identifier, "B");
    EXPECT_EQ(wentOff[0].second, (SimulatorFeeds::Holders{ana, vera}));
    // Watched, B's feed stays; C's goes.
    EXPECT_EQ(feedIDs(), (std::vector<std::string>{"A", "B"}));

    clock.advance(11s);
    refreshAndWait();
    EXPECT_EQ(wentOff.size(), 1u);
}

TEST_F(FeedsTest, AnIdleFeedIsStoppedWhileAChosenOneStays) {
    auto inputs = std::make_shared<std::map<std::string, std::shared_ptr<CountingInput>>>();
    SimulatorFeeds::Services services = baseServices();
    services.lister = [this]() -> asio::awaitable<std::optional<Listed>> {
        ++listings;
        co_return Listed(std::vector{simulator("A", false), simulator("B", true), simulator("C", false)});
    };
    services.makeMembers = [inputs](const FeedMemberContext& context) {
        auto input = std::make_shared<CountingInput>();
        (*inputs)[context.deviceID] = input;
        return FeedMembers{.input = input};
    };
    feeds = std::make_shared<SimulatorFeeds>(std::move(services));
    const auto chooser = holder("chooser");
    feeds->feed("C");
    feeds->feed("A");
    feeds->withState([&](SimulatorFeeds::State& state) { state.choices[chooser] = "A"; });

    CapturedLog log;
    refreshAndWait();
    EXPECT_EQ(feedIDs(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(log.count("stopped watching simulator C: nobody uses it"), 1u);
    EXPECT_EQ(log.count("stopped watching simulator A: nobody uses it"), 0u);
    EXPECT_EQ(inputs->at("C")->stops.load(), 2);  // the refresh of an off simulator, then the stop
    EXPECT_EQ(inputs->at("A")->stops.load(), 1);
    EXPECT_EQ(inputs->at("B")->stops.load(), 0);

    // With nothing booted the no-simulator feed is made and kept; B is no longer wanted.
    feeds->cachedSimulators().set({});
    refreshAndWait();
    EXPECT_EQ(feedIDs(), (std::vector<std::string>{"", "A"}));
}

// A touch reader that notes each change of whether it reads.
class NotedTouches final : public MacInteraction {
  public:
    void setWatching(bool watching) override {
        std::scoped_lock lock(mutex_);
        isWatching_ = watching;
    }
    void stopStream() override {}
    bool isWatching() {
        std::scoped_lock lock(mutex_);
        return isWatching_;
    }

  private:
    std::mutex mutex_;
    bool isWatching_ = false;  // Guarded by mutex_.
};

// The touches made at the machine itself are read only while a holder pinned with a view-only
// access watches the simulator: not for a control access, and no longer once that holder left.
TEST_F(FeedsTest, TheOwnersTouchesAreReadOnlyWhileAViewOnlyPinnedHolderWatches) {
    auto touches = std::make_shared<NotedTouches>();
    SimulatorFeeds::Services services = baseServices();
    services.makeMembers = [touches](const FeedMemberContext&) {
        return FeedMembers{.macInteraction = touches};
    };
    feeds = std::make_shared<SimulatorFeeds>(std::move(services));
    cache({simulator("A", true)});
    const auto cora = holder("cora", 1);
    const auto vera = holder("vera", 2);
    feeds->pin(std::string("A"), cora, AccessType::control);
    feeds->feed("A")->viewers().noteVisit(cora, 60s);
    feeds->updateWatchers();
    EXPECT_FALSE(touches->isWatching()) << "a control access";

    feeds->pin(std::string("A"), vera, AccessType::viewOnly);
    feeds->feed("A")->viewers().noteVisit(vera, 60s);
    feeds->updateWatchers();
    EXPECT_TRUE(touches->isWatching());

    feeds->dropHolders([&](const access::VideoHolder& dropped) { return dropped == vera; });
    feeds->updateWatchers();
    EXPECT_FALSE(touches->isWatching()) << "the view-only holder left";
}

// An input queue whose last command never ends: the quit's wait for the feeds' last work gives up
// once its bound (2 s) has passed on the registry's clock, and the queue is let go later.
TEST_F(FeedsTest, ShuttingDownGivesUpOnAStuckInputQueue) {
    class StuckInput final : public SimulatorInput {
      public:
        bool locked() const override { return false; }
        void stop() override {}
        void finish(core::UniqueFunction<void()> done) override {
            std::scoped_lock lock(mutex);
            kept = std::move(done);
        }
        std::mutex mutex;
        core::UniqueFunction<void()> kept;  // Guarded by mutex.
    };
    auto input = std::make_shared<StuckInput>();
    SimulatorFeeds::Services services = baseServices();
    services.makeMembers = [input](const FeedMemberContext&) { return FeedMembers{.input = input}; };
    feeds = std::make_shared<SimulatorFeeds>(std::move(services));
    cache({simulator("A", true)});
    feeds->feed("A");
    auto ended = std::async(std::launch::async, [this] { feeds->shutDown(); });
    EXPECT_EQ(ended.wait_for(50ms), std::future_status::timeout) << "the shut-down waits for the queue";
    for (int step = 0; step < 600 && ended.wait_for(5ms) != std::future_status::ready; ++step)
        clock.advance(1s);
    EXPECT_EQ(ended.wait_for(0s), std::future_status::ready) << "the shut-down did not give up";
    ended.wait();
    std::scoped_lock lock(input->mutex);
    ASSERT_TRUE(input->kept) << "the last command was asked to finish";
    input->kept();
}

}  // namespace
}  // namespace lumvane::feeds::testing
