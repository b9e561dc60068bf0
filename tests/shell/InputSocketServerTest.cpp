#include <gtest/gtest.h>

#include <condition_variable>
#include <nlohmann/json.hpp>

#include "input/InputFakes.h"
#include "pageapi/PageGate.h"
#include "pageapi/Visitor.h"
#include "picture/Frame.h"
#include "shell/LumvaneApp.h"
#include "support/HttpsRequest.h"
#include "support/LoopbackApp.h"
#include "support/LoopbackServer.h"
#include "support/SelfSignedIdentity.h"
#include "support/TempFolder.h"

namespace lumvane::shell {
namespace {

using namespace std::chrono_literals;
using lumvane::testing::TlsClient;

// One client frame: final, masked with a fixed key.
std::string clientFrame(std::uint8_t opcode, std::string_view payload) {
    std::string frame(1, static_cast<char>(0x80 | opcode));
    if (payload.size() < 126) {
        frame += static_cast<char>(0x80 | payload.size());
    } else {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xFF);
    }
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame += static_cast<char>(payload[i] ^ key[i % 4]);
    return frame;
}

// One server frame: its opcode and payload.
struct ServerFrame {
    int opcode = -1;
    std::string payload;
};

class InputSocketServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app = std::make_unique<LumvaneApp>(lumvane::testing::loopbackServices(folder));
        // The names the server answers to come from the certificate service.
        app->certificates().load(certificates::CertificateNames{.dnsNames = {"localhost"}},
                                 std::chrono::system_clock::now());
        ASSERT_TRUE(app->startPageServer(lumvane::testing::makeSelfSignedIdentity()));
        port = app->pageServer()->port();
        app->driver().install(driver);
        app->registry().setSharing(true);
        token = app->registry().createAccess("Ana", access::AccessType::control, std::nullopt, 1)->token;
    }
    void TearDown() override { app.reset(); }

    std::string hostLines() const {
        const std::string host = "localhost:" + std::to_string(port);
        return "Host: " + host + "\r\nOrigin: https://" + host + "\r\n";
    }

    // Signs the browser in through the gate, as "POST /auth" does, and gives its cookie line; a
    // browser that already has a cookie sends it along.
    std::string signIn(const std::string& cookie = "") {
        const auto head = http::RequestHead::parse("POST /auth HTTP/1.1\r\n" + hostLines() + cookie + "\r\n");
        const server::ClientConnection connection("127.0.0.1", "127.0.0.1:50000", core::Clock::system());
        const std::string body = nlohmann::json{{"token", token}}.dump();
        const http::Reply reply = app->gate()->signIn(core::Bytes(body.begin(), body.end()),
                                                      pageapi::Visitor::make(head, "127.0.0.1"), connection);
        const std::string text(reply.head.begin(), reply.head.end());
        const std::size_t at = text.find("Set-Cookie: ");
        EXPECT_NE(at, std::string::npos) << text;
        return "Cookie: " + text.substr(at + 12, text.find(';', at) - at - 12) + "\r\n";
    }

    // Upgrades a new connection; the head of the reply.
    std::string upgrade(TlsClient& client, const std::string& cookie, const std::string& version = "13") {
        client.write("GET /api/input HTTP/1.1\r\n" + hostLines() + cookie +
                     "Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Version: " +
                     version + "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        std::size_t end;
        while ((end = client.buffered().find("\r\n\r\n")) == std::string::npos)
            if (client.receive() != TlsClient::Seen::bytes)
                return client.buffered();
        std::string head = client.buffered().substr(0, end + 4);
        client.buffered().erase(0, end + 4);
        return head;
    }

    // The next server frame within `limit`; opcode -1 when none came.
    static ServerFrame nextFrame(TlsClient& client, std::chrono::milliseconds limit = 10s) {
        for (;;) {
            auto& bytes = client.buffered();
            if (bytes.size() >= 2) {
                std::size_t length = static_cast<std::uint8_t>(bytes[1]) & 0x7F;
                std::size_t header = 2;
                if (length == 126 && bytes.size() >= 4) {
                    length = (static_cast<std::uint8_t>(bytes[2]) << 8) | static_cast<std::uint8_t>(bytes[3]);
                    header = 4;
                }
                if (bytes.size() >= header + length) {
                    ServerFrame frame{static_cast<std::uint8_t>(bytes[0]) & 0x0F,
                                      bytes.substr(header, length)};
                    bytes.erase(0, header + length);
                    return frame;
                }
            }
            if (client.receive(limit) != TlsClient::Seen::bytes)
                return {};
        }
    }

    // Gives the feed of every holder (no simulator is booted here) a screen to touch.
    void showScreen() {
        const auto feed = app->feeds().holderSimulator(access::VideoHolder{}).feed;
        feed->viewers().withState([](picture::Viewers::State& state) {
            state.latest = std::make_shared<const picture::Frame>(nullptr, nullptr, 0);
            state.nativeSize = std::pair{1170, 2532};
            state.simulator = simulators::Simulator{};
            state.simulator->pointScale = 3;
        });
    }

    lumvane::testing::TempFolder folder;
    std::shared_ptr<input::testing::FakeDriver> driver = std::make_shared<input::testing::FakeDriver>();
    std::unique_ptr<LumvaneApp> app;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(InputSocketServerTest, RepliesToCommandsAndKeepsTheSocketAfterABadMessage) {
    const std::string cookie = signIn();
    TlsClient client(port);
    ASSERT_TRUE(upgrade(client, cookie).starts_with("HTTP/1.1 101 Switching Protocols\r\n"));

    // Before the first frame every command is refused as not ready; the socket stays.
    client.write(clientFrame(1, R"({"type":"home","id":3,"finger":1})"));
    auto reply = nlohmann::json::parse(nextFrame(client).payload);
    EXPECT_EQ(reply["id"], 3);
    EXPECT_EQ(reply["finger"], 1);
    EXPECT_EQ(reply["outcome"], "notReady");

    showScreen();
    client.write(clientFrame(1, "not a command"));
    reply = nlohmann::json::parse(nextFrame(client).payload);
    EXPECT_EQ(reply["outcome"], "refused");
    EXPECT_EQ(reply["error"], "That gesture could not be read.");

    client.write(clientFrame(1, R"({"type":"tap","across":0.5,"down":0.5})"));
    client.write(clientFrame(1, R"({"type":"tap","id":7,"across":0.5,"down":0.5})"));
    EXPECT_EQ(nextFrame(client).payload, R"({"id":7,"outcome":"done"})");
    client.write(clientFrame(1, R"({"type":"dragMove","toAcross":0.5,"toDown":0.5})"));
    reply = nlohmann::json::parse(nextFrame(client).payload);
    EXPECT_EQ(reply["outcome"], "released");
    EXPECT_EQ(reply["error"], "The finger was lifted by another page.");

    client.write(clientFrame(1, std::string(16'385, ' ')));
    const ServerFrame closing = nextFrame(client);
    EXPECT_EQ(closing.opcode, 8);
    EXPECT_EQ(closing.payload, std::string("\x03\xF1", 2));
}

TEST_F(InputSocketServerTest, AtMostFourGesturesAreInFlight) {
    std::mutex mutex;
    std::condition_variable changed;
    int allowed = 0;
    driver->beforeTouch = [&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return allowed > 0; });
        --allowed;
    };
    showScreen();
    const std::string cookie = signIn();
    TlsClient client(port);
    ASSERT_TRUE(upgrade(client, cookie).starts_with("HTTP/1.1 101"));
    for (int id = 1; id <= 5; ++id)
        client.write(
            clientFrame(1, R"({"type":"tap","across":0.5,"down":0.5,"id":)" + std::to_string(id) + "}"));
    client.write(clientFrame(9, "still there?"));
    // The fifth gesture waits for a place, and the ping behind it is not read.
    EXPECT_EQ(nextFrame(client, 300ms).opcode, -1);

    {
        std::scoped_lock lock(mutex);
        allowed = 1'000;
    }
    changed.notify_all();
    std::vector<std::string> seen;
    for (int i = 0; i < 6; ++i)
        seen.push_back(nextFrame(client).payload);
    EXPECT_EQ(seen.front(), R"({"id":1,"outcome":"done"})");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "still there?"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), R"({"id":5,"outcome":"done"})"), seen.end());
}

TEST_F(InputSocketServerTest, ASecondSignInClosesTheFirstSignInsSocket) {
    const std::string first = signIn();
    TlsClient client(port);
    ASSERT_TRUE(upgrade(client, first).starts_with("HTTP/1.1 101"));
    signIn(first);
    const ServerFrame closing = nextFrame(client);
    EXPECT_EQ(closing.opcode, 8);
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(InputSocketServerTest, AnUpgradeWithoutTheWebSocketHeadersIsRefused) {
    const std::string cookie = signIn();
    TlsClient client(port);
    EXPECT_TRUE(upgrade(client, cookie, "8").starts_with("HTTP/1.1 400")) << client.buffered();
}

}  // namespace
}  // namespace lumvane::shell
