/*
 * Drives Viewers with a hand-moved clock, fake timers and fake connections, and checks what each
 * connection receives and what state stays behind. A frame request is refused, answered at once or
 * parked on its page's record, until a publish, a newer request, the stale sweep, a removal or a
 * retirement answers it. Event streams are connections that carry touch points and keep-alive
 * lines. Replies with a frame go through a queue, so a test calls runReplies() before it reads
 * them. Page ownership lives in a PageClaims object shared with Viewers, so tests seed and read it
 * there.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "picture/HardwareJPEG.h"
#include "picture/ViewerFakes.h"
#include "picture/Viewers.h"
#include "support/FakeClock.h"

namespace lumvane::picture {
namespace {

using access::PageClaims;
using access::VideoHolder;
using testing::FakeTimers;
using testing::FakeViewerConnection;
using namespace std::chrono_literals;

class ViewersTest : public ::testing::Test {
  protected:
    std::shared_ptr<FakeViewerConnection> connection() { return std::make_shared<FakeViewerConnection>(); }

    // Each call makes a new object, so comparing FrameRefs tells one published frame from another.
    // The last argument comes back as quarterTurns in the reply.
    FrameRef frame() { return std::make_shared<const Frame>(testing::greyPicture(), encoder, 1); }

    // A page record as a frame request leaves it, with `waiting` parked on it.
    void addPage(const std::string& pageID, const VideoHolder& holder,
                 const std::vector<std::shared_ptr<FakeViewerConnection>>& waiting) {
        // The claim is made by hand because the record below is written straight into the state,
        // past the request path. A failed ASSERT leaves only this helper, and the calling test
        // runs on.
        ASSERT_TRUE(claims->claimUse(pageID, holder, PageClaims::Use::frames()));
        viewers->withState([&](Viewers::State& state) {
            auto& page = state.pages[pageID];
            page.holder = holder;
            page.meter = LinkMeter(clock.sinceBoot());
            page.lastRequest = clock.sinceBoot();
            // The vector's order is the parking order, so its first connection counts as the
            // page's oldest request.
            for (const auto& connection : waiting)
                page.parked.push_back(ParkedRequest{connection, 0, holder, clock.sinceBoot()});
        });
    }

    // Opening takes two steps: openPage() claims the page and registers the stream, and
    // beginOpenPage() makes it ready for lines. A stream that is only registered gets no touch
    // points.
    void openPage(const std::shared_ptr<FakeViewerConnection>& connection, const VideoHolder& holder,
                  const std::string& pageID) {
        ASSERT_TRUE(viewers->openPage(connection, holder, pageID));
        viewers->beginOpenPage(connection);
    }

    // Takes the queue away before running it, so a reply that queues another cannot disturb the
    // loop; the new one waits for the next call.
    void runReplies() {
        auto due = std::move(replies);
        replies.clear();
        for (auto& reply : due)
            reply();
    }

    // Returns a copy made inside withState(), so a test calls it again after each step to see new
    // values. An unknown page makes at() throw, which fails the test.
    Viewers::Page page(const std::string& pageID) {
        return viewers->withState([&](Viewers::State& state) { return state.pages.at(pageID); });
    }

    // Time stands still unless a test advances it, which is why the tests can compare recorded
    // times for equality.
    testing::FakeClock clock;
    std::shared_ptr<PageClaims> claims = std::make_shared<PageClaims>();
    std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>();
    std::shared_ptr<HardwareJPEG> encoder = std::make_shared<HardwareJPEG>();
    // Stands in for the executor that Viewers hands its replies to; nothing in it runs before
    // runReplies().
    std::vector<core::UniqueFunction<void()>> replies;
    // Declared after the claims, clock, timers and reply queue because members are initialised in
    // order and this one is built from them.
    std::shared_ptr<Viewers> viewers = std::make_shared<Viewers>(
        claims, clock, [this](core::UniqueFunction<void()> reply) { replies.push_back(std::move(reply)); },
        timers);
    VideoHolder ana{core::Uuid::random(), "ana"};
    VideoHolder luis{core::Uuid::random(), "luis"};
};

TEST_F(ViewersTest, PublishAnswersOnlyTheOldestParkedRequestOfAPage) {
    auto older = connection();
    auto newer = connection();
    addPage("page", ana, {older, newer});
    addPage("quiet", luis, {});

    viewers->publishFrame(frame(), false);
    runReplies();
    ASSERT_EQ(older->replies.size(), 1u);
    // Kept as a copy because the second publish below is compared with this version.
    const auto first = older->replies[0];
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.quarterTurns, 1);
    EXPECT_TRUE(newer->replies.empty());
    // One publish takes one request from the page, so the newer one still waits.
    EXPECT_EQ(page("page").parked.size(), 1u);
    EXPECT_EQ(page("page").lastDelivered, first.version);
    EXPECT_EQ(page("page").lastAnswered, clock.sinceBoot());

    clock.advance(100ms);
    viewers->publishFrame(frame(), false);
    runReplies();
    ASSERT_EQ(newer->replies.size(), 1u);
    // The clock moved 100 ms but the version rose by one: versions count publishes and do not
    // follow the clock.
    EXPECT_EQ(newer->replies[0].version, first.version + 1);
    EXPECT_EQ(older->replies.size(), 1u);
    EXPECT_TRUE(page("page").parked.empty());
    // Both frames went out and no further request came in to take their send times off the list.
    EXPECT_EQ(page("page").sentTimes.size(), 2u);
    // Every page counts every publish as offered, whether or not it waited.
    EXPECT_EQ(page("page").meter.offered, 2);
    EXPECT_EQ(page("quiet").meter.offered, 2);
    EXPECT_EQ(page("quiet").lastDelivered, 0);
}

TEST_F(ViewersTest, PublishPassesOverRequestsTheirPagesAbandoned) {
    auto abandoned = connection();
    auto waiting = connection();
    // The abandoned request is the older of the two, so the publish meets it first. If it used up
    // the page's one answer, the live request would go on waiting.
    addPage("page", ana, {abandoned, waiting});
    abandoned->close();  // the page let go of it: its peer stopped sending

    viewers->publishFrame(frame(), false);
    runReplies();
    // The page's own request has the frame at once, not a publish later.
    ASSERT_EQ(waiting->replies.size(), 1u);
    EXPECT_EQ(waiting->replies[0].status, 200);
    EXPECT_EQ(page("page").lastDelivered, waiting->replies[0].version);
    EXPECT_TRUE(abandoned->replies.empty());
    EXPECT_EQ(abandoned->closes, 2);  // closed again: its route task ends
    EXPECT_TRUE(page("page").parked.empty());
}

TEST_F(ViewersTest, PublishStampsVersionsAndFeedsTheStage) {
    std::vector<FrameRef> staged;
    viewers->withState([&](Viewers::State& state) {
        // The sink refers to the local vector, so it must not be called after this test's body
        // ends.
        state.stageSink = [&](const FrameRef& published) { staged.push_back(published); };
    });
    const auto unchanged = frame();
    viewers->publishFrame(unchanged, false);
    const auto [firstVersion, quietSince] = viewers->withState([](Viewers::State& state) {
        return std::pair{state.frameVersion, state.lastVisibleChange};
    });
    // A publish whose second argument is false still draws a version but leaves the time of the
    // last visible change at its initial value.
    EXPECT_EQ(quietSince, Viewers::kDistantPast);

    clock.advance(1s);
    const auto changed = frame();
    viewers->publishFrame(changed, true);
    viewers->withState([&](Viewers::State& state) {
        EXPECT_GT(state.frameVersion, firstVersion);
        EXPECT_EQ(state.lastVisibleChange, clock.sinceBoot());
        EXPECT_EQ(state.latest, changed);
    });
    // The elements are shared pointers, so this checks that the sink got the very same frames in
    // publish order, the unchanged one included.
    EXPECT_EQ(staged, (std::vector<FrameRef>{unchanged, changed}));
    // No page has a record here, so neither publish had a request to answer.
    EXPECT_TRUE(replies.empty());
}

TEST_F(ViewersTest, AFrameRequestIsAnsweredParkedOrRefused) {
    // Every case sends one request for the page as ana with an after of 0; the cases differ in
    // what happened before it.
    const struct {
        const char* name;
        // The steps capture the fixture and not its current members, so they act on the fresh
        // claims and viewers that the loop makes for each case.
        std::function<void()> before;
        std::string pageID;
        // False means that the caller has no right to the page. A retired Viewers still accepts a
        // request for a free page and gives it the empty 204.
        bool accepted;
        std::vector<int> replies;  // what the request's connection gets
        std::size_t parked;        // the page's parked requests afterwards
    } cases[] = {
        {"a first request while a frame exists",
         [this] { viewers->publishFrame(frame(), true); },
         "page",
         true,
         {200},
         0},
        {"a first request before any frame", [] {}, "page", true, {}, 1},
        {"an older after than the frame just sent",
         [this] {
             // This page has just been sent the latest version, so its next request parks although
             // an after of 0 lies far below that version.
             viewers->publishFrame(frame(), true);
             ASSERT_TRUE(viewers->answerFrameRequest(connection(), "page", ana, 0));
         },
         "page",
         true,
         {},
         1},
        {"another holder's page", [this] { addPage("page", luis, {}); }, "page", false, {}, 0},
        {"a seventeenth page",
         [this] {
             // The claims "0" to "15" are all granted to ana, and the request for "page" would
             // need a seventeenth.
             for (int page = 0; page < 16; ++page)
                 ASSERT_TRUE(claims->claimUse(std::to_string(page), ana, PageClaims::Use::frames()));
         },
         "page",
         false,
         {},
         0},
        {"retired viewers, a free page", [this] { viewers->retire(); }, "page", true, {204}, 0},
        {"retired viewers, another holder's page",
         [this] {
             // This claim is made directly in PageClaims for video, so retire() leaves it
             // standing. The request is then refused and does not get the 204 that a free page
             // gets.
             ASSERT_TRUE(claims->claimUse("page", luis, PageClaims::Use::video()));
             viewers->retire();
         },
         "page",
         false,
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Claims and viewers are replaced together; a leftover claim from one case would change
        // who may use "page" in the next.
        claims = std::make_shared<PageClaims>();
        viewers = std::make_shared<Viewers>(
            claims, clock,
            [this](core::UniqueFunction<void()> reply) { replies.push_back(std::move(reply)); }, timers);
        c.before();
        // Empties the queue that before() may have filled, so the next run holds just the replies
        // to the request under test.
        runReplies();
        auto asking = connection();
        EXPECT_EQ(viewers->answerFrameRequest(asking, c.pageID, ana, 0), c.accepted);
        runReplies();
        std::vector<int> statuses;
        for (const auto& reply : asking->replies) {
            statuses.push_back(reply.status);
            // A 204 carries the current frame version as well, not just a reply with a picture.
            EXPECT_EQ(reply.version,
                      viewers->withState([](Viewers::State& state) { return state.frameVersion; }));
        }
        EXPECT_EQ(statuses, c.replies);
        // A refused request may leave no record for the page, and that counts as nothing parked.
        const auto parked = viewers->withState([&](Viewers::State& state) {
            const auto found = state.pages.find(c.pageID);
            return found == state.pages.end() ? 0 : found->second.parked.size();
        });
        EXPECT_EQ(parked, c.parked);
    }
}

TEST_F(ViewersTest, AThirdParkedRequestDisplacesTheOldest) {
    std::vector<std::shared_ptr<FakeViewerConnection>> asking{connection(), connection(), connection()};
    for (const auto& request : asking)
        ASSERT_TRUE(viewers->answerFrameRequest(request, "page", ana, 0));
    // The empty reply is there without runReplies(): making room for the third request answers the
    // first one on the spot.
    ASSERT_EQ(asking[0]->replies.size(), 1u);
    EXPECT_EQ(asking[0]->replies[0].status, 204);
    EXPECT_TRUE(asking[1]->replies.empty());
    ASSERT_EQ(page("page").parked.size(), 2u);
    // With two places per page, the second request has moved to the front and is now the oldest.
    EXPECT_EQ(page("page").parked[0].connection, asking[1]);
}

// After a restart with an earlier clock the page's "after" lies beyond every version drawn here.
TEST_F(ViewersTest, AVersionNeverDrawnHereIsAnsweredWithTheLatestFrame) {
    viewers->publishFrame(frame(), true);
    const auto current = viewers->withState([](Viewers::State& state) { return state.frameVersion; });
    auto ahead = connection();
    // Versions start from wall time in milliseconds, so this after lies one minute ahead of the
    // latest frame.
    ASSERT_TRUE(viewers->answerFrameRequest(ahead, "page", ana, current + 60'000));
    runReplies();
    ASSERT_EQ(ahead->replies.size(), 1u);
    EXPECT_EQ(ahead->replies[0].status, 200);
    EXPECT_EQ(ahead->replies[0].version, current);
    // The version it was just sent parks, as before.
    auto caughtUp = connection();
    ASSERT_TRUE(viewers->answerFrameRequest(caughtUp, "page", ana, current));
    runReplies();
    EXPECT_TRUE(caughtUp->replies.empty());
}

TEST_F(ViewersTest, StaleRequestsIdleRecordsAndEndedVisitsAreReleased) {
    auto waiting = connection();
    ASSERT_TRUE(viewers->answerFrameRequest(waiting, "page", ana, 0));
    // The visit ends 25 s in, between the first release below and the later ones.
    viewers->noteVisit(luis, 25s);
    // A request is stale after 20 s: at 19,999 ms it still waits, and the next millisecond brings
    // the 204.
    clock.advance(19'999ms);
    viewers->releaseStaleRequests();
    EXPECT_TRUE(waiting->replies.empty());

    clock.advance(1ms);
    viewers->releaseStaleRequests();
    ASSERT_EQ(waiting->replies.size(), 1u);
    EXPECT_EQ(waiting->replies[0].status, 204);
    EXPECT_EQ(page("page").lastAnswered, clock.sinceBoot());

    // Answered now, so idle only 30 s from now; the visit ended meanwhile.
    clock.advance(29'999ms);
    // The time is now 49.999 s. The visit ended at 25 s and is dropped, while the page was last
    // answered at 20 s and has been idle for 29.999 s, just short of the limit.
    viewers->releaseStaleRequests();
    EXPECT_TRUE(viewers->withState([](Viewers::State& state) { return state.visits.empty(); }));
    EXPECT_EQ(page("page").holder, ana);
    // This completes the 30 s without a request or an answer, so the page record goes.
    clock.advance(1ms);
    viewers->releaseStaleRequests();
    EXPECT_TRUE(viewers->withState([](Viewers::State& state) { return state.pages.empty(); }));
    EXPECT_TRUE(claims->claimUse("page", luis, PageClaims::Use::request()));  // the claim went too
}

TEST_F(ViewersTest, TheMeterIsFedOnlyByARequestThatFollowsASentFrame) {
    viewers->publishFrame(frame(), true);
    ASSERT_TRUE(viewers->answerFrameRequest(connection(), "page", ana, 0));
    // The first request follows no frame sent to this page, so it says nothing about the link and
    // leaves the meter's count at zero.
    EXPECT_EQ(page("page").meter.sent, 0);
    EXPECT_EQ(page("page").meter.windowStart, clock.sinceBoot());
    // A page that spends the whole window waiting on many offered frames steps down.
    viewers->withState([](Viewers::State& state) { state.pages.at("page").meter.offered = 10; });
    clock.advance(1s);
    ::testing::internal::CaptureStdout();
    // This request follows the frame sent a second ago, so it feeds the meter: one frame sent
    // against ten offered lowers the quality. Stdout is captured around this call alone to catch
    // the line it logs.
    ASSERT_TRUE(viewers->answerFrameRequest(connection(), "page", ana, 0));
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(page("page").meter.quality, Quality::medium);
    EXPECT_NE(log.find("video for page now at medium quality\n"), std::string::npos) << log;
    // The request has used up the send time of the frame it follows.
    EXPECT_TRUE(page("page").sentTimes.empty());
}

TEST_F(ViewersTest, AHoldersLinkIsItsPoorestPage) {
    addPage("sharp", ana, {});
    addPage("blurry", ana, {});
    addPage("other", luis, {});
    viewers->withState([&](Viewers::State& state) {
        state.pages.at("blurry").meter.quality = Quality::low;
        state.pages.at("blurry").meter.framesPerSecond = 12;
        state.pages.at("other").meter.quality = Quality::medium;
        state.pages.at("other").meter.framesPerSecond = 25;
    });
    // Exactly 2 s after the window's start the rate still counts; the extra millisecond further
    // down ends that.
    clock.advance(2s);
    auto links =
        viewers->withState([&](Viewers::State& state) { return state.videoLinks(clock.sinceBoot()); });
    // Both values come from "blurry"; the untouched "sharp" page of the same holder does not raise
    // them.
    EXPECT_EQ(links.at(ana), (VideoLink{Quality::low, 12}));
    EXPECT_EQ(links.at(luis), (VideoLink{Quality::medium, 25}));
    // A meter whose window started more than 2 s ago tells no rate.
    clock.advance(1ms);
    links = viewers->withState([&](Viewers::State& state) { return state.videoLinks(clock.sinceBoot()); });
    // Only the rate falls back to 0, while the quality is still reported.
    EXPECT_EQ(links.at(ana), (VideoLink{Quality::low, 0}));
}

TEST(FrameVersionCounterTest, StartsAtItsFirstUseInMillisecondsAndCountsUp) {
    // This is 1,700,000,000,123.9 ms, and the first version is the next whole millisecond, ending
    // in 124. The second adds one without a look at any clock.
    FrameVersionCounter counter(core::WallTime(1'700'000'000'123'900us));
    EXPECT_EQ(counter.next(), 1'700'000'000'124);
    EXPECT_EQ(counter.next(), 1'700'000'000'125);
}

TEST_F(ViewersTest, WatchingComesFromPagesVisitsAndTheWatchedUntilDate) {
    using Setup = std::function<void(Viewers::State&, core::BootTime now)>;
    struct Case {
        const char* name;
        Setup setup;
        bool watched;
    };
    // Lives outside the loop because one case uses its raw address as the key of an open page.
    const auto openStream = std::make_shared<FakeViewerConnection>();
    // The limits are exclusive. A date equal to now no longer counts and one a nanosecond later
    // does; a page asked 1.9 s ago counts and one asked 2 s ago does not.
    const std::vector<Case> cases{
        {"nothing", [](auto&, auto) {}, false},
        {"watched until later", [](auto& s, auto now) { s.watchedUntil = now + 1ns; }, true},
        {"watched until now", [](auto& s, auto now) { s.watchedUntil = now; }, false},
        {"visit ending now", [&](auto& s, auto now) { s.visits[ana] = now; }, false},
        {"visit ending a second later", [&](auto& s, auto now) { s.visits[ana] = now + 1s; }, true},
        {"page asked 1.9 s ago", [&](auto& s, auto now) { s.pages["p"].lastRequest = now - 1900ms; }, true},
        {"page asked 2 s ago", [&](auto& s, auto now) { s.pages["p"].lastRequest = now - 2s; }, false},
        {"page answered 1 s ago",
         [&](auto& s, auto now) {
             // The old request time keeps the request from counting, so the recent answer alone
             // must make the page watched.
             s.pages["p"].lastRequest = now - 60s;
             s.pages["p"].lastAnswered = now - 1s;
         },
         true},
        {"page with a parked request",
         [&](auto& s, auto now) {
             // Both times are a minute old, so the result rests on the parked request itself,
             // however long it has waited.
             s.pages["p"].lastRequest = now - 60s;
             s.pages["p"].parked.push_back(ParkedRequest{openStream, 0, ana, now - 60s});
         },
         true},
        {"open event stream only",
         [&](auto& s, auto) {
             // An open stream says that a page exists, not that it looks at the video, so it must
             // not count as watching.
             s.openPages[openStream.get()] = Viewers::OpenPage{openStream, ana, "p", true};
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the state that is built on it, so it is destroyed after it.
        PageClaims noClaims;
        Viewers::State state(noClaims);
        const auto now = clock.sinceBoot();
        c.setup(state, now);
        EXPECT_EQ(state.isWatched(now), c.watched);
    }
}

TEST_F(ViewersTest, RetireAnswersWaitingRequestsAndClosesStreamsOnce) {
    auto waiting = connection();
    auto stream = connection();
    addPage("page", ana, {waiting});
    openPage(stream, luis, "stream");
    viewers->noteVisit(ana, 60s);
    // Answers the first request and draws a version, so the 204 from retire() has a current
    // version to carry.
    viewers->publishFrame(frame(), false);
    runReplies();
    auto parked = connection();
    viewers->withState([&](Viewers::State& state) {
        state.pages.at("page").parked.push_back(ParkedRequest{parked, 0, ana, clock.sinceBoot()});
    });
    const auto version = viewers->withState([](Viewers::State& state) { return state.frameVersion; });

    viewers->retire();
    // The second call must find nothing left to do, or the reply and close counts below would be
    // 2.
    viewers->retire();

    ASSERT_EQ(parked->replies.size(), 1u);
    EXPECT_EQ(parked->replies[0].status, 204);
    EXPECT_EQ(parked->replies[0].version, version);
    EXPECT_EQ(stream->closes, 1);
    EXPECT_TRUE(claims->withState([](PageClaims::State& state) { return state.claims.empty(); }));
    // The 60 s visit has not run out, so it was retire() that ended it.
    EXPECT_TRUE(viewers->watchingHolders().empty());
    EXPECT_FALSE(viewers->openPage(connection(), ana, "later"));
}

TEST_F(ViewersTest, AnEndedConnectionGivesBackItsPageOnlyWithItsLastStream) {
    auto first = connection();
    auto second = connection();
    openPage(first, ana, "page");
    openPage(second, ana, "page");
    // The first stream is also parked on another page's record, to show that removal clears a
    // connection from both places.
    addPage("frames", ana, {first});

    auto removed =
        viewers->withState([&](Viewers::State& state) { return state.removeConnection(first.get()); });
    // The second stream still holds "page", so there is no page to give back yet. Removing that
    // one returns the page and its holder.
    EXPECT_FALSE(removed);
    EXPECT_TRUE(page("frames").parked.empty());
    removed = viewers->withState([&](Viewers::State& state) { return state.removeConnection(second.get()); });
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->first, "page");
    EXPECT_EQ(removed->second, ana);
    // Removal just forgets a connection that has ended; it neither answers nor closes it.
    EXPECT_TRUE(first->replies.empty());
    EXPECT_EQ(first->closes, 0);
}

TEST_F(ViewersTest, AStreamRegisteredAgainMovesItsClaim) {
    auto stream = connection();
    ASSERT_TRUE(viewers->openPage(stream, ana, "old"));
    ASSERT_TRUE(viewers->openPage(stream, ana, "new"));
    // Open pages are keyed by connection, so the second registration replaces the first, and its
    // claim on "old" must go with it.
    EXPECT_EQ(viewers->withState([](Viewers::State& state) { return state.openPages.size(); }), 1u);
    claims->withState([](PageClaims::State& state) {
        EXPECT_FALSE(state.claims.contains("old"));
        EXPECT_TRUE(state.claims.contains("new"));
    });
    EXPECT_FALSE(viewers->openPage(connection(), luis, "new"));
}

TEST_F(ViewersTest, RemovedHoldersLoseTheirStreamsAndTheirParkedRequestsGetTheEmptyReply) {
    auto stream = connection();
    auto waiting = connection();
    openPage(stream, ana, "page");
    addPage("frames", ana, {waiting});
    addPage("other", luis, {});
    viewers->noteVisit(ana, 60s);
    // A version other than 0 lets the check below tell a deliberate 0 from the current version.
    viewers->withState([](Viewers::State& state) { state.frameVersion = 41; });

    // The state's own removeHolders() hands back the streams and parked requests it took out. A
    // predicate that matches nobody must take out nothing.
    auto none = viewers->withState(
        [](Viewers::State& state) { return state.removeHolders([](const VideoHolder&) { return false; }); });
    EXPECT_TRUE(none.streams.empty());
    EXPECT_TRUE(none.parked.empty());
    viewers->removeHolders([&](const VideoHolder& holder) { return holder == ana; });
    EXPECT_EQ(stream->closes, 1);
    // Answered, not dropped: a browser sends a request ended without a reply again, and that one
    // would reach the holder's next simulator. Version 0 makes the page start there afresh.
    EXPECT_EQ(waiting->closes, 0);
    ASSERT_EQ(waiting->replies.size(), 1u);
    EXPECT_EQ(waiting->replies[0].status, 204);
    EXPECT_EQ(waiting->replies[0].version, 0);
    // The visit of ana went with the holder, and a page record alone does not put luis on this
    // list.
    EXPECT_TRUE(viewers->watchingHolders().empty());
    claims->withState([](PageClaims::State& state) {
        EXPECT_EQ(state.claims.size(), 1u);
        EXPECT_TRUE(state.claims.contains("other"));
    });
}

TEST_F(ViewersTest, TouchPointsGoToTheOtherHoldersOpenPagesThinnedAndOneAtATime) {
    auto own = connection();
    auto slow = connection();
    auto quick = connection();
    auto notYetOpen = connection();
    VideoHolder maria{core::Uuid::random(), "maria"};
    openPage(own, ana, "a");
    openPage(slow, luis, "l");
    openPage(quick, maria, "m");
    ASSERT_TRUE(viewers->openPage(notYetOpen, luis, "l2"));
    // Keeps each write's completion in held, so this stream counts as still writing until the test
    // completes it.
    slow->holdsLines = true;

    // The fourth argument is the position across and the fifth the position down. The third is
    // true while a drag goes on, when points may be thinned out, and false at its end.
    viewers->sendTouchPoint("Ana", ana, true, 0.25, 0.5);
    EXPECT_EQ(quick->lines,
              std::vector<std::string>{"{\"touchPoint\":{\"name\":\"Ana\",\"across\":0.25,\"down\":0.5}}\n"});
    EXPECT_EQ(slow->lines.size(), 1u);
    EXPECT_TRUE(own->lines.empty());
    EXPECT_TRUE(notYetOpen->lines.empty());

    clock.advance(10ms);
    viewers->sendTouchPoint("Ana", ana, true, 0.3, 0.5);
    EXPECT_EQ(quick->lines.size(), 1u);  // a drag move this soon is not relayed

    clock.advance(10ms);
    viewers->sendTouchPoint("Ana", ana, false, 0.3, 0.5);
    EXPECT_EQ(quick->lines.size(), 2u);  // the drag's end always is
    EXPECT_EQ(slow->lines.size(), 1u);   // still writing the first one

    // Reports the first write as done, which frees the stream for another line.
    slow->held.at(0)(true);
    clock.advance(10ms);
    viewers->sendTouchPoint("Ana", ana, false, 0.3, 0.5);
    // The points sent during the pending write were skipped and not queued, so there are two lines
    // here and not three.
    EXPECT_EQ(slow->lines.size(), 2u);
}

TEST_F(ViewersTest, KeepAliveLinesFollowEachOtherUntilOneFails) {
    struct Case {
        const char* name;
        bool isEnding;
        bool writesSucceed;
        bool staysOpen;
    };
    for (const auto& c : {Case{"written", false, true, true}, Case{"write failed", false, false, false},
                          Case{"connection ending", true, true, false}}) {
        SCOPED_TRACE(c.name);
        auto stream = connection();
        openPage(stream, ana, "page");
        // Opening a stream arms one timer. The cases share the timers, so each must end with none
        // pending or this check fails in the next.
        ASSERT_EQ(timers->delays(), std::vector<core::BootTime>{Viewers::kKeepAliveInterval});
        stream->isEnding = c.isEnding;
        stream->writesSucceed = c.writesSucceed;
        timers->fire();
        // The parentheses make this a count and a value: one newline, or none when the connection
        // was already ending.
        EXPECT_EQ(stream->lines, std::vector<std::string>(c.isEnding ? 0 : 1, "\n"));
        EXPECT_EQ(stream->closes, c.staysOpen ? 0 : 1);
        // A successful write arms the next timer. A failed write or an ending connection closes
        // the stream and breaks the chain.
        EXPECT_EQ(timers->delays().size(), c.staysOpen ? 1u : 0u);
        viewers->closeOpenPages("page", ana);
        timers->fire();  // finds no open page and ends
        EXPECT_TRUE(timers->delays().empty());
    }
}

TEST(VideoStateTest, ReadsBackOnlyItsFourRawStrings) {
    for (auto state : {VideoState::starting, VideoState::idle, VideoState::error, VideoState::showing})
        EXPECT_EQ(videoStateFromRawValue(rawValue(state)), state);
    EXPECT_EQ(rawValue(VideoState::showing), "showing");
    // The match is case-sensitive, so a capital letter gives no state.
    EXPECT_FALSE(videoStateFromRawValue("Showing"));
}

}  // namespace
}  // namespace lumvane::picture
