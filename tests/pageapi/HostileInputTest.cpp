#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "pageapi/ServedRouteFixture.h"
#include "server/StreamedUpload.h"
#include "support/CapturedLog.h"
#include "support/Command.h"
#include "support/HttpsRequest.h"
#include "support/LoopbackServer.h"
#include "support/RouteRows.h"
#include "support/Service.h"

namespace lumvane::pageapi {
namespace {

using namespace std::chrono_literals;
using lumvane::testing::TlsClient;
using testing::ReadReply;

// What a peer sends to do harm, through the real server, gate and routes on loopback: bad heads,
// huge paths and uploads, another account's use of the owner's own access. Uploads go to a
// destination that takes any size, so that only the server's own bounds refuse them.
class HostileInputTest : public testing::ServedRouteFixture {
  protected:
    void SetUp() override {
        RouteFixture::SetUp();
        own = *registry->localAccessForAgent("agent");
        server::Routes served = routes;
        auto hooks = std::make_shared<server::FeedHooks>();
        hooks->holderSimulator = [](const server::Admission&) { return std::optional<std::string>("SIM"); };
        served.hooks = hooks;
        server::UploadDestination media;
        media.path = "/api/media";
        media.maximumBytes = std::numeric_limits<std::int64_t>::max();
        media.extensions = {"png"};
        media.tooLargeMessage = http::WebText::plain("too large");
        media.wrongTypeMessage = http::WebText::plain("wrong type");
        media.finish = [](server::ReceivedUpload, std::shared_ptr<server::ClientConnection> connection,
                          std::function<void()> done) {
            connection->queue(server::jsonFor(*connection, R"({"outcome":"done"})"));
            done();
        };
        lumvane::testing::putRoute(served, lumvane::testing::uploadRoute(media));
        startServing(std::move(served));
    }

    // The reply to the raw bytes `request` on a new connection; empty without one.
    std::string replyTo(const std::string& request) {
        TlsClient client(server_->port());
        if (!client.handshaken() || !client.write(request))
            return "";
        return client.readReply();
    }
    int statusOf(const std::string& request) {
        const std::string reply = replyTo(request);
        return reply.size() > 12 ? std::stoi(reply.substr(9, 3)) : 0;
    }

    std::string signedInCookie(const access::Access& access) {
        const ReadReply reply =
            lumvane::testing::sendHttps(server_->port(), "POST", "/auth", serverHostLine(),
                                        nlohmann::json{{"token", access.token}}.dump());
        EXPECT_EQ(reply.status, 200) << reply.body;
        return secretOf(reply);
    }

    static std::string uploadHead(std::int64_t length, const std::string& cookie) {
        return "POST /api/media HTTP/1.1\r\nHost: localhost\r\nX-File-Name: shot.png\r\n" +
               cookieLine(cookie) + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    }

