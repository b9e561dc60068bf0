#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "exec/BlockingPool.h"
#include "exec/CooperativePool.h"
#include "pageapi/GateFixture.h"
#include "pageapi/PageApi.h"
#include "pageapi/TestIdentity.h"
#include "server/PageServer.h"
#include "server/RequestEntry.h"
#include "server/Routes.h"
#include "support/Command.h"
#include "support/Service.h"

namespace lumvane::pageapi {
namespace {

using namespace std::chrono_literals;
using Tcp = asio::ip::tcp;

// One reply as the client read it.
struct Reply {
    int status = 0;
    std::string head;
    std::string body;

    std::optional<std::string> header(const std::string& name) const {
        const std::size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos)
            return std::nullopt;
        const std::size_t start = at + name.size() + 4;
        return head.substr(start, head.find("\r\n", start) - start);
    }
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// The gate and the routes of this subsystem behind the real page server on loopback. Admitted
// requests are answered 200 {"admitted": the access's name}.
class PageApiServerTest : public testing::GateFixture {
  protected:
    void SetUp() override {
        GateFixture::SetUp();
        auto routes = std::make_shared<AgentRoutes>(AgentRoutes::Services{
            .gate = *gate,
            .port = 47380,
            .addresses =
                [] {
                    return std::vector<platform::NetworkAddress>{{"eth0", "192.168.1.5"}};
                },
            .localHostName = [] { return std::optional<std::string>("mymac.local"); },
            .usesLocalIP = [] { return false; },
        });
        auto handlers = routeHandlers(gate, routes);
        handlers->pageStage =
            [](const server::PageRequest& request,
               const server::ClientConnection& connection) -> std::optional<server::RouteResult> {
            const auto& admission = static_cast<const GateAdmission&>(*request.admission);
            return server::jsonFor(connection,
                                   nlohmann::json{{"admitted", admission.admitted.access.name}}.dump());
        };
        server::Routes served;
        served.handlers = handlers;
        // The input socket's first step, which the server leaves to it: admit the upgrade or refuse.
        served.upgrade = [](const http::RequestHead& head,
                            const std::shared_ptr<server::ClientConnection>& connection,
                            server::RequestGate& gate) -> std::shared_ptr<server::UpgradedSocket> {
            if (server::admitOrReply(head, *connection, gate))
                connection->queue(server::refusalFor(*connection, http::RefusalReply::notFound(), true));
            return nullptr;
        };
        auto started = server::PageServer::start(
            testing::TestIdentity::shared().tls, 0, std::string("127.0.0.1"), gate,
            server::IdleAllowance::standard(), pool(), blocking_, {}, server::ServedResources::none(),
            std::make_shared<const server::Routes>(std::move(served)));
        ASSERT_TRUE(started.ok());
        server_ = std::move(started.value());
        host_ = "localhost:" + std::to_string(server_->port());
    }

    void TearDown() override {
        server_->stop();
        EXPECT_TRUE(server_->join(5s));
    }

    static core::CooperativePool& pool() {
        static auto* shared = new core::CooperativePool(2);
        return *shared;
    }

    // Sends `method path` with the header lines (each ending in CR LF) and the body on a new
    // connection and reads the one reply.
    Reply send(const std::string& method, const std::string& path, const std::string& lines,
               const std::string& body = "") {
        asio::io_context io;
        asio::ssl::context context(asio::ssl::context::tls_client);
        asio::ssl::stream<Tcp::socket> stream(io, context);
        stream.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), server_->port()});
        stream.handshake(asio::ssl::stream_base::client);
        std::string request = method + " " + path + " HTTP/1.1\r\n" + lines;
        if (!body.empty() || method == "POST")
            request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        request += "\r\n" + body;
        asio::write(stream, asio::buffer(request));
        std::string buffered;
        std::error_code error;
        asio::read_until(stream, asio::dynamic_buffer(buffered), "\r\n\r\n", error);
        Reply reply;
        const std::size_t headEnd = buffered.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return reply;
        reply.head = buffered.substr(0, headEnd);
        reply.status = std::stoi(reply.head.substr(9, 3));
        const auto declared = reply.header("Content-Length");
        if (!declared) {  // a closing reply: the body runs to the end
            asio::read(stream, asio::dynamic_buffer(buffered), error);
            reply.body = buffered.substr(headEnd + 4);
            return reply;
        }
        const std::size_t length = std::stoul(*declared);
        if (buffered.size() < headEnd + 4 + length)
            asio::read(stream, asio::dynamic_buffer(buffered),
                       asio::transfer_exactly(headEnd + 4 + length - buffered.size()));
        reply.body = buffered.substr(headEnd + 4, length);
        return reply;
    }

    std::string hostLine() const { return "Host: " + host_ + "\r\n"; }
    static std::string cookieLine(const std::string& cookie) {
        return "Cookie: lumvane_signin=" + cookie + "\r\n";
    }

    core::BlockingPool blocking_;
    std::shared_ptr<server::PageServer> server_;
    std::string host_;
};

