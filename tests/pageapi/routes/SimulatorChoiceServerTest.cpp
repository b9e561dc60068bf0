/*
 * Sends HTTPS requests to the two simulator choice routes and checks which simulators a signed-in
 * access may list and switch to. The gate admits each request and its hook reports the use to the
 * feeds, after which the handler answers from what the feeds know about that holder. Shared
 * accesses are held to one simulator, while the machine's own access may switch among the booted
 * ones. The tests steer this with `list` for what a new listing returns, `cache` for what the
 * feeds already hold, and the rig's clock, which has to move on before a request lists again.
 */
#include <gtest/gtest.h>

#include "pageapi/GateFixture.h"
#include "pageapi/TestIdentity.h"
#include "pageapi/routes/SimulatorRoutes.h"
#include "server/PageServer.h"
#include "server/Routes.h"
#include "simulators/feeds/AdmittedUse.h"
#include "simulators/feeds/FeedsFixture.h"
#include "simulators/feeds/SimulatorChoice.h"
#include "support/HttpsRequest.h"
#include "support/RouteRows.h"

namespace lumvane::feeds::testing {
namespace {

// The choice routes behind the real page server, with the gate noting every admitted use in the
// feeds. Ana's and Noor's shared accesses may control; the machine's own access is Mac's.
class SimulatorChoiceServerTest : public pageapi::testing::GateFixture, public FeedsRig {
  protected:
    void SetUp() override {
        ana = access("Ana", [](access::Access& a) { a.accessType = access::AccessType::control; });
        noor = access("Noor", [](access::Access& a) { a.accessType = access::AccessType::control; });
        // Being local is what leaves this access unpinned; its access type is the same as that of
        // the other two.
        mac = access("Mac", [](access::Access& a) {
            a.accessType = access::AccessType::control;
            a.isLocal = true;
        });
        start(access::AccessFile{.isSharing = true, .accesses = {ana, noor, mac}});
        auto gateServices = services();
        gateServices.noteAdmittedUse = [this](const access::Admitted& admitted) {
            noteAdmittedUse(*feeds, *registry, admitted);
        };
        // Made here, once feeds and registry exist, with the hook already among its services. The
        // server below has to be given this gate, or admitted requests would never reach the
        // feeds.
        gate = std::make_shared<pageapi::PageGate>(gateServices);

        server::Routes routes({
            lumvane::testing::pageRoute("GET", "/api/simulators", pageroutes::simulatorListHandler(feeds),
                                        server::RouteAccess::control, true),
            lumvane::testing::pageRoute("POST", "/api/simulator", pageroutes::simulatorChoiceHandler(feeds)),
        });
        auto started = pageapi::testing::startLoopbackServer(gate, pool, blocking, std::move(routes));
        ASSERT_TRUE(started.ok());
        server_ = std::move(started.value());
        // The port is known only once the server has started, so the header is put together here
        // for all later requests.
        host_ = "Host: localhost:" + std::to_string(server_->port()) + "\r\n";
        // As after the first refresh: what an admitted request is pinned to comes from the cache.
        list({simulator("A", true), simulator("B", true), simulator("C", false)});
        // The second argument tells whether a simulator is booted: A and B are, C is shut down.
        // Listing and cache agree, so a listing that runs early in a test changes nothing.
        cache({simulator("A", true), simulator("B", true), simulator("C", false)});
    }

    void TearDown() override {
        server_->stop();
        EXPECT_TRUE(server_->join(5s));
    }

    lumvane::testing::HttpsReply get(const std::string& cookie) {
        return lumvane::testing::sendHttps(server_->port(), "GET", "/api/simulators",
                                           host_ + "Cookie: lumvane_signin=" + cookie + "\r\n");
    }
    lumvane::testing::HttpsReply choose(const std::string& cookie, const std::string& body) {
        return lumvane::testing::sendHttps(server_->port(), "POST", "/api/simulator",
                                           host_ + "Cookie: lumvane_signin=" + cookie + "\r\n", body);
    }
    static std::string choice(const std::string& id) { return nlohmann::json{{"identifier", id}}.dump(); }