    access::Access own;
};

TEST_F(HostileInputTest, RequestsMeantToMisleadOrExhaustAreRefused) {
    const std::string ana = signedInCookie(this->ana);
    const std::string longPath = "/" + std::string(120'000, 'a');
    const struct {
        const char* name;
        std::string request;
        int status;
        std::string says = {};
    } cases[] = {
        {"a space before a header's colon, another Host after it",
         "GET /api/status HTTP/1.1\r\nHost : evil.example\r\nHost: " + host_ + "\r\n" + cookieLine(ana) +
             "\r\n",
         400},
        {"a NUL in a header value",
         "GET /api/status HTTP/1.1\r\nHost: " + host_ + "\r\nX-Note: a" + std::string(1, '\0') + "b\r\n" +
             cookieLine(ana) + "\r\n",
         400},
        {"a header line without a colon",
         "GET /api/status HTTP/1.1\r\nHost: " + host_ + "\r\nnothing\r\n\r\n", 400},
        {"a folded header line", "GET /api/status HTTP/1.1\r\nHost: " + host_ + "\r\nX-Note: a\r\n b\r\n\r\n",
         400},
        {"the same request, well formed",
         "GET /api/status HTTP/1.1\r\nHost: " + host_ + "\r\n" + cookieLine(ana) + "\r\n", 200},
        {"a path of 120 KB", "GET " + longPath + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", 404},
        {"an upload declaring more than the disk holds", uploadHead(std::int64_t(1) << 60, ana), 507,
         "free space"},
        {"an upload declaring more than one holder may keep",
         uploadHead(server::StreamedUpload::kHolderBytes + 1, ana), 507, "one person"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = replyTo(c.request);
        ASSERT_GT(reply.size(), 12u);
        EXPECT_EQ(std::stoi(reply.substr(9, 3)), c.status) << reply;
        EXPECT_NE(reply.find(c.says), std::string::npos) << reply;
    }
}

// A peer without a link that repeats a request with a huge path writes a few short lines, not
// one line as long as its path per request.
TEST_F(HostileInputTest, RepeatedHugePathsCannotFloodTheLog) {
    lumvane::testing::CapturedLog log;
    TlsClient client(server_->port());
    ASSERT_TRUE(client.handshaken());
    const std::string request =
        "GET /" + std::string(120'000, 'a') + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n";
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(client.write(request));
        ASSERT_TRUE(client.readReply().starts_with("HTTP/1.1 404"));
    }
    const auto lines = log.lines();
    std::size_t bytes = 0;
    for (const auto& line : lines)
        bytes += line.size();
    EXPECT_LT(lines.size(), 100u);
    EXPECT_LT(bytes, 40'000u);
    EXPECT_TRUE(
        std::all_of(lines.begin(), lines.end(), [](const std::string& line) { return line.size() < 400; }));
}

// Two uploads of one holder at once may not together hold more than its share of space; the
// first one still goes on.
TEST_F(HostileInputTest, OneHoldersUploadsShareOneBound) {
    const std::string ana = signedInCookie(this->ana);
    const std::int64_t half = server::StreamedUpload::kHolderBytes / 2 + 1;
    TlsClient first(server_->port());
    ASSERT_TRUE(first.handshaken());
    ASSERT_TRUE(first.write(uploadHead(half, ana) + "start"));
    EXPECT_TRUE(first.staysQuiet(300ms)) << "the first upload is taken";
    EXPECT_EQ(statusOf(uploadHead(half, ana)), 507);
    // Another holder has a share of its own.
    TlsClient other(server_->port());
    ASSERT_TRUE(other.handshaken());
    ASSERT_TRUE(other.write(uploadHead(half, signedInCookie(own)) + "start"));
    EXPECT_TRUE(other.staysQuiet(300ms));
}

// Loopback is shared by every account of the machine: the owner's own access signs in, and
// admits, only processes of the owner's account, whoever else learns its token or cookie.
TEST_F(HostileInputTest, LocalAccessAdmitsOnlyTheOwnersProcesses) {
    LUMVANE_REQUIRE_SERVICE(::geteuid() == 0, "root, to run a client as another user");
    const std::string cookie = signedInCookie(own);
    const std::string port = std::to_string(server_->port());
    const auto curl = [&](const std::string& prefix, const std::string& arguments, const std::string& path) {
        return lumvane::testing::commandOutput(
            prefix + "curl -sk -o /dev/null -w '%{http_code}' -H 'Host: " + host_ + "' " + arguments +
            " https://127.0.0.1:" + port + path + " 2>/dev/null");
    };
    const std::string other = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const std::string signIn = "-X POST --data '{\"token\":\"" + own.token + "\"}' ";
    const std::string status = "-H 'Cookie: lumvane_signin=" + cookie + "' ";
    const struct {
        const char* name;
        std::string command;
        std::string status;
    } cases[] = {
        {"another account signs in with the token", curl(other, signIn, "/auth"), "403"},
        {"another account uses the owner's cookie", curl(other, status, "/api/status"), "403"},
        {"the owner signs in with the token", curl("", signIn, "/auth"), "200"},
        {"the owner uses the cookie", curl("", status, "/api/status"), "200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.command, c.status);
    }
}

}  // namespace
}  // namespace lumvane::pageapi
