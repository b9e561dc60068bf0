/*
 * Runs the presence loop one pass at a time and compares the lines it sends with those expected. A
 * test first sets what the next pass will find, such as the status, the details, the simulator
 * entries or the state of an access, then calls `pass`, which returns true while the loop goes on
 * and false once it is over. Two tests go through the route itself, to see a page registered,
 * opened, refused or dropped. The last one leaves the loop out and checks the keep-alive lines
 * with fake timers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pageapi/routes/PageRoutesFixture.h"

namespace lumvane::pageroutes::testing {
namespace {

using Lines = std::vector<std::string>;

// An ordered_json keeps its keys in the order they were inserted, so the sorted output has to come
// from `line` itself, at each level of nesting.
TEST(PresenceLine, OneSortedObjectPerLineAndEmptyWhenItCannotBeEncoded) {
    const nlohmann::ordered_json nested = {{"zeta", 1}, {"alpha", {{"y", true}, {"b", nullptr}}}};
    EXPECT_EQ(PageEvents::line("renew", true), "{\"renew\":true}\n");
    EXPECT_EQ(PageEvents::line("details", nested),
              "{\"details\":{\"alpha\":{\"b\":null,\"y\":true},\"zeta\":1}}\n");
    // The bytes FF and FE never occur in UTF-8, so the value cannot be written as JSON. The reader
    // still gets one whole object on its line.
    EXPECT_EQ(PageEvents::line("status", {{"message", "\xff\xfe"}}), "{}\n");
}

class PresenceTest : public PageRoutesTest {};

TEST_F(PresenceTest, AStatusLineOnlyWhenTheStatusChanged) {
    Lines read;
    auto loop = events(request(signIn(vera), "GET", "/api/presence?viewer=p1"), read);
    // Keys in any order, the line sorts them.
    const nlohmann::ordered_json a = {{"touch", "ready"}, {"status", "showing"}, {"secondsBeforeIdle", 61}};
    const nlohmann::ordered_json b = {
        {"touch", "noScreen"}, {"status", "showing"}, {"secondsBeforeIdle", 60}};
    // The first pass sends status and details, the second sends nothing, the third sends b, and
    // the fourth sends a again, because a status is compared with the previous one and not with
    // all earlier ones. The 61 seconds in a are left out of its line, while the 60 in b are sent.
    for (const auto& next : {a, a, b, a}) {
        status = next;
        EXPECT_TRUE(pass(loop));
    }
    const Lines expected = {
        "{\"status\":{\"status\":\"showing\",\"touch\":\"ready\"}}\n",
        "{\"details\":{\"others\":[],\"simulator\":{\"name\":\"iPhone\"}}}\n",
        "{\"status\":{\"secondsBeforeIdle\":60,\"status\":\"showing\",\"touch\":\"noScreen\"}}\n",
        "{\"status\":{\"status\":\"showing\",\"touch\":\"ready\"}}\n",
    };
    EXPECT_EQ(read, expected);
}

TEST_F(PresenceTest, DetailsAndForControlTheSimulatorsEveryFifthPassWhenChanged) {
    Lines control, viewOnly;
    auto ana_ = events(request(signIn(ana), "GET", "/api/presence?viewer=p1"), control);
    auto vera_ = events(request(signIn(vera), "GET", "/api/presence?viewer=p2"), viewOnly);
    const std::string simulatorsA =
        "{\"simulators\":[{\"identifier\":\"A\",\"isChosen\":true,\"name\":\"iPhone A\",\"system\":\"iOS "
        "27.0\"}]}\n";
    const std::string simulatorsB =
        "{\"simulators\":[{\"identifier\":\"B\",\"isChosen\":true,\"name\":\"iPhone B\",\"system\":\"iOS "
        "27.0\"}]}\n";
    // Details and simulators are looked at on ticks 0, 5 and 10. The entries change just before
    // the pass of tick 5, so B goes out in that same pass; the details change before tick 7 and
    // wait until tick 10. Control thus gets status, details, A, B and details, five lines, and
    // view-only gets three.
    for (int tick = 0; tick < 11; ++tick) {
        if (tick == 5)
            entries = {{"B", "iPhone B", "iOS 27.0", true}};  // seen only at the next fifth pass
        if (tick == 7)
            details = {{"simulator", {{"name", "iPad"}}}};  // likewise
        ASSERT_TRUE(pass(ana_));
        ASSERT_TRUE(pass(vera_));
        if (tick == 0) {
            ASSERT_EQ(control.size(), 3u);
            EXPECT_TRUE(control[1].starts_with("{\"details\":"));
            EXPECT_EQ(control[2], simulatorsA);
        }
        if (tick == 5) {
            EXPECT_EQ(control.back(), simulatorsB);
        }
    }
    ASSERT_EQ(control.size(), 5u);
    EXPECT_EQ(control[4], "{\"details\":{\"simulator\":{\"name\":\"iPad\"}}}\n");
    EXPECT_EQ(viewOnly.size(), 3u);  // status, then details twice
    for (const auto& line : viewOnly)
        EXPECT_FALSE(line.starts_with("{\"simulators\"")) << line;

    // A list that cannot be encoded is sent as an empty object.
    entries = {{"C", "iPhone \xff", "iOS 27.0", true}};
    // Ticks 11 to 15 hold a single fifth pass, the last one, so the line for C is the newest when
    // the loop is done.
    for (int tick = 11; tick <= 15; ++tick)
        ASSERT_TRUE(pass(ana_));
    EXPECT_EQ(control.back(), "{}\n");
}

TEST_F(PresenceTest, RenewOnceForEachChangeOfTheExpiry) {
    Lines read;
    auto loop = events(request(signIn(ana), "GET", "/api/presence?viewer=p1"), read);
    const std::string renew = "{\"renew\":true}\n";
    const auto renews = [&] { return std::count(read.begin(), read.end(), renew); };
    // The first pass only takes note of the expiry the access has; a renew line needs a later
    // change.
    ASSERT_TRUE(pass(loop));
    EXPECT_EQ(renews(), 0);
    // Each row differs from the one before it, and removing the expiry counts as a change just as
    // setting or extending it does.
    const struct {
        const char* change;
        std::optional<core::WallTime> expiry;
    } changes[] = {
        {"set", now() + std::chrono::hours(2)},
        {"extend", now() + std::chrono::hours(5)},
        {"remove", std::nullopt},
    };
    long expected = 0;
    for (const auto& row : changes) {
        registry->renewAccess(ana.id, row.expiry);
        ASSERT_TRUE(pass(loop)) << row.change;
        EXPECT_EQ(renews(), ++expected) << row.change;
        // A second pass with the same expiry must add nothing, or the page would be told to renew
        // on every pass.
        ASSERT_TRUE(pass(loop)) << row.change;
        EXPECT_EQ(renews(), expected) << row.change;
    }
}

TEST_F(PresenceTest, APauseSendsOneLastRefusalAndATakenOverSessionEndsSilently) {
    Lines paused, takenOver;
    auto vera_ = events(request(signIn(vera), "GET", "/api/presence?viewer=p1"), paused);
    auto ana_ = events(request(signIn(ana), "GET", "/api/presence?viewer=p2"), takenOver);
    ASSERT_TRUE(pass(vera_));
    ASSERT_TRUE(pass(ana_));
    const auto before = paused.size();

    ASSERT_TRUE(registry->setPaused(vera.id, true));
    // The pass that finds the access paused still writes one line, the refusal, then ends the
    // stream and returns false.
    EXPECT_FALSE(pass(vera_));
    ASSERT_EQ(paused.size(), before + 1);
    const auto refusal = nlohmann::json::parse(paused.back());
    EXPECT_EQ(refusal["refusal"]["reason"], "paused") << paused.back();
    EXPECT_FALSE(refusal["refusal"]["error"].get<std::string>().empty());
    // Sources are numbered in the order the loops were made: 0 belongs to vera's and 1 to ana's.
    EXPECT_TRUE(sources[0]->hasEnded());

    // The lease ends and a new one is taken: the page's session is over.
    registry->withLock([&](access::AccessRegistry::Locked& locked) {
        return locked.endLease(ana.id, core::SessionEnd::byOwner,
                               access::AccessRegistry::AfterSession::nothing());
    });
    // Counted just before the pass, so the check below shows that this ending writes no line,
    // unlike the pause above, which wrote one.
    const auto lines = takenOver.size();
    EXPECT_FALSE(pass(ana_));
    EXPECT_EQ(takenOver.size(), lines);
    EXPECT_TRUE(sources[1]->hasEnded());
}

TEST_F(PresenceTest, TheLoopEndsAtThePassAfterItsStreamEndedOrWhenItsPauseIsCancelled) {
    Lines read;
    auto loop = events(request(signIn(ana), "GET", "/api/presence?viewer=p1"), read);
    // Runs after each pause, and its result says whether the pause ran its course; false stands
    // for a cancelled one. Closing the source in the third pause lets the next pass find the
    // stream ended, so there is no fourth pause.
    afterSleep = [&] {
        if (slept.size() == 3)
            sources[0]->close();
        return true;
    };
    await(PageEvents::run(loop));
    EXPECT_EQ(slept, std::vector<core::BootTime>(3, std::chrono::seconds(1)));

    Lines other;
    afterSleep = [] { return false; };
    await(PageEvents::run(events(request(signIn(vera), "GET", "/api/presence?viewer=p2"), other)));
    // The three pauses of the first loop plus the cancelled one of the second, which is recorded
    // too.
    EXPECT_EQ(slept.size(), 4u);
    // A cancelled loop just stops and leaves its stream as it was; closing it is not the loop's
    // work here.
    EXPECT_FALSE(sources[1]->hasEnded());
}

TEST_F(PresenceTest, TheStreamOpensAfterItsPageIsRegisteredAndMarksItOpenOnceStarted) {
    const std::string cookie = signIn(ana);
    auto answer = route(request(cookie, "GET", "/api/presence?viewer=p1"));
    ASSERT_TRUE(answer && std::holds_alternative<server::ReplyStream>(*answer));
    auto& stream = std::get<server::ReplyStream>(*answer);
    const std::string head(stream.head.begin(), stream.head.end());
    EXPECT_TRUE(
        head.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                         "Cache-Control: no-store\r\n"))
        << head;
    EXPECT_TRUE(head.ends_with("Connection: close\r\n\r\n")) << head;

    // Admitting another request with the same cookie gives the same holder, and through it the
    // feed in which the stream's page was registered.
    const auto feed =
        feeds->holderSimulator(gateAdmission(request(cookie, "GET", "/api/status")).holder).feed;
    // Three answers are possible: nothing when no page is registered for the connection, false
    // when it is registered but not yet open, and true once it is open. The test expects them in
    // the order false, true, nothing.
    const auto page = [&] {
        return feed->viewers().withState([&](auto& state) {
            const auto found = state.openPages.find(connection.get());
            return found == state.openPages.end() ? std::optional<bool>()
                                                  : std::optional(found->second.isOpen);
        });
    };
    EXPECT_EQ(page(), false);
    Lines read;
    collect(stream.source, read);
    await(stream.producer());
    EXPECT_EQ(page(), true);
    // Ana may control, so one pass gives her status, details and the simulator list.
    EXPECT_EQ(read.size(), 3u);

    // The connection's end is what removes the page.
    feeds->forgetClient(*connection);
    EXPECT_EQ(page(), std::nullopt);
}

TEST_F(PresenceTest, APageThatCannotBeClaimedIsRefusedAndARetiredFeedClosesTheConnection) {
    const std::string anaCookie = signIn(ana), veraCookie = signIn(vera);
    std::vector<std::shared_ptr<server::ClientConnection>> connections;
    // Every call gets a connection of its own, kept in the vector until the test ends. Pages are
    // found by the connection's address, so a freed connection could lend its address to a later
    // one.
    const auto open = [&](const std::string& cookie, const std::string& viewer) {
        connections.push_back(
            std::make_shared<server::ClientConnection>(kAddress, "page", GateFixture::clock));
        return route(request(cookie, "GET", "/api/presence?viewer=" + viewer), *connections.back());
    };
    ASSERT_TRUE(std::holds_alternative<server::ReplyStream>(*open(veraCookie, "shared")));
    // The page name is already claimed by vera, so another holder is refused, however few pages
    // that holder has.
    auto reply = replyOf(open(anaCookie, "shared"));
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.json()["reason"], "anotherPage");
    // With "shared" already open, p1 to p15 bring vera to 16 pages. The next one, p16, would be
    // the seventeenth and gets 429.
    for (int page = 1; page < 16; ++page)
        ASSERT_TRUE(
            std::holds_alternative<server::ReplyStream>(*open(veraCookie, "p" + std::to_string(page))));
    reply = replyOf(open(veraCookie, "p16"));
    EXPECT_EQ(reply.status, 429);
    EXPECT_EQ(reply.json()["reason"], "tooManyPages");

    for (const auto& feed : feeds->allFeeds())
        feed->viewers().retire();
    const auto closing = open(anaCookie, "p1");
    // An empty head together with no keep-alive means that nothing is written and the connection
    // is closed, so the page sees a lost connection and not a refusal.
    const auto& silent = std::get<http::Reply>(*closing);
    EXPECT_TRUE(silent.head.empty());
    EXPECT_FALSE(silent.keepsAlive);
}

TEST_F(PresenceTest, AnOpenStreamGetsABareLineFeedEveryKeepAliveInterval) {
    auto timers = std::make_shared<lumvane::testing::FakeTimers>();
    // Built by hand with replies that run at once on the calling thread, so only the fake timers
    // and `settle` move this test forward.
    auto viewers = std::make_shared<picture::Viewers>(
        std::make_shared<access::PageClaims>(), GateFixture::clock,
        [](core::UniqueFunction<void()> reply) { reply(); }, timers);
    auto source = std::make_shared<server::StreamSource>();
    Lines read;
    collect(source, read);
    auto page = std::make_shared<StreamViewerConnection>(connection.get(), source);
    ASSERT_TRUE(
        viewers->openPage(page, gateAdmission(request(signIn(ana), "GET", "/api/status")).holder, "p1"));
    viewers->beginOpenPage(page);
    // The next interval begins once the line is written.
    for (int interval = 0; interval < 2; ++interval) {
        EXPECT_EQ(timers->delays(), std::vector<core::BootTime>{std::chrono::seconds(15)});
        EXPECT_EQ(timers->fire(), 1u);
        // Nothing is due until `settle` lets the write finish and the next timer is set.
        // Keep-alive lines therefore cannot pile up behind a slow reader.
        EXPECT_EQ(timers->fire(), 0u);
        settle();
    }
    EXPECT_EQ(read, Lines(2, "\n"));
    // A stream that ended takes no more and is not paced again.
    source->close();
    EXPECT_TRUE(page->isClosed());
    // The timer set after the second line is still pending when the stream closes, which accounts
    // for this one fire.
    EXPECT_EQ(timers->fire(), 1u);
    EXPECT_EQ(timers->fire(), 0u);
}

}  // namespace
}  // namespace lumvane::pageroutes::testing