    access::Access noor, mac;
    std::shared_ptr<server::PageServer> server_;
    std::string host_;
};

TEST_F(SimulatorChoiceServerTest, AnUnpinnedHolderSeesAndSwitchesAmongTheBootedSimulators) {
    const std::string cookie = signIn(mac, "127.0.0.1");
    auto listed = get(cookie);
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_EQ(listed.body, R"({"simulators":[)"
                           R"({"identifier":"A","name":"iPhone A","system":"iOS 27.0","isChosen":true},)"
                           R"({"identifier":"B","name":"iPhone B","system":"iOS 27.0","isChosen":false}]})");

    // Opened after the first request, so it holds only what the switch itself logs.
    CapturedLog log;
    const auto switched = choose(cookie, choice("B"));
    EXPECT_EQ(switched.status, 200);
    EXPECT_EQ(switched.body, R"({"name":"iPhone B"})");
    EXPECT_EQ(log.count(access::thisMacBrowserID(mac.id) + " now uses iPhone B"), 1u);
    // The list keeps its order when the choice moves, so B is still at index 1.
    EXPECT_EQ(get(cookie).json()["simulators"][1]["isChosen"], true);

    // C is known but shut down: the answer is 404 without a reason, and the earlier choice of B
    // stays in force.
    const auto off = choose(cookie, choice("C"));
    EXPECT_EQ(off.status, 404);
    EXPECT_FALSE(off.json().contains("reason"));
    EXPECT_EQ(get(cookie).json()["simulators"][1]["isChosen"], true);
}

TEST_F(SimulatorChoiceServerTest, AnAgentsRequestIsAVisitOfItsSimulator) {
    const std::string cookie = signIn(mac, "127.0.0.1", true);
    ASSERT_EQ(get(cookie).status, 200);
    // A holder is an access together with a browser. For the machine's own access the browser ID
    // is derived from the access ID, so the test can build the same key the gate used.
    const access::VideoHolder agent{mac.id, access::thisMacBrowserID(mac.id)};
    EXPECT_TRUE(feeds->feed("A")->viewers().watchingHolders().contains(agent));
    // One plain request is enough to make the feed wanted; no stream was opened.
    EXPECT_TRUE(feeds->feed("A")->isWanted());
}

TEST_F(SimulatorChoiceServerTest, AnUndecodableChoiceIsRefusedBeforeAnyListing) {
    const std::string cookie = signIn(mac, "127.0.0.1");
    FeedsRig::clock.advance(11s);  // a listing would run now
    const std::size_t before = listings.load();
    // A missing identifier, one of the wrong type and a body that is not JSON all end in the same
    // 400.
    for (const std::string body : {"{}", R"({"identifier":5})", "not json"}) {
        SCOPED_TRACE(body);
        const auto refused = choose(cookie, body);
        EXPECT_EQ(refused.status, 400);
    }
    // The equal count proves something only because the clock was moved on: with a listing due, a
    // handler that looked up simulators before reading the body would have raised it.
    EXPECT_EQ(listings.load(), before);
}

TEST_F(SimulatorChoiceServerTest, APinnedHolderOnlyReachesItsSimulator) {
    const std::string cookie = signIn(ana);
    // The first admitted request fixes the access to the first booted simulator.
    auto listed = get(cookie);
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_EQ(listed.body,
              R"({"simulators":[{"identifier":"A","name":"iPhone A","system":"iOS 27.0","isChosen":true}]})");

    // Asking for the simulator it is pinned to is no refusal; the reply is the same as for a
    // switch.
    const auto same = choose(cookie, choice("A"));
    EXPECT_EQ(same.status, 200);
    EXPECT_EQ(same.body, R"({"name":"iPhone A"})");

    CapturedLog log;
    const auto other = choose(cookie, choice("B"));
    EXPECT_EQ(other.status, 403);
    EXPECT_EQ(other.json()["reason"], "otherSimulator");
    std::size_t refusals = 0;
    // Only the end of the line is compared, since what comes before it says who asked.
    for (const auto& line : log.lines())
        refusals += line.ends_with(" asked for another simulator than iPhone A: refused") ? 1 : 0;
    EXPECT_EQ(refusals, 1u);

    // Its simulator shut down: still listed and chosen. Gone from the listing: 409.
    FeedsRig::clock.advance(11s);
    // Only the listing is changed, not the cache; the 11 seconds make the next request list again
    // and find A shut down.
    list({simulator("A", false), simulator("B", true)});
    EXPECT_EQ(get(cookie).json()["simulators"][0]["isChosen"], true);
    FeedsRig::clock.advance(11s);
    list({simulator("B", true)});
    const auto gone = choose(cookie, choice("A"));
    // The status tells the cases apart: 403 for a simulator other than the pinned one, 409 when
    // the pinned one itself no longer exists.
    EXPECT_EQ(gone.status, 409);
    EXPECT_EQ(gone.json()["reason"], "noSimulator");
}

TEST_F(SimulatorChoiceServerTest, AHolderPinnedToNothingListsNothing) {
    // Listing and cache both have to lose A and B before the first request, because that request
    // pins the access to the first booted simulator. With only C, shut down, there is nothing to
    // pin to, and the answer is an empty list with status 200, not an error.
    list({simulator("C", false)});
    cache({simulator("C", false)});
    const std::string cookie = signIn(noor);
    const auto listed = get(cookie);
    EXPECT_EQ(listed.status, 200);
    EXPECT_EQ(listed.body, R"({"simulators":[]})");
}

}  // namespace
}  // namespace lumvane::feeds::testing
