/*
 * Tests the gate's judgement without a running server. Header lines become a Visitor, decide
 * weighs it with a route's rule and the connection's ends, and the outcome is admitted, agent or
 * refused with a reply. The tests share the fixture's registry, where Ana and Vera sign in to get
 * their cookies. The later ones change an access or the idle minutes and check that the gate's
 * next answer follows.
 */
#include <gtest/gtest.h>

#include <map>

#include "pageapi/GateFixture.h"
#include "server/ClientConnection.h"
#include "server/Routes.h"
#include "texts/PageapiTexts.h"

namespace lumvane::pageapi {
namespace {

using http::WebText;

using Kind = PageGate::Decision::Kind;
using GR = access::GateRefusal;
using http::HTTPStatus;

class PageGateTest : public testing::GateFixture {
  protected:
    // The visitor of a head whose lines follow the request line, from `address`.
    static Visitor visitor(const std::string& lines, const std::string& address = "127.0.0.1") {
        return Visitor::make(http::RequestHead::parse("GET / HTTP/1.1\r\n" + lines), address);
    }

    using Decision = PageGate::Decision;

    // The rules of the routes these tests ask about, as the application's routes give them.
    static std::optional<server::RouteRule> ruleOf(const std::string& route) {
        using enum server::RouteAccess;
        static const std::map<std::string, server::RouteRule> rules = {
            {"POST /api/agent", {agentOnLoopback}}, {"GET /api/text", {control}},
            {"GET /api/app/container", {local}},    {"GET /api/status", {signedIn}},
            {"GET /api/presence", {signedIn}},
        };
        const auto found = rules.find(route);
        return found == rules.end() ? std::nullopt : std::optional(found->second);
    }