// The gate's checks come in a fixed order: Host, route, origin, the route's access, the cookie.
TEST_F(PageApiServerTest, DecisionsComeInTheirOrder) {
    const std::string ana = signIn(this->ana, "127.0.0.1");
    const std::string vera = signIn(this->vera, "127.0.0.1");
    const std::string origin = "Origin: https://evil.example\r\n";
    const std::string port = std::to_string(server_->port());
    struct Case {
        const char* name;
        std::string method, path, lines;
        int status;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"no Host, public page", "GET", "/certificate", "", 421, std::nullopt},
        {"no Host, the page", "GET", "/", "", 421, std::nullopt},
        {"unknown Host", "GET", "/certificate", "Host: evil.example:" + port + "\r\n", 421, std::nullopt},
        {"IPv6 loopback Host", "GET", "/certificate", "Host: [::1]:" + port + "\r\n", 200, std::nullopt},
        {"IPv6 loopback Host without its bracket", "GET", "/certificate", "Host: [::1\r\n", 421,
         std::nullopt},
        {"name in capitals", "GET", "/certificate", "Host: MyMac.Local:" + port + "\r\n", 200, std::nullopt},
        {"unknown route before origin", "POST", "/nowhere", hostLine() + origin, 404, std::nullopt},
        {"cross-origin sign-in", "POST", "/auth", hostLine() + origin, 403, std::nullopt},
        {"cross-origin input upgrade", "GET", "/api/input", hostLine() + origin + cookieLine(ana), 403,
         std::nullopt},
        {"same-origin input upgrade", "GET", "/api/input",
         hostLine() + "Origin: https://" + host_ + "\r\n" + cookieLine(ana), 404, std::nullopt},
        {"cross-origin GET is not judged by origin", "GET", "/api/status",
         hostLine() + origin + cookieLine(ana), 200, std::nullopt},
        {"POST without Origin", "POST", "/api/leave", hostLine() + cookieLine(ana), 200, std::nullopt},
        {"agent route with a network Host", "POST", "/api/agent", "Host: mymac.local:" + port + "\r\n", 403,
         std::nullopt},
        {"no cookie", "GET", "/api/status", hostLine(), 401, "invalid"},
        {"unknown cookie", "GET", "/api/status", hostLine() + cookieLine("nope"), 401, "invalid"},
        {"view-only on a control route", "GET", "/api/text", hostLine() + cookieLine(vera), 403, "viewOnly"},
        {"shared access on a local route", "GET", "/api/app/container", hostLine() + cookieLine(ana), 403,
         "notLocal"},
        {"admitted", "GET", "/api/text", hostLine() + cookieLine(ana), 200, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = send(c.method, c.path, c.lines);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (reply.status >= 400) {
            const auto json = reply.json();
            EXPECT_TRUE(json.contains("error"));
            EXPECT_EQ(
                json.contains("reason") ? std::optional(json["reason"].get<std::string>()) : std::nullopt,
                c.reason);
        }
    }
}

TEST_F(PageApiServerTest, TokenSignInSetsTheCookieThatAdmits) {
    const std::string body = nlohmann::json{{"token", ana.token}}.dump();
    const Reply signedIn = send("POST", "/auth", hostLine(), body);
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    EXPECT_EQ(signedIn.body, R"({"accessType":"control"})");
    const auto cookie = signedIn.header("Set-Cookie");
    ASSERT_TRUE(cookie);
    EXPECT_TRUE(cookie->starts_with("lumvane_signin="));
    EXPECT_TRUE(cookie->ends_with("; Secure; HttpOnly; SameSite=Strict; Path=/; Max-Age=31536000"));
    const std::string secret = cookie->substr(15, cookie->find(';') - 15);

    const Reply admitted = send("GET", "/api/status", hostLine() + cookieLine(secret));
    EXPECT_EQ(admitted.status, 200);
    EXPECT_EQ(admitted.json()["admitted"], "Ana");

    // Signing in again from the same browser keeps the secret.
    const Reply again = send("POST", "/auth", hostLine() + cookieLine(secret), body);
    EXPECT_EQ(again.header("Set-Cookie"), cookie);

    for (const std::string& bad : {std::string(R"({"token": 5})"), std::string()}) {
        const Reply refused = send("POST", "/auth", hostLine(), bad);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.json().size(), 1u);
    }
}

TEST_F(PageApiServerTest, TheEleventhTokenWithinAMinuteIsLockedOutEvenWhenRight) {
    for (int i = 0; i < 10; ++i) {
        const Reply wrong =
            send("POST", "/auth", hostLine(), nlohmann::json{{"token", "wrong" + std::to_string(i)}}.dump());
        ASSERT_EQ(wrong.status, 401);
        EXPECT_EQ(wrong.json()["reason"], "invalid");
    }
    const Reply locked = send("POST", "/auth", hostLine(), nlohmann::json{{"token", ana.token}}.dump());
    EXPECT_EQ(locked.status, 429);
    EXPECT_EQ(locked.json()["reason"], "lockedOut");
    clock.advance(61s);
    EXPECT_EQ(send("POST", "/auth", hostLine(), nlohmann::json{{"token", ana.token}}.dump()).status, 200);
}

