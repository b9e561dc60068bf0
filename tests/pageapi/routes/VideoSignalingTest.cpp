/*
 * Posts video offers and closes to a running page server and checks how the outcome of a connect
 * becomes an HTTP reply. A request passes the gate, is matched to its holder's feed and reaches
 * the scripted peers, which answer a little later from another thread with the next queued
 * outcome. The peers record each offer, asker and close under a mutex, since the server's threads
 * write there while the test reads. A test therefore queues its outcomes first, posts, and then
 * looks at the reply and the records. An offer that meets a retired feed may be tried a second
 * time, and then takes the next outcome in the queue.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "pageapi/GateFixture.h"
#include "pageapi/TestIdentity.h"
#include "pageapi/routes/VideoSignaling.h"
#include "server/PageServer.h"
#include "server/Routes.h"
#include "simulators/feeds/FeedsFixture.h"
#include "support/HttpsRequest.h"
#include "support/RouteRows.h"

namespace lumvane::pageroutes {
namespace {

using namespace std::chrono_literals;
using feeds::testing::CapturedLog;
using picture::ConnectFailure;
using picture::VideoPeerError;

// Video peers whose connects the test answers, from a thread of their own and after a short
// while, as the real ones do; they record who asked.
class ScriptedVideoPeers final : public picture::VideoPeers {
  public:
    std::int64_t peerCount() const override { return 0; }
    void takeFrame(const picture::DisplayFrame&) override {}
    void displayClosed() override {}
    void retire() override {}
    std::set<access::VideoHolder> holders() const override { return {}; }
    std::unordered_map<access::VideoHolder, picture::VideoReading> readings() const override { return {}; }
    void setVideoSource(std::weak_ptr<picture::VideoSource>) override {}

    void connect(const std::string& pageID, const std::string& offer, const access::VideoHolder& holder,
                 picture::Answered answered) override {
        // Used when the queue is empty, so a connect no test has planned for ends in a visible
        // failure instead of an offer that never gets its answer.
        picture::ConnectOutcome outcome = core::Failure(ConnectFailure::of(VideoPeerError::couldNotStart));
        {
            // The lock covers only the records and the queue and is released before the answer is
            // given. The answer can lead to another connect on these same peers, which takes the
            // lock again.
            std::scoped_lock lock(mutex);
            offers.push_back(pageID + " " + offer);
            askers.push_back(holder);
            if (!outcomes.empty()) {
                outcome = outcomes.front();
                outcomes.erase(outcomes.begin());
            }
        }
        // The thread is detached and uses these peers, so each connect has to be answered before
        // the fixture is torn down. The tests see to that by waiting for each reply.
        std::thread([this, answered = std::move(answered), outcome = std::move(outcome)]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Emptied before it is called, so a second connect does not run it again. It runs
            // before the answer, so whatever it changes is in place when the handler learns the
            // outcome.
            if (meanwhile)
                std::exchange(meanwhile, nullptr)();
            answered(std::move(outcome));
        }).detach();
    }
    bool closePeer(const std::string& pageID, const access::VideoHolder& holder) override {
        std::scoped_lock lock(mutex);
        closed.push_back(pageID);
        // The first holder that ever asked counts as the owner, whatever the page; with no asker
        // yet, any close succeeds.
        return askers.empty() || askers.front() == holder;
    }
    void endHolders(const std::function<bool(const access::VideoHolder&)>&) override {}

    std::mutex mutex;
    std::vector<picture::ConnectOutcome> outcomes;  // the next connects' outcomes, in order
    // Each entry is the page ID, a space and the offer's text, for example "page-1 o".
    std::vector<std::string> offers;
    std::vector<access::VideoHolder> askers;
    std::vector<std::string> closed;
    std::function<void()> meanwhile;  // runs once, while the next connect is under way
};

// The two routes behind the real page server, dispatched by the test; every feed gets the same
// scripted peers.
class VideoSignalingTest : public pageapi::testing::GateFixture, public feeds::testing::FeedsRig {
  protected:
    void SetUp() override {
        GateFixture::SetUp();
        auto services = baseServices();
        // With the same peers in every feed, one queue and one record cover a try on the old feed
        // and a second try on the new one.
        services.makeMembers = [this](const feeds::FeedMemberContext&) {
            return feeds::FeedMembers{.video = peers};
        };
        feeds = std::make_shared<feeds::SimulatorFeeds>(std::move(services));
        const auto feedOf = [this](const server::PageRequest& request) {
            // The cast holds because every request here was admitted by the page gate, whose
            // admissions carry the holder.
            const auto& holder = static_cast<const pageapi::GateAdmission&>(*request.admission).holder;
            // Looked up anew for each request, since the feed of a holder can change when a
            // simulator boots.
            return feeds->holderSimulator(holder).feed;
        };
        // The offer handler also gets the feeds themselves, so that it can look up the holder's
        // feed again when the first one retires while connecting. Closing has no second try and
        // needs only the one feed.
        auto offer = [this, feedOf](const server::PageRequest& request,
                                    const server::ClientConnection& connection) {
            return handleOffer(request, feedOf(request), connection, feeds);
        };
        auto close = [feedOf](const server::PageRequest& request,
                              const server::ClientConnection& connection) {
            return handleClose(request, feedOf(request), connection);
        };
        using server::RouteAccess;
        server::Routes routes({
            lumvane::testing::pageRoute("POST", "/api/video/offer", offer, RouteAccess::signedIn, true),
            lumvane::testing::pageRoute("POST", "/api/video/close", close, RouteAccess::signedIn, true),
        });
        auto started = pageapi::testing::startLoopbackServer(gate, pool, blocking, std::move(routes));
        ASSERT_TRUE(started.ok());
        server_ = std::move(started.value());
        cookie_ = signIn(ana, "127.0.0.1");
    }

    void TearDown() override {
        server_->stop();
        EXPECT_TRUE(server_->join(5s));
    }

    // An empty cookie means Ana's, signed in during setup. Host and Origin both carry the server's
    // actual port, so that the request looks as if it came from the server's own page.
    lumvane::testing::HttpsReply post(const std::string& path, const std::string& body,
                                      const std::string& cookie = "") {
        return lumvane::testing::sendHttps(
            server_->port(), "POST", path,
            "Host: localhost:" + std::to_string(server_->port()) +
                "\r\nOrigin: https://localhost:" + std::to_string(server_->port()) +
                "\r\nCookie: lumvane_signin=" + (cookie.empty() ? cookie_ : cookie) + "\r\n",
            body);
    }
    static std::string offer(const std::string& viewer, const std::string& sdp) {
        return nlohmann::json{{"viewer", viewer}, {"sdp", sdp}}.dump();
    }

    std::shared_ptr<ScriptedVideoPeers> peers = std::make_shared<ScriptedVideoPeers>();
    std::shared_ptr<server::PageServer> server_;
    std::string cookie_;
};

TEST_F(VideoSignalingTest, BadBodiesAreRefusedBeforeAnyPeerIsMade) {
    // The viewer names try both length and characters: 65 letters are too many, and a dot or a
    // slash is not accepted. The other bodies are no JSON, no object, or have an sdp that is
    // empty, missing or not a string.
    const std::string longViewer(65, 'a');
    for (const std::string& body :
         {std::string("not json"), std::string("[]"), offer("page-1", ""), offer(longViewer, "v=0"),
          offer("page.1", "v=0"), nlohmann::json{{"viewer", "page-1"}}.dump(),
          nlohmann::json{{"viewer", "page-1"}, {"sdp", 5}}.dump()}) {
        const auto reply = post("/api/video/offer", body);
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_FALSE(reply.json().contains("reason")) << body;
    }
    for (const std::string& body : {std::string("{}"), nlohmann::json{{"viewer", "page/1"}}.dump()})
        EXPECT_EQ(post("/api/video/close", body).status, 400) << body;
    std::scoped_lock lock(peers->mutex);
    // The status alone would not show where a body was refused; the empty records show that no bad
    // body got as far as the peers.
    EXPECT_TRUE(peers->offers.empty());
    EXPECT_TRUE(peers->closed.empty());
}

TEST_F(VideoSignalingTest, AnOfferIsAnsweredWithTheAnswerAlone) {
    peers->outcomes = {std::string("v=0\r\na=candidate:1 1 UDP 1 127.0.0.1 5000 typ host\r\n")};
    const auto reply = post("/api/video/offer", offer("page-1", "the offer"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The whole object is compared, so any field besides the sdp would fail the test.
    EXPECT_EQ(reply.json(),
              (nlohmann::json{{"sdp", "v=0\r\na=candidate:1 1 UDP 1 127.0.0.1 5000 typ host\r\n"}}));
    std::scoped_lock lock(peers->mutex);
    EXPECT_EQ(peers->offers, std::vector<std::string>{"page-1 the offer"});
}

TEST_F(VideoSignalingTest, FailuresGetTheirRefusals) {
    // Prime the holder with a successful offer, then give it 16 pages.
    peers->outcomes = {std::string("v=0")};
    ASSERT_EQ(post("/api/video/offer", offer("page-0", "o")).status, 200);
    // The holder exactly as the gate made it, taken from the first connect, so that the claims
    // made further down count for the same one.
    const auto holder = peers->askers.front();
    auto feed = feeds->holderSimulator(holder).feed;

    struct Case {
        const char* name;
        ConnectFailure failure;
        int status;
        std::optional<std::string> reason;
        std::optional<std::string> logged;
    };
    // A page claimed by another is an ordinary refusal, with a reason and no log line. The rest
    // are 503 without a reason, and the cause goes only to the log: the error's name, or the
    // library's own message when there is no error of ours.
    const std::vector<Case> cases = {
        {"claimed by another",
         ConnectFailure::of(VideoPeerError::pageBelongsToAnother),
         403,
         "anotherPage",
         {}},
        {"not started",
         ConnectFailure::of(VideoPeerError::couldNotStart),
         503,
         {},
         "video over WebRTC for page-1 could not be set up: couldNotStart"},
        {"no answer",
         ConnectFailure::of(VideoPeerError::noAnswer),
         503,
         {},
         "video over WebRTC for page-1 could not be set up: noAnswer"},
        // The holder's feed did not change: no second try.
        {"retired",
         ConnectFailure::of(VideoPeerError::retired),
         503,
         {},
         "video over WebRTC for page-1 could not be set up: retired"},
        {"library",
         ConnectFailure{std::nullopt, "no H.264 in the offer"},
         503,
         {},
         "video over WebRTC for page-1 could not be set up: no H.264 in the offer"},
    };
    for (const auto& test : cases) {
        CapturedLog log;
        {
            std::scoped_lock lock(peers->mutex);
            // Exactly one outcome is queued. If the retired case were tried again, the empty queue
            // would answer couldNotStart and the log line would not match.
            peers->outcomes = {core::Failure(test.failure)};
        }
        const auto reply = post("/api/video/offer", offer("page-1", "o"));
        EXPECT_EQ(reply.status, test.status) << test.name;
        // A missing reason becomes an empty optional, so a row can also demand that there is none.
        EXPECT_EQ(reply.json().contains("reason") ? std::optional(reply.json()["reason"].get<std::string>())
                                                  : std::nullopt,
                  test.reason)
            << test.name;
        EXPECT_EQ(log.count(test.logged.value_or("")), test.logged ? 1u : 0u) << test.name;
        // The total is checked as well, so a failure logs its one line and nothing else, and the
        // claimed page logs nothing.
        EXPECT_EQ(log.lines().size(), test.logged ? 1u : 0u) << test.name;
    }

    // Claims straight from the feed until the holder has as many pages as it may have, without a
    // request for each.
    for (int page = 0; page < access::PageClaims::kPagesPerHolder; ++page)
        feed->claims().claimUse("full-" + std::to_string(page), holder, access::PageClaims::Use::frames());
    {
        std::scoped_lock lock(peers->mutex);
        // The same error as in the first case, which gave 403. The reply is now 429 because this
        // holder has no page left to claim, so the handler has to look at the claims as well as at
        // the error.
        peers->outcomes = {core::Failure(ConnectFailure::of(VideoPeerError::pageBelongsToAnother))};
    }
    const auto full = post("/api/video/offer", offer("page-17", "o"));
    EXPECT_EQ(full.status, 429);
    EXPECT_EQ(full.json()["reason"], "tooManyPages");
}

TEST_F(VideoSignalingTest, AnOfferWhoseFeedStoppedIsTriedOnTheHoldersNewFeed) {
    // No simulator is booted: the holder's feed is the no-simulator one. While the offer connects
    // there, a simulator boots, which gives the holder a feed of its own.
    peers->outcomes = {core::Failure(ConnectFailure::of(VideoPeerError::retired)), std::string("v=0")};
    peers->meanwhile = [this] { cache({feeds::testing::simulator("A", true)}); };
    // The first try takes the retired outcome, after A was put in the cache. The handler looks up
    // the holder's feed again, finds a different one and connects there, which takes the second
    // outcome and gives 200.
    const auto reply = post("/api/video/offer", offer("page-1", "o"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    std::scoped_lock lock(peers->mutex);
    // Two equal entries: the second try sends the same page and offer, and the client posted only
    // once.
    EXPECT_EQ(peers->offers, (std::vector<std::string>{"page-1 o", "page-1 o"}));
}

TEST_F(VideoSignalingTest, AClosedPageIsDoneAndAnotherHoldersIsRefused) {
    peers->outcomes = {std::string("v=0")};
    ASSERT_EQ(post("/api/video/offer", offer("page-0", "o")).status, 200);
    // Closing a page that never had a video is not an error, so a page may send its close without
    // knowing whether its offer got through.
    const auto closed = post("/api/video/close", nlohmann::json{{"viewer", "never-offered"}}.dump());
    EXPECT_EQ(closed.status, 200);
    EXPECT_EQ(closed.json(), (nlohmann::json{{"outcome", "done"}}));

    // Ana was the first to ask, so the peers turn down vera's close, and the handler makes that a
    // 403.
    const auto other =
        post("/api/video/close", nlohmann::json{{"viewer", "page-0"}}.dump(), signIn(vera, "127.0.0.1"));
    EXPECT_EQ(other.status, 403);
    EXPECT_EQ(other.json()["reason"], "anotherPage");
}

}  // namespace
}  // namespace lumvane::pageroutes
