#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/Base64.h"
#include "base/Digest.h"
#include "server/PageServer.h"
#include "shell/LumvaneApp.h"
#include "support/HttpsRequest.h"
#include "support/LoopbackApp.h"
#include "support/SelfSignedIdentity.h"
#include "support/TempFolder.h"

namespace lumvane::shell {
namespace {

// A plain TCP connection to the loopback port that never starts its TLS handshake.
int connectIdle(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

TEST(LumvaneAppServerTest, TheServerStartsOnTheRootsPoolAndEndsWithTheRoot) {
    lumvane::testing::TempFolder folder;
    ::testing::internal::CaptureStdout();
    auto app = std::make_unique<LumvaneApp>(lumvane::testing::loopbackServices(folder));
    ASSERT_TRUE(app->startPageServer(lumvane::testing::makeSelfSignedIdentity()));
    auto server = app->pageServer();
    ASSERT_TRUE(server);
    ASSERT_NE(server->port(), 0);
    const int idle = connectIdle(server->port());
    // A second start replaces the first server on a new port.
    ASSERT_TRUE(app->startPageServer(lumvane::testing::makeSelfSignedIdentity()));
    EXPECT_NE(app->pageServer(), server);
    // A server's timers live on the root's pool: no handle may outlive the root.
    server.reset();
    app.reset();
    const std::string logged = ::testing::internal::GetCapturedStdout();
    ::close(idle);
    EXPECT_EQ(logged.find("did not end in time"), std::string::npos) << logged;
}

// The page answers "GET /" with a policy that admits its own inline script and style, and nothing
// else: a block the policy did not hash would leave visitors with a dead page.
TEST(LumvaneAppServerTest, TheServerAnswersWithThePageAndItsPolicy) {
    lumvane::testing::TempFolder folder;
    auto services = lumvane::testing::loopbackServices(folder);
    services.resourcesFolder = LUMVANE_RESOURCES_DIR;
    auto app = std::make_unique<LumvaneApp>(std::move(services));
    // The names the server answers to come from the certificate service.
    app->certificates().load(certificates::CertificateNames{.dnsNames = {"localhost"}},
                             core::Clock::system().now());
    ASSERT_TRUE(app->startPageServer(lumvane::testing::makeSelfSignedIdentity()));
    const auto reply =
        lumvane::testing::sendHttps(app->pageServer()->port(), "GET", "/", "Host: localhost\r\n");
    ASSERT_EQ(reply.status, 200) << reply.head << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(reply.body.find("<script>"), std::string::npos);
    const auto policy = reply.header("Content-Security-Policy").value_or("");
    // Each inline block of the page, and only those, is admitted by its own hash.
    for (const std::string tag : {"script", "style"}) {
        const std::string opening = "<" + tag + ">";
        const std::string closing = "</" + tag + ">";
        std::vector<std::string> hashes;
        for (std::size_t at = reply.body.find(opening); at != std::string::npos;
             at = reply.body.find(opening, at + 1)) {
            const std::size_t start = at + opening.size();
            const std::string inside = reply.body.substr(start, reply.body.find(closing, start) - start);
            hashes.push_back("'sha256-" + core::base64Encode(core::sha256(inside)) + "'");
        }
        ASSERT_FALSE(hashes.empty()) << tag;
        std::string expected = tag + "-src";
        for (const auto& hash : hashes)
            expected += " " + hash;
        EXPECT_NE(policy.find(expected + ";"), std::string::npos) << policy;
    }
    EXPECT_NE(policy.find("connect-src 'self' wss://localhost:*"), std::string::npos) << policy;
}

}  // namespace
}  // namespace lumvane::shell