TEST_F(PageApiServerTest, AgentSignsInOverLoopbackAndGetsALocalAccess) {
    const Reply reply = send("POST", "/api/agent", hostLine(), R"({"name": "  Robot\n"})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto json = reply.json();
    EXPECT_EQ(json["name"], "Robot");
    const auto& fingerprint = testing::TestIdentity::shared().served.fingerprint;
    EXPECT_TRUE(json["link"].get<std::string>().starts_with("https://localhost:47380/#token="));
    EXPECT_TRUE(json["link"].get<std::string>().ends_with("&cert=" + fingerprint));
    EXPECT_EQ(json["expiresAt"],
              std::chrono::duration_cast<std::chrono::milliseconds>((now() + 8h).time_since_epoch()).count());
    ASSERT_TRUE(reply.header("Set-Cookie"));
    const auto cookie = *reply.header("Set-Cookie");
    const std::string secret = cookie.substr(15, cookie.find(';') - 15);
    EXPECT_EQ(send("GET", "/api/app/container", hostLine() + cookieLine(secret)).json()["admitted"], "Robot");

    EXPECT_EQ(send("POST", "/api/agent", hostLine(), R"({"name": "   "})").status, 400);
    const Reply long_ =
        send("POST", "/api/agent", hostLine(), nlohmann::json{{"name", std::string(70, 'a')}}.dump());
    EXPECT_EQ(long_.json()["name"], std::string(60, 'a'));
}

TEST_F(PageApiServerTest, AgentLinkUsesTheMachinesNameAndFollowsTheCaller) {
    const Reply signedIn = send("POST", "/api/agent", hostLine(), R"({"name": "Robot"})");
    const auto cookie = *signedIn.header("Set-Cookie");
    const std::string secret = cookie.substr(15, cookie.find(';') - 15);
    const Reply link = send("POST", "/api/agent/link", hostLine() + cookieLine(secret));
    ASSERT_EQ(link.status, 200) << link.body;
    EXPECT_TRUE(link.json()["link"].get<std::string>().starts_with("https://mymac.local:47380/#token="));
    EXPECT_TRUE(link.json().contains("expiresAt"));
    const auto view = registry->view();
    const auto guest =
        std::find_if(view.accesses.begin(), view.accesses.end(), [](const auto& a) { return a.isGuest; });
    ASSERT_NE(guest, view.accesses.end());
    const auto robot =
        std::find_if(view.accesses.begin(), view.accesses.end(), [](const auto& a) { return a.isLocal; });
    EXPECT_EQ(guest->followsAccessID, robot->id);

    registry->setSharing(false);
    EXPECT_EQ(send("POST", "/api/agent/link", hostLine()).status, 409);
}

// Another user's process on this machine reaches loopback too: it must not sign agents in.
TEST_F(PageApiServerTest, AgentRouteRefusesAnotherUsersProcess) {
    LUMVANE_REQUIRE_SERVICE(::geteuid() == 0, "root, to run a client as another user");
    const std::string port = std::to_string(server_->port());
    const auto curl = [&](const std::string& prefix) {
        const std::string command =
            prefix + "curl -sk -o /dev/null -w '%{http_code}' -X POST -H 'Host: localhost:" + port +
            "' --data '{\"name\":\"intruder\"}' https://127.0.0.1:" + port + "/api/agent 2>/dev/null";
        return lumvane::testing::commandOutput(command);
    };
    EXPECT_EQ(curl("setpriv --reuid=65534 --regid=65534 --clear-groups "), "403");
    EXPECT_EQ(curl(""), "200");
}

TEST_F(PageApiServerTest, CertificatePageShowsTheServedFingerprintAndDownloadsIt) {
    const Reply page = send("GET", "/certificate", hostLine() + "Accept-Language: es-ES,es;q=0.9\r\n");
    ASSERT_EQ(page.status, 200);
    const std::string marker = "<p class=\"fingerprint\">";
    const std::size_t at = page.body.find(marker);
    ASSERT_NE(at, std::string::npos);
    const std::string shown =
        page.body.substr(at + marker.size(), page.body.find("</p>", at) - at - marker.size());
    EXPECT_EQ(shown, testing::TestIdentity::shared().served.fingerprint);
    EXPECT_NE(page.body.find("<html lang=\"es\">"), std::string::npos);

    const Reply download = send("GET", "/certificate/download", hostLine());
    ASSERT_EQ(download.status, 200);
    const auto& der = testing::TestIdentity::shared().served.certificateToTrust().der();
    EXPECT_EQ(download.body, std::string(der.begin(), der.end()));

    served.reset();
    EXPECT_EQ(send("GET", "/certificate", hostLine()).status, 503);
}

}  // namespace
}  // namespace lumvane::pageapi
