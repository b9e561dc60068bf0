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
#include "pageapi/ServedRouteFixture.h"
#include "server/PageServer.h"
#include "support/Command.h"
#include "support/HttpsRequest.h"
#include "support/Service.h"

namespace lumvane::pageapi {
namespace {

using namespace std::chrono_literals;
using testing::ReadReply;

// The gate and the routes of this subsystem behind the real page server on loopback, for what
// needs the socket: the input upgrade, the peer's user and the bytes on the wire.
class PageApiServerTest : public testing::ServedRouteFixture {
  protected:
    void SetUp() override {
        RouteFixture::SetUp();
        server::Routes served = routes;
        // The input socket's first step, which the server leaves to it: admit the upgrade or refuse.
        const auto upgrade = [](const http::RequestHead& head,
                                const std::shared_ptr<server::ClientConnection>& connection,
                                server::RequestGate& gate) -> std::shared_ptr<server::UpgradedSocket> {
            if (server::admitOrReply(head, *connection, gate))
                connection->queue(server::refusalFor(*connection, http::RefusalReply::notFound(), true));
            return nullptr;
        };
        lumvane::testing::putRoute(served, {.method = "GET",
                                            .path = "/api/input",
                                            .access = server::RouteAccess::control,
                                            .quiet = true,
                                            .handler = server::UpgradeHandler(upgrade)});
        startServing(std::move(served));
    }

    // Sends `method path` with the header lines (each ending in CR LF) and the body on a new
    // connection and reads the one reply.
    ReadReply request(const std::string& method, const std::string& path, const std::string& lines,
                      const std::string& body = "") {
        return lumvane::testing::sendHttps(server_->port(), method, path, lines, body);
    }
};

// The upgrade is judged by its origin before its access, as the request entry judges POSTs.
TEST_F(PageApiServerTest, InputUpgradeIsJudgedByItsOrigin) {
    const std::string ana = signIn(this->ana, "127.0.0.1");
    struct Case {
        const char* name;
        std::string origin;
        int status;
    };
    const Case cases[] = {
        {"cross-origin input upgrade", "Origin: https://evil.example\r\n", 403},
        {"same-origin input upgrade", "Origin: https://" + host_ + "\r\n", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadReply reply = request("GET", "/api/input", serverHostLine() + c.origin + cookieLine(ana));
        EXPECT_EQ(reply.status, c.status) << reply.body;
        EXPECT_TRUE(reply.json().contains("error"));
    }
}

// The reply values reach the wire whole: the sign-in's cookie admits the next request.
TEST_F(PageApiServerTest, SignInOverTheSocketSetsTheCookieThatAdmits) {
    const ReadReply signedIn =
        request("POST", "/auth", serverHostLine(), nlohmann::json{{"token", ana.token}}.dump());
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    EXPECT_EQ(signedIn.body, R"({"accessType":"control"})");
    const ReadReply admitted =
        request("GET", "/api/status", serverHostLine() + cookieLine(secretOf(signedIn)));
    EXPECT_EQ(admitted.status, 200);
    EXPECT_EQ(admitted.json()["admitted"], "Ana");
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

}  // namespace
}  // namespace lumvane::pageapi
