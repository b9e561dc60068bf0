/*
 * Runs the page server on a loopback port and meets it with TLS clients at the edges of a
 * connection's life: pipelined requests, streams, slow or vanished peers, refusals, a port already
 * taken, old protocols. A test puts its routes into `routes_` and then starts the server. Tests of
 * time limits use a clock that moves only through advance(), and they first wait until the server
 * has reached the state that is being timed. Whatever handlers record goes through a mutex,
 * because they do not run on the test's thread.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "exec/AsyncLatch.h"
#include "exec/BlockingPool.h"
#include "server/FileStream.h"
#include "server/PageResources.h"
#include "server/StreamedUpload.h"
#include "support/FakeClock.h"
#include "support/LoopbackServer.h"
#include "support/RouteRows.h"
#include "support/Service.h"
#include "support/TempFolder.h"

namespace lumvane::server {
namespace {

using namespace std::chrono_literals;
using testing::bodyOf;
using testing::TlsClient;

class ConnectionEdgeTest : public testing::LoopbackServerTest {
  protected:
    // Limits as the application has them, on a clock the test moves, checked every 10 ms.
    IdleAllowance fakeTime() { return IdleAllowance{60, 10ms, 65'536, &clock_}; }

    // A client whose connection the server has surely taken in: its request loop waits for the
    // first request, so its time has begun. The server's side of a TLS 1.3 handshake ends after
    // the client's.
    std::unique_ptr<TlsClient> connectAndSettle() {
        // Connections made earlier may still be listed, so the new one is recognised as the one
        // missing from this snapshot.
        const auto before = server_->connections();
        auto client = connect();
        // Up to 500 looks, 10 ms apart: about five seconds of real time.
        for (int i = 0; i < 500; ++i) {
            for (const auto& connection : server_->connections()) {
                if (std::find(before.begin(), before.end(), connection) == before.end() &&
                    connection->waitingSince())
                    return client;
            }
            std::this_thread::sleep_for(10ms);
        }
        // The client is returned even so, and the caller needs no check for null.
        ADD_FAILURE() << "the server never waited for the connection's first request";
        return client;
    }

    // Moves the clock and gives the watcher a few rounds to look at it.
    void advance(std::chrono::nanoseconds step) {
        clock_.advance(step);
        // Real time, because the watcher sleeps on the real clock: 50 ms holds about five of its
        // 10 ms rounds.
        std::this_thread::sleep_for(50ms);
    }

    void note(std::string event) {
        std::scoped_lock lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> events() {
        std::scoped_lock lock(mutex_);
        // Returns a copy made under the lock, so a test can compare it while handlers go on
        // adding.
        return events_;
    }

    testing::FakeClock clock_;
    std::mutex mutex_;
    std::vector<std::string> events_;
};

TEST_F(ConnectionEdgeTest, PipelinedRequestsAreReadOnlyAfterTheReplyBeforeThemIsWritten) {
    lumvane::testing::putRoute(
        routes_, lumvane::testing::pageRoute(
                     "GET", "/api/text",
                     [this](const PageRequest&, const ClientConnection& connection) -> RouteResult {
                         note("first read");
                         return jsonFor(connection, "{\"n\":1}");
                     }));
    lumvane::testing::putRoute(
        routes_, lumvane::testing::pageRoute(
                     "GET", "/api/apps",
                     [this](const PageRequest&, const ClientConnection& connection) -> RouteResult {
                         note("second read");
                         // The delay is what gives the test its force: a server that read ahead
                         // would note "third read" during these 100 ms, before "second answered".
                         return testing::answerAfter(blocking_, 100ms, jsonFor(connection, "{\"n\":2}"),
                                                     [this] { note("second answered"); });
                     },
                     RouteAccess::control, true));
    lumvane::testing::putRoute(
        routes_, lumvane::testing::pageRoute(
                     "GET", "/api/simulators",
                     [this](const PageRequest&, const ClientConnection& connection) -> RouteResult {
                         note("third read");
                         return jsonFor(connection, "{\"n\":3}");
                     },
                     RouteAccess::control, true));
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    // All three requests leave in one write, so the later ones are already there while the first
    // is being answered.
    ASSERT_TRUE(client->write(
        "GET /api/text HTTP/1.1\r\n\r\nGET /api/apps HTTP/1.1\r\n\r\nGET /api/simulators HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(bodyOf(client->readReply()), "{\"n\":1}");
    EXPECT_EQ(bodyOf(client->readReply()), "{\"n\":2}");
    EXPECT_EQ(bodyOf(client->readReply()), "{\"n\":3}");
    EXPECT_EQ(events(),
              (std::vector<std::string>{"first read", "second read", "second answered", "third read"}));
}

// A route task outlives a peer that left while it worked: its answer is dropped and the server
// goes on serving.
TEST_F(ConnectionEdgeTest, RouteTaskThatAnswersAfterItsPeerLeftIsDropped) {
    // Shared with the handler, so the latch lives until both the route and the test are done with
    // it.
    auto answered = std::make_shared<core::AsyncLatch>();
    lumvane::testing::putRoute(
        routes_, lumvane::testing::pageRoute(
                     "GET", "/api/text",
                     [this, answered](const PageRequest&, const ClientConnection& connection) -> RouteResult {
                         return testing::answerAfter(blocking_, 200ms, jsonFor(connection, "{}"),
                                                     [answered] { answered->open(); });
                     }));
    startServer();
    {
        // The block ends right after the request is sent, which destroys the client well before
        // the 200 ms are over.
        auto leaving = connect();
        ASSERT_TRUE(leaving->handshaken());
        leaving->write("GET /api/text HTTP/1.1\r\n\r\n");
    }
    // Without this wait the second client could be served before the late answer exists, and the
    // test would show nothing.
    ASSERT_TRUE(answered->waitBlocking(5s));
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    client->write("GET /nothing HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client->readReply().starts_with("HTTP/1.1 404"));
}

// "GET /api/text" answers an event stream of `source_` here, from a route task that waits
// `openAfter_` first.
class EventStreamTest : public ConnectionEdgeTest {
  protected:
    void SetUp() override {
        lumvane::testing::putRoute(
            routes_, lumvane::testing::pageRoute(
                         "GET", "/api/text",
                         [this](const PageRequest&, const ClientConnection& connection) -> RouteResult {
                             // The delay and the source are read when a request arrives, so a test
                             // can still set them after SetUp has run.
                             return testing::answerAfter(
                                 blocking_, openAfter_,
                                 ReplyStream{http::eventStreamHead(connection.policy()), source_});
                         }));
    }

    // A client whose stream's head has arrived.
    std::unique_ptr<TlsClient> openStream() {
        auto client = connect();
        EXPECT_TRUE(client->handshaken());
        client->write("GET /api/text HTTP/1.1\r\n\r\n");
        // Reads on until the blank line that ends the head, or stops when something other than
        // bytes comes.
        while (client->buffered().find("\r\n\r\n") == std::string::npos) {
            if (client->receive() != TlsClient::Seen::bytes)
                break;
        }
        EXPECT_TRUE(client->buffered().starts_with("HTTP/1.1 200 OK\r\n"));
        // Removes the head and its four closing characters, so that buffered() afterwards holds
        // stream chunks only.
        client->buffered().erase(0, client->buffered().find("\r\n\r\n") + 4);
        return client;
    }

    std::chrono::milliseconds openAfter_ = 0ms;
    // At most two chunks may wait unread. The source exists before any reader, so a test can fill
    // it before the server starts.
    std::shared_ptr<StreamSource> source_ = std::make_shared<StreamSource>(2);
};

TEST_F(EventStreamTest, ChunksFollowTheHeadUntilTheSourceFinishes) {
    startServer();
    auto client = openStream();
    // A push that returns true was accepted by the source.
    ASSERT_TRUE(source_->push(core::Bytes{'a', '\n'}));
    while (client->buffered().size() < 2 && client->receive() == TlsClient::Seen::bytes) {
    }
    EXPECT_EQ(client->buffered(), "a\n");
    // The last chunk is still delivered, and the connection is closed after it.
    source_->finish(core::Bytes{'e', 'n', 'd'});
    EXPECT_TRUE(client->closedByServer(5s));
    EXPECT_EQ(client->buffered(), "a\nend");
}

TEST_F(EventStreamTest, StreamWhoseReaderFellBehindIsClosed) {
    for (const char chunk : {'a', 'b', 'c'})
        source_->push(core::Bytes{static_cast<std::uint8_t>(chunk)});  // the third is past the bound of two
    ::testing::internal::CaptureStdout();
    // Output is captured from before the start, so the line that the server logs while closing the
    // stream is caught.
    startServer();
    auto client = openStream();
    EXPECT_TRUE(client->closedByServer(5s));
    // The head arrives but no chunk does: once the bound is passed, even the two chunks that had
    // fitted are not sent.
    EXPECT_EQ(client->buffered(), "");
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(" fell behind what it was sent: closed"), std::string::npos) << log;
}

TEST_F(EventStreamTest, RouteTaskThatThrowsEndsItsConnection) {
    // Takes the place of the route that SetUp put at the same method and path.
    lumvane::testing::putRoute(
        routes_, lumvane::testing::pageRoute("GET", "/api/text",
                                             [](const PageRequest&, const ClientConnection&) -> RouteResult {
                                                 // The lambda captures nothing, so its coroutine can
                                                 // outlive it.
                                                 return []() -> asio::awaitable<Answer> {
                                                     throw std::runtime_error("no screen");
                                                     // Never reached, but it makes the lambda a
                                                     // coroutine: the exception is thrown when the task
                                                     // runs, not when the handler is called.
                                                     co_return http::Reply{};
                                                 }();
                                             }));
    ::testing::internal::CaptureStdout();
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    client->write("GET /api/text HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client->closedByServer(5s));
    EXPECT_EQ(client->buffered(), "");
    const std::string log = ::testing::internal::GetCapturedStdout();
    // The log names the peer with its port and also carries the exception's text, while the client
    // gets no bytes at all.
    EXPECT_NE(log.find("a route task of 127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("no screen"), std::string::npos) << log;
}

TEST_F(EventStreamTest, HalfCloseDuringTheStreamClosesAtOnce) {
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    client->write("GET /api/text HTTP/1.1\r\n\r\n");
    while (client->buffered().find("\r\n\r\n") == std::string::npos)
        ASSERT_EQ(client->receive(), TlsClient::Seen::bytes);
    EXPECT_TRUE(client->buffered().starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(client->staysQuiet());  // the stream stays open while the peer listens
    // The client ends its sending side but could still read. An event stream has no end of its
    // own, so the server takes this as the peer leaving.
    client->halfClose();
    EXPECT_TRUE(client->closedByServer(5s));
}

TEST_F(EventStreamTest, StreamOpenedAfterTheHalfCloseClosesAtOnce) {
    openAfter_ = 200ms;  // the receiver has seen the end long before
    // The route's answer comes about 200 ms after the request, and by then the client has already
    // ended its side.
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    client->write("GET /api/text HTTP/1.1\r\n\r\n");
    client->halfClose();
    EXPECT_TRUE(client->closedByServer(5s));
    EXPECT_EQ(client->buffered(), "");  // not even the stream's head
}

// "GET /api/text" answers the file `path_` as a sized stream that says it holds `declared_` bytes,
// from a route task.
class FileStreamTest : public ConnectionEdgeTest {
  protected:
    void SetUp() override {
        lumvane::testing::putRoute(
            routes_,
            lumvane::testing::pageRoute(
                "GET", "/api/text", [this](const PageRequest&, const ClientConnection&) -> RouteResult {
                    // The length comes from `declared_`, not from the file, so a test can promise
                    // more than there is.
                    const std::string head =
                        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(declared_) + "\r\n\r\n";
                    // The file is opened anew for each request, and the descriptor belongs to the
                    // stream from here on.
                    auto stream = fileReplyStream(core::Bytes(head.begin(), head.end()),
                                                  core::UniqueFd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC)),
                                                  declared_, blocking_);
                    return testing::answerAfter(blocking_, 0ms, std::move(stream));
                }));
    }
    // Writes `size` bytes that differ from piece to piece into `path_`; they are the file's.
    std::string writeFile(std::size_t size) {
        std::string bytes(size, '\0');
        // The alphabet shifts by one at every thousandth byte: index 999 gives 11, 'l', and index
        // 1000 gives 1001 % 26 = 13, 'n', leaving out 'm'. Pieces that are swapped or repeated
        // therefore tend to show.
        for (std::size_t at = 0; at < size; ++at)
            bytes[at] = static_cast<char>('a' + (at / 1000 + at) % 26);
        std::ofstream(path_, std::ios::binary) << bytes;
        // Sets the true size; a test that wants a wrong length changes it after this call.
        declared_ = size;
        return bytes;
    }

    testing::TempFolder folder_;
    // Built from `folder_`, which therefore has to be declared first.
    std::string path_ = folder_.file("movie.mov");
    std::uint64_t declared_ = 0;
};

TEST_F(FileStreamTest, AFileArrivesWholeAndTheConnectionServesTheNextRequest) {
    // Three bytes over 5 MiB, so the file does not divide into round pieces and the last one is
    // short.
    const std::string bytes = writeFile(5 * 1'048'576 + 3);
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    ASSERT_TRUE(client->write("GET /api/text HTTP/1.1\r\n\r\n"));
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(bodyOf(client->readReply()) == bytes) << "the file, byte for byte";
    ASSERT_TRUE(client->write("GET /nothing HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(client->readReply().starts_with("HTTP/1.1 404")) << "the same connection goes on";
}

TEST_F(FileStreamTest, AFileShorterThanItsLengthClosesTheConnection) {
    const std::string bytes = writeFile(300'000);
    // The head promises 300,010 bytes and the file has 300,000. The bytes there are still arrive,
    // and closing is then the one way to tell the client that the rest will not.
    declared_ = bytes.size() + 10;
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    ASSERT_TRUE(client->write("GET /api/text HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(client->closedByServer(10s));
    EXPECT_TRUE(bodyOf(client->buffered()) == bytes);
}

TEST_F(ConnectionEdgeTest, RequestAndIdleLimits) {
    struct Case {
        const char* name;
        std::string sent;  // what arrives before the limit; more of the same head arrives meanwhile
        std::string more;
    };
    // One row for each stage a request can be stuck in: nothing sent, head unfinished, body
    // unfinished. In the last, four of the ten promised bytes arrive.
    const Case cases[] = {
        {"idle connection", "", ""},
        {"head arriving slowly", "GET /nothing HTTP/1.1\r\n", "Accept: */*\r\n"},
        {"body that never ends", "POST /auth HTTP/1.1\r\nContent-Length: 10\r\n\r\nab", "cd"},
    };
    startServer(fakeTime());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = connectAndSettle();
        ASSERT_TRUE(client->handshaken());
        client->write(c.sent);
        // The steps add up to 30 + 29 = 59 s, just inside the limit of 60, and then to 61 s, just
        // past it.
        advance(30s);
        client->write(c.more);  // bytes that do not finish the request do not restart its time
        advance(29s);
        EXPECT_TRUE(client->staysQuiet());
        advance(2s);
        EXPECT_TRUE(client->closedByServer(5s));
    }
}