    // The key into ruleOf is the method, one space and the path, just as the table spells it;
    // another spelling asks the gate about a route without a rule. The default ends give the
    // server's address and port first, then the peer's.
    Decision decide(const std::string& method, const std::string& path, const Visitor& who,
                    std::optional<SocketEnds> ends = SocketEnds{"127.0.0.1", 47380, "127.0.0.1", 50000}) {
        return gate->decide(http::RequestLine::parse(method + " " + path), ruleOf(method + " " + path), who,
                            true, ends);
    }
};

TEST_F(PageGateTest, VisitorReadsHostOriginCookieAndAgent) {
    const Visitor plain =
        visitor("Host: MyMac.Local:47380\r\nUser-Agent: lumvane/1.0\r\nCookie: a=1; lumvane_signin=s3\r\n",
                "192.168.1.20");
    // The host is lower-cased and loses its port, so MyMac.Local:47380 can match the gate's name
    // mymac.local. A missing Origin header counts as same origin.
    EXPECT_EQ(plain.host, "mymac.local");
    EXPECT_TRUE(plain.isSameOrigin);
    EXPECT_EQ(plain.signInID, "s3");
    EXPECT_TRUE(plain.isAgent);
    EXPECT_EQ(plain.device.address, "192.168.1.20");
    EXPECT_FALSE(plain.device.browser.empty());

    EXPECT_EQ(visitor("Host: [::1]:47380\r\n").host, "::1");
    EXPECT_FALSE(visitor("Host: [::1]:47380\r\n").isAgent);
    // The port takes part in the comparison, so an origin without one does not match a:1 although
    // the name is equal. An Origin with no Host to compare it with is not same origin either.
    EXPECT_FALSE(visitor("Host: a:1\r\nOrigin: https://a\r\n").isSameOrigin);
    EXPECT_TRUE(visitor("Host: a:1\r\nOrigin: https://a:1\r\n").isSameOrigin);
    EXPECT_FALSE(visitor("Origin: https://a:1\r\n").isSameOrigin);
    // The agent's product name is case-sensitive: lumvane/1.0 above is an agent, Lumvane/1.0 is
    // not.
    EXPECT_FALSE(visitor("User-Agent: Lumvane/1.0\r\n").isAgent);
    EXPECT_EQ(visitor("").host, std::nullopt);
}

// Agents may sign in only from this user's own processes on loopback, with a loopback Host.
TEST_F(PageGateTest, AgentRoutesOnlyForThisUsersLoopbackPeers) {
    // Replaces the kernel lookup, since the ends below belong to no real sockets. The fixture
    // reads this function at each call, so setting it after the gate was made still works. Port
    // 666 marks another user's process.
    ownUsersPeer = [](const SocketEnds& ends) { return ends.peerPort != 666; };
    struct Case {
        const char* name;
        std::string host;
        std::string address;
        std::optional<SocketEnds> ends;
        Kind expected;
    };
    const SocketEnds own{"127.0.0.1", 47380, "127.0.0.1", 50000};
    const SocketEnds other{"127.0.0.1", 47380, "127.0.0.1", 666};
    // The network peer passes the user check, its port being 50000, so its address must be what
    // refuses it.
    const Case cases[] = {
        {"loopback", "localhost:47380", "127.0.0.1", own, Kind::agent},
        {"IPv6 loopback", "[::1]:47380", "::1", SocketEnds{"::1", 47380, "::1", 50000}, Kind::agent},
        {"loopback address as Host", "127.0.0.1:47380", "127.0.0.1", own, Kind::agent},
        {"network Host", "mymac.local:47380", "127.0.0.1", own, Kind::refused},
        {"network peer", "localhost:47380", "192.168.1.20",
         SocketEnds{"192.168.1.5", 47380, "192.168.1.20", 50000}, Kind::refused},
        {"another user's process", "localhost:47380", "127.0.0.1", other, Kind::refused},
        {"unknown socket ends", "localhost:47380", "127.0.0.1", std::nullopt, Kind::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decision =
            decide("POST", "/api/agent", visitor("Host: " + c.host + "\r\n", c.address), c.ends);
        EXPECT_EQ(decision.kind, c.expected);
        if (c.expected == Kind::refused) {
            EXPECT_EQ(decision.refusal, http::RefusalReply::agentOnlyHere());
        }
    }
}

TEST_F(PageGateTest, RegistryRefusalsBecomeRepliesAndFourOfThemAreLogged) {
    const auto at = core::WallTime(std::chrono::seconds(1'800'000'000));
    struct Case {
        GR refusal;
        http::HTTPStatus status;
        std::optional<std::string> reason;
        std::string logged;
    };
    // An empty last field means that nothing at all may be printed. The reason need not repeat the
    // kind's name: sharingOff reaches the page as "off".
    const Case cases[] = {
        {GR::expired(at), http::HTTPStatus::forbidden, "expired", ""},
        {GR::inUse(access::Lease{}), http::HTTPStatus::conflict, "inUse", ""},
        {GR::of(GR::Kind::sharingOff), http::HTTPStatus::serviceUnavailable, "off", ""},
        {GR::of(GR::Kind::paused), http::HTTPStatus::serviceUnavailable, "paused", ""},
        {GR::of(GR::Kind::invalid), http::HTTPStatus::unauthorized, "invalid",
         "invalid token or sign-in from 192.168.1.20"},
        {GR::of(GR::Kind::noSecret), http::HTTPStatus::serviceUnavailable, "noSecret",
         "could not make a sign-in secret for 192.168.1.20"},
        {GR::of(GR::Kind::lockedOut), http::HTTPStatus::tooManyRequests, "lockedOut",
         "too many invalid tokens from 192.168.1.20"},
        {GR::of(GR::Kind::localOnly), http::HTTPStatus::forbidden, "localOnly",
         "a local access was tried from 192.168.1.20"},
        {GR::of(GR::Kind::viewOnly), http::HTTPStatus::forbidden, "viewOnly", ""},
        {GR::of(GR::Kind::notLocal), http::HTTPStatus::forbidden, "notLocal", ""},
        {GR::of(GR::Kind::disconnected), http::HTTPStatus::forbidden, "disconnected", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(access::describe(c.refusal.kind)));
        ::testing::internal::CaptureStdout();
        // Capturing spans this one call, so the text holds only what this refusal logs.
        const http::RefusalReply reply = gate->refusal(c.refusal, "192.168.1.20");
        const std::string logged = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.reason, c.reason);
        if (c.logged.empty()) {
            EXPECT_EQ(logged, "");
        } else {
            // The added line break pins the end of the message: extra words after it fail, while a
            // prefix before it passes.
            EXPECT_NE(logged.find(c.logged + "\n"), std::string::npos) << logged;
        }
    }
}

TEST_F(PageGateTest, RefusalTextsCarryTheExpiryAndTheIdleMinutesOfNow) {
    const auto at = core::WallTime(std::chrono::seconds(1'800'000'000));
    const http::RefusalReply expired = gate->refusal(GR::expired(at), "::1");
    const std::string english = expired.message.text(core::Language::english);
    const std::string spanish = expired.message.text(core::Language::spanish);
    EXPECT_NE(english.find("expired"), std::string::npos);
    EXPECT_NE(spanish.find("caducó"), std::string::npos);
    // The date inside is the same, written once in the machine's language.
    EXPECT_EQ(english.substr(english.find(" on ") + 4, 6), spanish.substr(spanish.find(" el ") + 4, 6));

    // Set after the gate was made, so the 30 in the message shows that the value is read when the
    // refusal is built.
    idleMinutes = 30;
    EXPECT_EQ(gate->refusal(GR::of(GR::Kind::disconnected), "::1").message,
              http::WebText(texts::server_msg_you_were_disconnected_after(30)));
}

TEST_F(PageGateTest, ViewOnlyHolderOnAControlRouteIsRefusedAfterItsLeaseIsTaken) {
    const std::string cookie = signIn(vera);
    const Visitor who = visitor("Host: mymac.local\r\nCookie: lumvane_signin=" + cookie + "\r\n", kAddress);
    const auto refused = decide("GET", "/api/text", who);
    ASSERT_EQ(refused.kind, Kind::refused);
    EXPECT_EQ(refused.refusal.reason, "viewOnly");
    // The refusal does not cost Vera her lease, and the same visitor is still admitted to the
    // status route below.
    EXPECT_TRUE(registry->view().leases.contains(vera.id));
    EXPECT_EQ(decide("GET", "/api/app/container", who).refusal.reason, "notLocal");
    EXPECT_EQ(decide("GET", "/api/status", who).kind, Kind::admitted);
}

TEST_F(PageGateTest, ReadmissionAfterTheSessionEndedIsRefusedAsSessionEnded) {
    const std::string cookie = signIn(ana);
    const auto presence = [](const server::PageRequest&, const server::ClientConnection& connection) {
        return server::RouteResult(server::jsonFor(connection, "{}"));
    };
    // The connection brings the peer's address and a route table with a signed-in rule for the
    // presence path, as the gate call below passes no rule itself. The handler does not run; only
    // the gate is asked.
    server::ClientConnection connection(
        kAddress, "peer", clock, std::nullopt, server::ServedResources::none(),
        std::make_shared<const server::Routes>(
            std::vector<server::RouteSpec>{{.method = "GET",
                                            .path = "/api/presence",
                                            .access = server::RouteAccess::signedIn,
                                            .handler = presence}}));
    const auto head = http::RequestHead::parse(
        "GET /api/presence HTTP/1.1\r\nHost: mymac.local\r\nCookie: lumvane_signin=" + cookie + "\r\n");
    // The cast selects the server-facing decide, which takes a head and a connection and returns
    // the admission that readmit judges later.
    const server::GateDecision admitted = static_cast<server::RequestGate&>(*gate).decide(head, connection);
    ASSERT_EQ(admitted.kind, server::GateDecision::Kind::admitted);
    // No refusal means that the admission still holds, so the refusal further down can be put down
    // to the changed access.
    EXPECT_EQ(gate->readmit(*admitted.admission), std::nullopt);

    // Changing the access's type ends its lease: the gate still admits the cookie without a new
    // session, and the session comparison refuses.
    ASSERT_TRUE(registry->setAccessType(ana.id, access::AccessType::viewOnly));
    EXPECT_EQ(gate->readmit(*admitted.admission), http::RefusalReply::sessionEnded());
    // Readmission must not open a fresh lease, or a request admitted earlier would revive a
    // session that has ended.
    EXPECT_FALSE(registry->view().leases.contains(ana.id));
}

}  // namespace
}  // namespace lumvane::pageapi
