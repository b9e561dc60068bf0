/*
 * Checks when a sweep ends a lease, why, and what it closes along with it. The fixture signs Ana
 * in and gives her a lease, and the tests then move the fake clock, set which holders the feeds
 * report and run the sweep. Results are read from the registry's view, the recorded activity, the
 * feeds' lists and the captured log. Time passes only through clock.advance, so limits can be
 * tested to the exact second. The last test calls the countdown function directly, without a
 * registry.
 */
#include <gtest/gtest.h>

#include "access/AccessRegistry.h"
#include "access/RegistryFakes.h"
#include "access/SessionSweep.h"

namespace lumvane::access::testing {
namespace {

// A registry with one held access and the fake feeds installed for the test.
class SessionSweep : public RegistryTest {
  protected:
    // The order matters: the lease needs the cookie, and the holder needs the browser id that the
    // registry put into the lease. Bob never signs in here, which leaves an access without a lease
    // for the tests.
    void SetUp() override {
        startWithFeeds({true, {ana, bob}, {}});
        anaCookie = signIn(ana);
        ASSERT_TRUE(lease(anaCookie).ok());
        anaHolder = {ana.id, registry->view().leases.at(ana.id).browserID};
        feeds->known = {anaHolder};
    }
    void startWithFeeds(AccessFile initial) {
        start(std::move(initial));
        // One object serves as both feeds and recordings, so a test finds all that the sweep asked
        // for in one place.
        registry->feeds().install(feeds);
        registry->recordings().install(feeds);
    }

    bool holds(const Access& access) { return registry->view().leases.contains(access.id); }

    // Runs the sweep with the log captured and answers what it wrote.
    std::string sweep() {
        ::testing::internal::CaptureStdout();
        sweepSessions(*registry);
        return ::testing::internal::GetCapturedStdout();
    }