TEST_F(ConnectionEdgeTest, IdleTimeStartsAgainAfterEachReply) {
    startServer(fakeTime());
    auto client = connectAndSettle();
    ASSERT_TRUE(client->handshaken());
    advance(59s);
    client->write("GET /nothing HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client->readReply().starts_with("HTTP/1.1 404"));
    std::this_thread::sleep_for(100ms);  // the server waits for the next request once the reply is written
    // 118 s have passed since the connection began, so it can be open only because the reply
    // started a new 60 s.
    advance(59s);
    EXPECT_TRUE(client->staysQuiet());
    advance(2s);
    EXPECT_TRUE(client->closedByServer(5s));
}

TEST_F(ConnectionEdgeTest, PeerThatStopsReadingIsClosedAtTheRequestLimit) {
    // 400 pipelined requests whose 64 KiB replies are far more than the socket buffers hold.
    lumvane::testing::putRoute(
        routes_,
        lumvane::testing::pageRoute(
            "GET", "/api/text", [](const PageRequest&, const ClientConnection& connection) -> RouteResult {
                return jsonFor(connection, "\"" + std::string(65'536, 'x') + "\"");
            }));
    // The handler's replies add up to about 25 MiB, and the client reads none of them until the
    // very end.
    startServer(fakeTime());
    auto client = connectAndSettle();
    ASSERT_TRUE(client->handshaken());
    std::string requests;
    for (int i = 0; i < 400; ++i)
        requests += "GET /api/text HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(client->write(requests));
    // The server fills the socket buffers and waits on its write: it is writing, and the replies
    // waiting for the client have stopped growing for a while. However slow the build, the clock
    // moves only then.
    const auto writing = [this] {
        // The test has a single connection, so the first in the list is the right one.
        // `writingSince` has a value only while a write is under way.
        const auto connections = server_->connections();
        return !connections.empty() && connections.front()->times().writingSince.has_value();
    };
    // No byte count can equal -1, so the first round never counts as steady.
    int waiting = -1;
    // Ends after three steady rounds in a row, or after 300 rounds of 100 ms, about 30 seconds.
    for (int i = 0, still = 0; i < 300 && still < 3; ++i) {
        std::this_thread::sleep_for(100ms);
        int now = 0;
        ::ioctl(SSL_get_fd(client->ssl()), FIONREAD, &now);
        // A round is steady if over 64 KiB wait in the client's socket, the amount has not changed
        // and the server is writing. One round that fails any of these starts the count again.
        still = now > 65'536 && now == waiting && writing() ? still + 1 : 0;
        waiting = now;
    }
    // 59 + 2 = 61 s on the test's clock, past the limit of 60 for a write that makes no progress.
    advance(59s);
    advance(2s);
    // Reading now would let the writes go on: only a server that has given up ends the stream.
    EXPECT_TRUE(client->closedByServer(10s));
}

// A 10 MiB upload to a destination that takes it and answers with its size.
class UploadAllowanceTest : public ConnectionEdgeTest {
  protected:
    // The 160 comes from 10,485,760 / 65,536 = 160 blocks of the size given in fakeTime(), at one
    // second each.
    static constexpr std::int64_t kLength = 10 * 1'048'576;  // 60 + 160 seconds allowed in all

    void SetUp() override {
        auto hooks = std::make_shared<FeedHooks>();
        hooks->holderSimulator = [](const Admission&) { return std::optional<std::string>("SIM"); };
        // Opens the latch as soon as the server announces the upload, which beginUpload() waits
        // for. The lambda holds its own share of the latch.
        hooks->addUpload = [began = began_](const Admission&, const std::shared_ptr<ClientConnection>&,
                                            std::uint64_t) { began->open(); };
        routes_.hooks = hooks;
        UploadDestination media;
        media.path = "/api/media";
        // Exactly the length that is sent, so an upload of the full permitted size is still
        // accepted.
        media.maximumBytes = kLength;
        media.extensions = {"png"};
        media.tooLargeMessage = http::WebText::plain("too large");
        media.wrongTypeMessage = http::WebText::plain("wrong type");
        // Answers with the size of the stored file, so the reply shows that the bytes reached the
        // disk and were not merely counted. The reply is queued before done() is called.
        media.finish = [](ReceivedUpload received, std::shared_ptr<ClientConnection> connection,
                          std::function<void()> done) {
            connection->queue(jsonFor(
                *connection, "{\"size\":" + std::to_string(std::filesystem::file_size(received.file)) + "}"));
            done();
        };
        lumvane::testing::putRoute(routes_, lumvane::testing::uploadRoute(media));
    }

    std::unique_ptr<TlsClient> beginUpload() {
        // Taken before connecting. As the clock stands still, this is also the moment from which
        // the connection counts.
        connectedAt_ = clock_.sinceBoot();  // the clock stands still until the upload has begun
        auto client = connectAndSettle();
        EXPECT_TRUE(client->handshaken());
        // The first 1,000 bytes of the body go out together with the head; a test that completes
        // the upload sends the remaining kLength - 1,000.
        client->write("POST /api/media HTTP/1.1\r\nX-File-Name: a.png\r\nContent-Length: " +
                      std::to_string(kLength) + "\r\n\r\n" + std::string(1'000, 'x'));
        EXPECT_TRUE(began_->waitBlocking(5s));
        std::this_thread::sleep_for(20ms);  // the connection starts timing right after the feeds know
        return client;
    }

    // Whether the server has taken the upload's latest bytes at the clock's present time: only then
    // may the clock move on, however slow the machine. The connection counts from its start.
    bool bytesTakenNow() {
        // Turned into time since the connection's start, because that is how `lastBytes` is given.
        const auto now = clock_.sinceBoot() - connectedAt_;
        // Waits up to 1,000 times 10 ms, about ten seconds of real time, and then returns false.
        for (int i = 0; i < 1'000; ++i) {
            const auto connections = server_->connections();
            if (!connections.empty()) {
                const auto body = connections.front()->times().body;
                if (body && body->lastBytes == now)
                    return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::shared_ptr<core::AsyncLatch> began_ = std::make_shared<core::AsyncLatch>();
    core::BootTime connectedAt_{};
};

TEST_F(UploadAllowanceTest, SteadyUploadHasSixtySecondsPlusOnePerDeclaredBlock) {
    startServer(fakeTime());
    auto client = beginUpload();
    // Three pauses of 59 s, each under the 60 allowed between bytes, make 177 s. The total of 220
    // s is therefore what ends this upload: 219 s is still within it, 221 s is not.
    for (int i = 0; i < 3; ++i) {
        advance(59s);
        client->write(std::string(1'000, 'x'));
        // The clock must not move before the server has counted these bytes; otherwise two pauses
        // would merge into one of 118 s.
        EXPECT_TRUE(bytesTakenNow());
    }
    advance(42s);  // 219 s since the start
    EXPECT_TRUE(client->staysQuiet());
    advance(2s);
    EXPECT_TRUE(client->closedByServer(5s));
}

TEST_F(UploadAllowanceTest, PauseOverSixtySecondsEndsTheUpload) {
    startServer(fakeTime());
    auto client = beginUpload();
    // A pause of exactly 60 s is still allowed; 62 s is not.
    advance(60s);
    EXPECT_TRUE(client->staysQuiet());
    advance(2s);
    EXPECT_TRUE(client->closedByServer(5s));
}

TEST_F(UploadAllowanceTest, WholeUploadIsAnswered) {
    startServer(fakeTime());
    auto client = beginUpload();
    const std::string rest(kLength - 1'000, 'y');
    // Ten rounds, the last 1,000 bytes short of a full piece. At 20 s each they take 200 s, inside
    // the total of 220, and no pause comes near 60.
    for (std::size_t at = 0; at < rest.size(); at += 1'048'576) {
        advance(20s);
        client->write(std::string_view(rest).substr(at, 1'048'576));
    }
    EXPECT_EQ(bodyOf(client->readReply()), "{\"size\":" + std::to_string(kLength) + "}");
}

TEST_F(ConnectionEdgeTest, LargeBodiesLeaveApartFromTheirHead) {
    struct Case {
        std::size_t bodySize;
        bool headAlone;  // the first record holds only the head
    };
    const Case cases[] = {{16'384, false}, {16'385, true}, {20'000, true}};
    // The handler holds a reference to this and reads it for each request, so it has to be set
    // before the request is written.
    std::size_t bodySize = 0;
    lumvane::testing::putRoute(
        routes_, lumvane::testing::pageRoute(
                     "GET", "/api/text",
                     [&bodySize](const PageRequest&, const ClientConnection& connection) -> RouteResult {
                         // The two quotation marks belong to the body, so the filling is two
                         // characters shorter.
                         return jsonFor(connection, "\"" + std::string(bodySize - 2, 'x') + "\"");
                     }));
    startServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bodySize);
        bodySize = c.bodySize;
        auto client = connect();
        ASSERT_TRUE(client->handshaken());
        client->write("GET /api/text HTTP/1.1\r\n\r\n");
        ASSERT_EQ(client->receive(), TlsClient::Seen::bytes);
        // Must be read before readReply(), which receives further records and so changes the last
        // size.
        const std::size_t first = client->lastRecordSize();
        const std::string reply = client->readReply();
        const std::size_t headSize = reply.find("\r\n\r\n") + 4;
        EXPECT_EQ(reply.size(), headSize + c.bodySize);
        // 16,384 bytes is the most a TLS record can carry. A body up to that size is sent together
        // with its head, so the first record is full; one byte more and the head goes out alone.
        EXPECT_EQ(first, c.headAlone ? headSize : std::size_t{16'384});
    }
}

// Resets a socket instead of closing it in order: the server meets the rudest ending there is.
void resetOnClose(int fd) {
    // With lingering on and a time of 0, closing sends a reset and drops unsent data. It takes
    // effect when the owner closes the socket, so it has to be set before that.
    const linger abrupt{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof(abrupt));
}

// Peers that leave at any point, in the handshake, halfway through a request or while their reply
// is being written, leave a server that goes on serving; a stop then ends the idle connections
// still open and waits for every one of them.
TEST_F(ConnectionEdgeTest, PeersThatLeaveAtAnyPointAndAStopWithIdleConnectionsOpen) {
    // 8 MiB, more than the socket buffers take in, so the server is still writing when the reading
    // client disappears.
    std::size_t bodySize = 8 << 20;
    lumvane::testing::putRoute(
        routes_, lumvane::testing::pageRoute(
                     "GET", "/api/text",
                     [&bodySize](const PageRequest&, const ClientConnection& connection) -> RouteResult {
                         return jsonFor(connection, "\"" + std::string(bodySize - 2, 'x') + "\"");
                     }));
    startServer();
    // Kept until the end of the test, so that stop() finds open connections with no request in
    // progress.
    std::vector<std::unique_ptr<TlsClient>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(connect());
        ASSERT_TRUE(idle.back()->handshaken());
    }
    {
        SCOPED_TRACE("in the handshake");
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
        // The length is given because the text contains zero bytes; without it the string would
        // end at the first of them.
        const std::string partialHello("\x16\x03\x01\x00\xc8\x01\x00", 7);  // 2 of 200 bytes
        asio::write(socket, asio::buffer(partialHello));
        // The reset goes out when the socket is destroyed at the end of this block.
        resetOnClose(socket.native_handle());
    }
    {
        SCOPED_TRACE("halfway through a request");
        auto client = connect();
        ASSERT_TRUE(client->handshaken());
        client->write("GET /api/text HTTP/1.1\r\nHost: loc");
        resetOnClose(SSL_get_fd(client->ssl()));
    }
    {
        SCOPED_TRACE("while the reply is written");
        auto client = connect();
        ASSERT_TRUE(client->handshaken());
        client->write("GET /api/text HTTP/1.1\r\n\r\n");
        // One record has arrived, so the reply has surely begun.
        ASSERT_EQ(client->receive(), TlsClient::Seen::bytes);
        resetOnClose(SSL_get_fd(client->ssl()));
    }
    // Two quotation marks and two letters, the "xx" expected below. A small reply is enough to
    // show that the server still works.
    bodySize = 4;
    auto later = connect();
    ASSERT_TRUE(later->handshaken());
    later->write("GET /api/text HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyOf(later->readReply()), "\"xx\"");

    server_->stop();
    // True only if everything ended within five seconds, the three idle connections included.
    EXPECT_TRUE(server_->join(5s));
    for (const auto& client : idle)
        EXPECT_TRUE(client->closedByServer());
}

TEST_F(ConnectionEdgeTest, RefusalForms) {
    struct Case {
        const char* name;
        std::string request;
        const char* status;
        bool closing;
    };
    const Case cases[] = {
        {"unknown route", "GET /nothing HTTP/1.1\r\n\r\n", "404", false},
        {"body too large", "POST /auth HTTP/1.1\r\nContent-Length: 200000\r\n\r\n", "413", true},
        {"upgrade its handler refuses", "GET /api/input HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", "404", true},
    };
    // Queues its own reply and returns null to say that no upgraded socket takes over the
    // connection.
    const auto refuse = [](const http::RequestHead&, const std::shared_ptr<ClientConnection>& connection,
                           RequestGate&) -> std::shared_ptr<UpgradedSocket> {
        connection->queue(refusalFor(*connection, http::RefusalReply::notFound(), true));
        return nullptr;
    };
    lumvane::testing::putRoute(routes_, {.method = "GET",
                                         .path = "/api/input",
                                         .access = RouteAccess::control,
                                         .handler = UpgradeHandler(refuse)});
    startServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = connect();
        ASSERT_TRUE(client->handshaken());
        // The POST row sends only its head, so the refusal rests on the declared length of 200,000
        // and not on bytes received.
        client->write(c.request);
        const std::string reply = client->readReply();
        const std::string head = reply.substr(0, reply.find("\r\n\r\n") + 4);
        EXPECT_TRUE(head.starts_with(std::string("HTTP/1.1 ") + c.status));
        EXPECT_TRUE(bodyOf(reply).starts_with("{\"error\":"));
        if (c.closing) {
            EXPECT_TRUE(head.ends_with("\r\nConnection: close\r\n\r\n"));
            // A closing reply gives no length; its body ends where the connection does.
            EXPECT_EQ(head.find("Content-Length"), std::string::npos);
            EXPECT_TRUE(client->closedByServer());
        } else {
            const std::size_t length = head.find("\r\nContent-Length: ");
            ASSERT_NE(length, std::string::npos);
            // The order of the two header fields is part of what is checked, not just that both
            // are there.
            EXPECT_LT(length, head.find("\r\nConnection: keep-alive\r\n"));
            client->write(c.request);  // the connection goes on
            EXPECT_TRUE(client->readReply().starts_with(std::string("HTTP/1.1 ") + c.status));
        }
    }
}

TEST_F(ConnectionEdgeTest, PolicyFollowsThePageAndTheHost) {
    // One inline script and one loaded from an address. The policy needs a hash for the inline
    // block only, so exactly one is expected.
    const std::string page = "<html><script>go()</script><script src=\"x.js\"></script><p>hi</p></html>";
    PageResources resources;
    resources.indexPage = core::Bytes(page.begin(), page.end());
    startServer(IdleAllowance::standard(), {}, std::make_shared<const ServedResources>(resources));
    const std::string scriptHash = http::inlineSourceHashes("script", page);
    ASSERT_TRUE(scriptHash.starts_with("'sha256-"));
    ASSERT_EQ(scriptHash.find(' '), std::string::npos);  // the block with a src is not inline
    // This part is the same for every reply, page or not; only the connect-src that follows
    // changes from case to case.
    const std::string scripts = "default-src 'self'; script-src " + scriptHash + "; style-src 'none'; ";
    struct Case {
        const char* name;
        std::string request;
        std::string connectSources;
    };
    const Case cases[] = {
        {"page for a name", "GET / HTTP/1.1\r\nHost: Box.Local:47380\r\n\r\n", "'self' wss://box.local:*"},
        {"page for an IPv6 address", "GET / HTTP/1.1\r\nHost: [fe80::1]:47380\r\n\r\n",
         "'self' wss://[fe80::1]:*"},
        {"page without a host", "GET / HTTP/1.1\r\n\r\n", "'self'"},
        {"any other reply", "GET /nothing HTTP/1.1\r\nHost: [fe80::1]:47380\r\n\r\n", "'self'"},
    };
    // One connection serves all the cases, so the page without a host also shows that the host of
    // the request before it is not kept.
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client->write(c.request);
        const std::string reply = client->readReply();
        EXPECT_NE(reply.find("\r\nContent-Security-Policy: " + scripts + "connect-src " + c.connectSources +
                             "; object-src 'none'; base-uri 'none'"),
                  std::string::npos)
            << reply.substr(0, reply.find("\r\n\r\n"));
    }
}

TEST_F(ConnectionEdgeTest, ListenerThatCannotBindFailsAndANewOneTakesThePortLater) {
    asio::io_context io;
    // Takes a free port chosen by the system and holds it, so the server's attempt to bind to the
    // same port must fail.
    auto blocker = std::make_unique<asio::ip::tcp::acceptor>(
        io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const int port = blocker->local_endpoint().port();

    ::testing::internal::CaptureStdout();
    auto failed = PageServer::start(identity(), port, std::string("127.0.0.1"), gate_,
                                    IdleAllowance::standard(), pool_, blocking_);
    const std::string log = ::testing::internal::GetCapturedStdout();
    // Failing to bind is not an error of start(): a server object comes back all the same, with
    // failure() set and port 0.
    ASSERT_TRUE(failed.ok());
    const auto failure = failed.value()->failure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failed.value()->port(), 0);
    EXPECT_NE(log.find("page server failed: " + *failure + "; trying again\n"), std::string::npos) << log;
    // A server that failed to listen is still stopped and joined like any other.
    failed.value()->stop();
    EXPECT_TRUE(failed.value()->join(5s));

    // What the owner does on seeing the failure: start a new server, which serves once the port is free.
    blocker.reset();
    auto started = PageServer::start(identity(), port, std::string("127.0.0.1"), gate_,
                                     IdleAllowance::standard(), pool_, blocking_);
    ASSERT_TRUE(started.ok());
    // connect() reaches the server through this member, so the new one has to be stored here
    // first.
    server_ = started.value();
    EXPECT_EQ(server_->failure(), std::nullopt);
    EXPECT_EQ(server_->port(), port);
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    client->write("GET /nothing HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client->readReply().starts_with("HTTP/1.1 404"));
}

// The openssl command-line client's whole output for `options` against the server. It sends a
// request the server answers by closing, so that the client prints everything before it ends.
std::string openssl(std::uint16_t port, const std::string& options) {
    // The doubled backslashes leave "\r\n" for the shell's printf to turn into line ends. With
    // -ign_eof the client goes on reading after its piped input has ended, and 2>&1 adds its error
    // output, such as a handshake alert.
    const std::string command =
        "printf 'POST /auth HTTP/1.1\\r\\nContent-Length: 200000\\r\\n\\r\\n' | openssl s_client -ign_eof "
        "-connect 127.0.0.1:" +
        std::to_string(port) + " " + options + " 2>&1";
    return testing::commandOutput(command);
}

TEST_F(ConnectionEdgeTest, CommandLineClientSeesOnlyTls13AndHttp11) {
    LUMVANE_REQUIRE_SERVICE(std::system("openssl version >/dev/null 2>&1") == 0, "the openssl tool");
    startServer();
    const std::string modern = openssl(server_->port(), "-alpn http/1.1");
    EXPECT_NE(modern.find("Protocol  : TLSv1.3"), std::string::npos) << modern;
    EXPECT_NE(modern.find("ALPN protocol: http/1.1"), std::string::npos) << modern;
    EXPECT_NE(modern.find("HTTP/1.1 413 Content Too Large"), std::string::npos) << modern;

    // Offers TLS 1.2 alone, which the server answers with an alert instead of a handshake.
    const std::string old = openssl(server_->port(), "-tls1_2");
    EXPECT_NE(old.find("alert protocol version"), std::string::npos) << old;

    // With h2 alone or next to http/1.1, what counts is that h2 is never the protocol agreed on.
    for (const char* offer : {"-alpn h2", "-alpn h2,http/1.1"}) {
        SCOPED_TRACE(offer);
        const std::string output = openssl(server_->port(), offer);
        EXPECT_EQ(output.find("ALPN protocol: h2"), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace lumvane::server
