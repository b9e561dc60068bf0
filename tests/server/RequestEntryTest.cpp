#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "server/ClientConnection.h"
#include "server/ConnectionPaths.h"
#include "server/RequestEntry.h"
#include "server/Routes.h"
#include "support/TestGate.h"

namespace lumvane::server {
namespace {

class RequestEntryTest : public ::testing::Test {
  protected:
    // Handles one request and answers what the connection queued and what was logged.
    std::pair<std::vector<std::string>, std::string> handle(const std::string& head,
                                                            const std::string& body = "") {
        auto connection = std::make_shared<ClientConnection>("127.0.0.1", "peer:1", core::Clock::system(),
                                                             std::nullopt, ServedResources::none(),
                                                             std::make_shared<const Routes>(routes_));
        ::testing::internal::CaptureStdout();
        handleRequest(http::RequestHead::parse(head), core::Bytes(body.begin(), body.end()), connection,
                      gate_);
        const std::string logged = ::testing::internal::GetCapturedStdout();
        connection->close();
        std::vector<std::string> replies;
        asio::io_context io;
        auto drain = [&]() -> asio::awaitable<void> {
            while (auto item = co_await connection->paths().outgoing.pop()) {
                replies.push_back(std::string(item->head.begin(), item->head.end()) +
                                  std::string(item->body.begin(), item->body.end()));
            }
        };
        asio::co_spawn(io, drain, asio::detached);
        io.run();
        return {replies, logged};
    }

    // Installs handlers that answer with their own name.
    void installNamed() {
        auto handlers = std::make_shared<RouteHandlers>();
        const auto named = [](std::string name) {
            return [name](const PageRequest&, const RouteHandlers::Connection& connection) {
                connection->sendJSON("\"" + name + "\"");
            };
        };
        handlers->screenshotView = named("view");
        handlers->screenshotDownload = named("download");
        handlers->startRecording = named("start");
        handlers->stopRecording = named("stop");
        handlers->pollLog = [](const PageRequest&, bool wait, std::int64_t after,
                               const RouteHandlers::Connection& connection) {
            if (after == 99)
                return false;  // the feed shows no simulator
            connection->sendJSON(std::string(wait ? "\"wait " : "\"now ") + std::to_string(after) + "\"");
            return true;
        };
        routes_.handlers = handlers;
    }

    testing::TestGate gate_;
    Routes routes_;
};

std::string bodyOf(const std::string& reply) {
    return reply.substr(reply.find("\r\n\r\n") + 4);
}

TEST_F(RequestEntryTest, RequestLogLines) {
    struct Case {
        const char* head;
        const char* logged;
    };
    const Case cases[] = {
        {"GET /api/status HTTP/1.1", ""},
        {"POST /api/status HTTP/1.1", ""},  // quiet whatever the method, even when not a route
        {"GET /api/agent HTTP/1.1", ""},
        {"POST /api/agent/link HTTP/1.1", "POST /api/agent/link from peer:1\n"},
        {"GET /api/st%61tus HTTP/1.1", ""},  // the decoded path is quiet
        {"GET /a%2Fb HTTP/1.1", "GET /a%2Fb from peer:1\n"},
        {"GET /certificate?x=1 HTTP/1.1", "GET /certificate from peer:1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const std::string logged = handle(c.head).second;
        EXPECT_EQ(logged.size() > 9 ? logged.substr(9) : logged, c.logged);  // after "HH:MM:SS "
    }
}

TEST_F(RequestEntryTest, StagesChooseTheirHandler) {
    installNamed();
    struct Case {
        const char* head;
        const char* body;
        const char* reply;
    };
    const Case cases[] = {
        {"GET /api/screenshot?size=points HTTP/1.1", "", "\"view\""},
        {"GET /api/screenshot?size=Points HTTP/1.1", "", "\"download\""},
        {"GET /api/screenshot?size= HTTP/1.1", "", "\"download\""},
        {"GET /api/screenshot HTTP/1.1", "", "\"download\""},
        {"GET /api/log?wait=0&after=5 HTTP/1.1", "", "\"now 5\""},
        {"GET /api/log?wait=false HTTP/1.1", "", "\"wait 0\""},
        {"GET /api/log?after=x HTTP/1.1", "", "\"wait 0\""},
        {"GET /api/log?after=99 HTTP/1.1", "", R"({"entries":[],"next":99,"isRestarted":false})"},
        {"POST /api/recording HTTP/1.1", R"({"action":"stop"})", "\"stop\""},
        {"POST /api/recording HTTP/1.1", R"({"action":"start"})", "\"start\""},
        {"POST /api/recording HTTP/1.1", "{}", R"({"error":"That action is not known."})"},
        {"POST /api/recording HTTP/1.1", "not json", R"({"error":"That action is not known."})"},
        {"POST /api/media HTTP/1.1", "", R"({"error":"There is nothing at this address."})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.head) + " " + c.body);
        const auto replies = handle(c.head, c.body).first;
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(bodyOf(replies[0]), c.reply);
    }
}

TEST_F(RequestEntryTest, RefusalsSpeakTheRequestsLanguage) {
    const auto replies = handle("GET /nothing HTTP/1.1\r\nAccept-Language: es-ES;q=0.9, en");
    ASSERT_EQ(replies.first.size(), 1u);
    EXPECT_EQ(bodyOf(replies.first[0]), R"({"error":"No hay nada en esta dirección."})");
    EXPECT_TRUE(replies.first[0].starts_with("HTTP/1.1 404 Not Found\r\n"));
}

}  // namespace
}  // namespace lumvane::server
