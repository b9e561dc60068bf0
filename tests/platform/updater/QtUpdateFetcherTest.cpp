/*
 * Fetches from a real loopback web server and from local files, and expects either the body within
 * the limit or a failure. Server and fetcher share the test's thread, so both move only while a Qt
 * event loop runs; fetchAndWait runs one until the answer comes or ten seconds have passed. Each
 * test is a table whose rows go through fetchAndWait and then expectBody.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <fstream>
#include <optional>

#include "platform/updater/QtUpdateFetcher.h"
#include "support/QtGuiEnvironment.h"
#include "support/TempFolder.h"

namespace lumvane::platform {
namespace {

// Registered while statics are initialised, before the tests run. GoogleTest owns the object; the
// variable exists only to make the call happen.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new testing::QtGuiEnvironment);

// A loopback web server that answers every request with one fixed reply and closes.
class FixedReplyServer {
  public:
    explicit FixedReplyServer(QByteArray reply) : reply_(std::move(reply)) {
        // Port 0 lets the system choose a free port, which url() then reads back.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            // The first bytes to arrive count as the request and are not parsed. With the socket
            // as context, the handler goes away together with it.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->readAll();
                socket->write(reply_);
                // Closes only after the reply has been written out. For a reply without a length
                // this close is what ends the body.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }

    std::string url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
    }

  private:
    QByteArray reply_;
    QTcpServer server_;
};

// Fetches `url` and waits for the answer, at most 10 s.
std::optional<core::Result<core::Bytes, std::string>> fetchAndWait(QtUpdateFetcher& fetcher,
                                                                   const std::string& url,
                                                                   std::size_t limit) {
    std::optional<core::Result<core::Bytes, std::string>> answer;
    QEventLoop loop;
    // Tied to the loop, so the timer cannot fire into it once this function has returned.
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    // The answer may come before fetch() returns. Quitting a loop that is not running does
    // nothing, so the loop below is entered only while there is no answer.
    fetcher.fetch(url, limit, [&](core::Result<core::Bytes, std::string> result) {
        answer.emplace(std::move(result));
        loop.quit();
    });
    if (!answer)
        loop.exec();
    return answer;
}

// The answer holds `body`, or is a failure when `body` is none.
void expectBody(const std::optional<core::Result<core::Bytes, std::string>>& answer,
                const std::optional<std::string>& body) {
    ASSERT_TRUE(answer) << "no answer within 10 s";
    // Has to stop here on a mismatch, because the value may be read only from a successful answer.
    ASSERT_EQ(answer->ok(), body.has_value()) << (answer->ok() ? "" : answer->error());
    if (body) {
        EXPECT_EQ(std::string(answer->value().begin(), answer->value().end()), *body);
    }
}

TEST(QtUpdateFetcherTest, WebAddressesGiveTheBodyOfASuccessfulReplyWithinTheLimit) {
    struct Case {
        const char* name;
        QByteArray reply;
        std::size_t limit;
        std::optional<std::string> body;  // none: a failure
    };
    // The limit itself is allowed: five bytes pass with a limit of 5, eleven do not. Without a
    // length the excess shows only as the body arrives.
    const Case cases[] = {
        {"success", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello", 5, "hello"},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 100,
         std::nullopt},
        {"larger than the limit",
         "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\nhello world", 5, std::nullopt},
        {"larger than the limit, without a length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello world",
         5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedReplyServer server(c.reply);
        QtUpdateFetcher fetcher;
        expectBody(fetchAndWait(fetcher, server.url("/feed.json"), c.limit), c.body);
    }
}

TEST(QtUpdateFetcherTest, FileAddressesAreReadWithinTheLimitAndOtherSchemesAreRefused) {
    const testing::TempFolder folder;
    std::ofstream(folder.file("feed.json")) << "{}";
    struct Case {
        const char* name;
        std::string url;
        std::size_t limit;
        std::optional<std::string> body;
    };
    // "{}" is two bytes, so a limit of 2 lets it through and a limit of 1 does not.
    const Case cases[] = {
        {"a file", "file://" + folder.file("feed.json"), 2, "{}"},
        {"a file larger than the limit", "file://" + folder.file("feed.json"), 1, std::nullopt},
        {"no file", "file://" + folder.file("missing.json"), 100, std::nullopt},
        {"another scheme", "ftp://127.0.0.1/feed.json", 100, std::nullopt},
    };
    QtUpdateFetcher fetcher;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectBody(fetchAndWait(fetcher, c.url, c.limit), c.body);
    }
}

}  // namespace
}  // namespace lumvane::platform