    // These are copies made before the registry starts. What the registry changes later, such as
    // lastUsed, shows only in its view.
    const Access ana = access("Ana");
    const Access bob = access("Bob");
    std::shared_ptr<FakeFeeds> feeds = std::make_shared<FakeFeeds>();
    std::string anaCookie;
    VideoHolder anaHolder;
};

// At exactly 10 s the lease still holds. At 30 s only the feed's listing keeps it, and once that
// is cleared the next sweep ends it without the clock moving, so being listed does not restart the
// ten seconds.
TEST_F(SessionSweep, APageThatStopsAskingLosesItsLeaseAfterTenSeconds) {
    clock.advance(10s);
    EXPECT_EQ(sweep(), "");
    EXPECT_TRUE(holds(ana));
    feeds->connected = {anaHolder};  // while a feed lists it, it keeps the lease
    clock.advance(20s);
    sweep();
    EXPECT_TRUE(holds(ana));
    feeds->connected.clear();
    const auto writes = store.writes();
    EXPECT_EQ(sweep(), "");  // ended without a log line
    EXPECT_FALSE(holds(ana));
    EXPECT_EQ(activity.ended.back().why, SessionEnd::pageClosed);
    EXPECT_EQ(store.writes(), writes + 1);
    // Three sweeps ran, each pruning the viewers before it updated the watchers.
    EXPECT_EQ(feeds->calls, (std::vector<std::string>{"pruneViewers", "updateWatchers", "pruneViewers",
                                                      "updateWatchers", "pruneViewers", "updateWatchers"}));
}

// The lease still holds at exactly 3 s after the goodbye. After the second goodbye only 8.5 s (5 +
// 3.5) have passed since the last request, so it is the goodbye and not the ten-second limit that
// ends the lease.
TEST_F(SessionSweep, AGoodbyeEndsTheLeaseThreeSecondsLaterUnlessARequestFollows) {
    registry->noteLeft(anaHolder);
    clock.advance(3s);
    sweep();
    EXPECT_TRUE(holds(ana));
    clock.advance(1s);
    ASSERT_TRUE(lease(anaCookie).ok());  // a request after the goodbye cancels it
    clock.advance(5s);
    sweep();
    EXPECT_TRUE(holds(ana));
    registry->noteLeft(anaHolder);
    clock.advance(3500ms);
    sweep();
    EXPECT_FALSE(holds(ana));
}

TEST_F(SessionSweep, AnIdleHolderIsDisconnectedLoggedAndClosed) {
    // Listed as connected, so the ten-second page limit stays out of the way and only idleness can
    // end the lease.
    feeds->connected = {anaHolder};
    clock.advance(9min + 59s);
    registry->markActive({VideoHolder{ana.id, "someone else"}});  // another browser changes nothing
    EXPECT_EQ(sweep(), "");
    EXPECT_TRUE(holds(ana));
    // This reaches exactly 10 minutes, the fixture's idle limit, which already counts as idle.
    clock.advance(1s);
    const std::string logged = sweep();
    EXPECT_NE(logged.find("ended a session of Ana\n"), std::string::npos);
    EXPECT_FALSE(holds(ana));
    EXPECT_EQ(activity.ended.back().why, SessionEnd::idle);
    EXPECT_EQ(feeds->dropped, std::vector<VideoHolder>{anaHolder});
    EXPECT_EQ(outcome(lease(anaCookie)), "disconnected");
}

TEST_F(SessionSweep, ActivityAndTheIdleSettingMoveTheIdleEnd) {
    feeds->connected = {anaHolder};
    // Set after the registry started, and still used: the limit comes through a callback. Activity
    // at 4 min leaves 4 min idle at the first sweep and 5 min at the second, which ends the lease.
    idleMinutes = 5;
    clock.advance(4min);
    registry->markActive({anaHolder});
    clock.advance(4min);
    sweep();
    EXPECT_TRUE(holds(ana));
    clock.advance(1min);
    sweep();
    EXPECT_FALSE(holds(ana));
}

TEST_F(SessionSweep, AnUploaderIsNeverIdleButItsExpiredAccessEnds) {
    const Access brief = access("Brief", [&](Access& a) { a.expiresAt = now() + 2h; });
    // Replaces the registry from SetUp, so Ana's lease is gone and Brief is the only access.
    startWithFeeds({true, {brief}, {}});
    const std::string cookie = signIn(brief);
    ASSERT_TRUE(lease(cookie).ok());
    const VideoHolder holder{brief.id, registry->view().leases.at(brief.id).browserID};
    feeds->connected = feeds->uploading = {holder};
    // Far beyond the 10 idle minutes, yet the upload keeps the lease. The next 30 min reach the
    // expiry at exactly 2 h, which an upload does not hold off.
    clock.advance(90min);
    sweep();
    EXPECT_TRUE(holds(brief));
    clock.advance(30min);
    EXPECT_EQ(registry->currentSession(holder), std::nullopt);  // before the sweep ends it
    sweep();
    EXPECT_FALSE(holds(brief));
    EXPECT_EQ(activity.ended.back().why, SessionEnd::expired);
    EXPECT_TRUE(store.last().signIns.empty());
}

TEST_F(SessionSweep, AHolderWithoutALeaseStillOnAPageIsClosed) {
    registry->removeAccess(ana.id);
    // Forgets anything dropped by the removal itself, so that what is found below comes from the
    // sweep.
    feeds->dropped.clear();
    feeds->connected = {anaHolder};
    const std::string logged = sweep();
    // The access no longer exists, so the log has a question mark in place of its name.
    EXPECT_NE(logged.find("closed what an ended session of ? left open\n"), std::string::npos);
    EXPECT_EQ(feeds->dropped, std::vector<VideoHolder>{anaHolder});
}

TEST_F(SessionSweep, ARecordingOutlivesAClosedPageButNotAPause) {
    feeds->recording = {anaHolder};
    clock.advance(11s);
    sweep();
    EXPECT_FALSE(holds(ana));
    EXPECT_TRUE(feeds->stoppedRecordings.empty());
    // The lease has already ended, but the recording still goes on. Pausing the access makes the
    // next sweep stop it.
    registry->setPaused(ana.id, true);
    const std::string logged = sweep();
    EXPECT_NE(logged.find("closed what an ended session of Ana left open\n"), std::string::npos);
    EXPECT_EQ(feeds->stoppedRecordings, std::vector<VideoHolder>{anaHolder});
}

TEST_F(SessionSweep, ClosingWithAnAccessIDClosesEveryHolderOfIt) {
    const VideoHolder other{ana.id, "other"};
    const VideoHolder stranger{bob.id, "x"};
    feeds->known = {anaHolder, other, stranger};
    closeEndedSessions(*registry, {anaHolder}, ana.id);
    // The holder alone first, then every holder of the access.
    ASSERT_EQ(feeds->dropped.size(), 3u);
    EXPECT_EQ(feeds->dropped[0], anaHolder);
    // Compared as a set because the fake walks known in the holders' sort order, which depends on
    // the browser id. Ana's holder is dropped twice, once alone and once with its access, while
    // Bob's stays.
    EXPECT_EQ(std::set<VideoHolder>(feeds->dropped.begin() + 1, feeds->dropped.end()),
              (std::set<VideoHolder>{anaHolder, other}));
    EXPECT_EQ(feeds->forgottenChoices, std::vector<VideoHolder>{anaHolder});
    EXPECT_EQ(feeds->forgottenAccesses, std::vector<Uuid>{ana.id});
}

TEST_F(SessionSweep, WithoutFeedsTheSweepStillEndsLeases) {
    // With null services installed the sweep has no feeds or recordings to ask, and the page limit
    // alone ends the lease.
    registry->feeds().install(nullptr);
    registry->recordings().install(nullptr);
    clock.advance(11s);
    sweep();
    EXPECT_FALSE(holds(ana));
}

TEST_F(SessionSweep, MarksOnlyTouchTheHoldersOwnLease) {
    // Same access but another browser id, so neither the touch nor the goodbye may reach Ana's
    // lease.
    const VideoHolder stranger{ana.id, "stranger"};
    registry->noteTouch(stranger, TouchPoint{1, 2}, "SIM");
    registry->noteLeft(stranger);
    EXPECT_EQ(registry->currentSession(stranger), std::nullopt);
    // A copy of the lease as it is now, which is why it is read again after the next touch.
    Lease lease = registry->view().leases.at(ana.id);
    EXPECT_FALSE(lease.lastTouch);
    EXPECT_FALSE(lease.leftAt);
    clock.advance(1s);
    registry->noteTouch(anaHolder, TouchPoint{0.5, 0.25}, "SIM");
    lease = registry->view().leases.at(ana.id);
    EXPECT_EQ(lease.lastTouch, now());
    EXPECT_EQ(lease.lastActive, now());
    EXPECT_EQ(lease.lastTouchPoint, (TouchPoint{0.5, 0.25}));
    // A touch without a point or device clears the device stored by the touch before.
    registry->noteTouch(anaHolder, std::nullopt, std::nullopt);
    EXPECT_FALSE(registry->view().leases.at(ana.id).lastTouchDeviceID);
}

TEST_F(SessionSweep, EndingWithoutALeaseOnlyMarksTheAccessUsed) {
    clock.advance(1min);
    const auto ended = registry->withLock([&](AccessRegistry::Locked& locked) {
        return locked.endLease(bob.id, SessionEnd::byOwner, AccessRegistry::AfterSession::nothing());
    });
    EXPECT_TRUE(ended.empty());
    // Index 1 is Bob, the second access in the file the registry started with.
    EXPECT_EQ(registry->view().accesses[1].lastUsed, now());
    EXPECT_EQ(activity.ended.size(), 0u);
}

// With a limit of 10 minutes, 9 minutes idle leaves 600 - 540 = 60 seconds, and 11 minutes gives 0
// rather than a negative number. Another person's touch counts at 1.5 s but no longer at 2.5 s,
// and only on the same device. In the last case the countdown follows lastActive, 30 s ago, and
// gives 570 although the touch is newer.
TEST(IdleSecondsAndToucher, CountdownAndAnotherPersonsFreshTouch) {
    using namespace std::chrono_literals;
    const core::WallTime now(1'800'000'000s);
    const Access mine{.id = Uuid::random(), .name = "Mine"};
    const Access theirs{.id = Uuid::random(), .name = "Theirs"};
    const VideoHolder holder{mine.id, "me"};
    const auto leaseAt = [](core::WallTime active, std::optional<core::WallTime> touch, std::string device) {
        // The browser id differs from the holder's "me" on purpose of no case: the countdown finds
        // the lease by access id alone.
        return Lease{.browserID = "b", .lastActive = active, .lastTouch = touch, .lastTouchDeviceID = device};
    };
    struct Case {
        const char* name;
        std::map<Uuid, Lease> leases;
        std::optional<std::int64_t> seconds;
        std::optional<std::string> toucher;
    };
    const Case cases[] = {
        {"9 minutes idle", {{mine.id, leaseAt(now - 9min, {}, "")}}, 60, std::nullopt},
        {"11 minutes idle", {{mine.id, leaseAt(now - 11min, {}, "")}}, 0, std::nullopt},
        {"no lease", {}, std::nullopt, std::nullopt},
        {"their touch 1.5 s ago",
         {{mine.id, leaseAt(now, {}, "")}, {theirs.id, leaseAt(now, now - 1500ms, "SIM")}},
         600,
         "Theirs"},
        {"their touch 2.5 s ago",
         {{theirs.id, leaseAt(now, now - 2500ms, "SIM")}},
         std::nullopt,
         std::nullopt},
        {"their touch elsewhere", {{theirs.id, leaseAt(now, now, "OTHER")}}, std::nullopt, std::nullopt},
        {"my own touch", {{mine.id, leaseAt(now - 30s, now, "SIM")}}, 570, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = idleSecondsAndToucher(holder, "SIM", {mine, theirs}, c.leases, 10, now);
        EXPECT_EQ(result.secondsBeforeIdle, c.seconds);
        EXPECT_EQ(result.toucher ? std::optional(result.toucher->first) : std::nullopt, c.toucher);
    }
}

}  // namespace
}  // namespace lumvane::access::testing
