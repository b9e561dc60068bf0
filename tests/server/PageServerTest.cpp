/*
 * Drives a PageServer over loopback with TLS clients and raw TCP sockets and checks what the peers
 * see: replies, their order, refusals and closes. A test puts its routes first, then calls
 * startServer, then connects; a handler answers at once or returns a task for the server to run.
 * PageServerTest installs hooks that record upload entries in a shared Uploads, and UploadTest
 * adds a destination whose finish callback echoes the received file. Hooks and callbacks can run
 * while the test's own thread reads those records, so mutexes guard them.
 */
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "HeldWork.h"
#include "exec/AsyncLatch.h"
#include "exec/BlockingPool.h"
#include "server/PageServer.h"
#include "server/RouteAccess.h"
#include "server/StreamedUpload.h"
#include "support/LoopbackServer.h"
#include "support/RouteRows.h"

namespace lumvane::server {
namespace {

using namespace std::chrono_literals;
using Tcp = asio::ip::tcp;
using testing::bodyOf;

// The feeds' upload entries, by upload, as the hooks leave them.
struct Uploads {
    // Guards `entries` and `started`. The promise is waited on without it, since a waiter that
    // held it would keep addUpload from ever setting the promise.
    std::mutex mutex;
    std::set<std::uint64_t> entries;
    // Set when the second upload starts, which lets the first upload's finish callback wait until
    // the two overlap.
    std::promise<void> secondStarted;
    int started = 0;
};

class PageServerTest : public testing::LoopbackServerTest {
  protected:
    // The hooks go into `routes_` here, before a test body calls startServer.
    void SetUp() override {
        uploads_ = std::make_shared<Uploads>();
        auto hooks = std::make_shared<FeedHooks>();
        hooks->holderSimulator = [](const Admission&) { return std::optional<std::string>("SIM"); };
        // The hooks hold the Uploads by shared_ptr and not through `this`, so the records live as
        // long as either the hooks or the fixture does.
        hooks->addUpload = [uploads = uploads_](const Admission&, const std::shared_ptr<ClientConnection>&,
                                                std::uint64_t id) {
            std::scoped_lock lock(uploads->mutex);
            uploads->entries.insert(id);
            // The count passes 2 only once, so the promise is set once; a second set_value would
            // throw. A third upload takes it to 3 and leaves the promise alone.
            if (++uploads->started == 2)
                uploads->secondStarted.set_value();
        };
        // Erases by id, so the end of one upload cannot take away another's entry; an id that is
        // not there changes nothing.
        hooks->removeUpload = [uploads = uploads_](const ClientConnection&, std::uint64_t id) {
            std::scoped_lock lock(uploads->mutex);
            uploads->entries.erase(id);
        };
        routes_.hooks = hooks;
    }

    std::shared_ptr<Uploads> uploads_;
};

#ifndef NDEBUG
// A handle that is still held when its pool ends would reach into the pool's freed io_context.
TEST_F(PageServerTest, HandleThatOutlivesItsPoolIsCaught) {
    // The threadsafe style runs the test binary again for the child. A plain fork would copy only
    // the calling thread and could leave locks held by threads that no longer exist there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto outlive = [] {
        core::BlockingPool blocking;
        auto pool = std::make_unique<core::CooperativePool>(1);
        auto started =
            PageServer::start(identity(), 0, std::string("127.0.0.1"), std::make_shared<testing::TestGate>(),
                              IdleAllowance::standard(), *pool, blocking);
        // Stopping and joining first leaves the handle in `started` as the one thing under test
        // when the pool goes.
        started.value()->stop();
        started.value()->join(5s);
        // `started` is still in scope here, so its handle is alive while the pool is destroyed.
        // Letting `started` go first would make the lambda end normally and the death test fail.
        pool.reset();
    };
    EXPECT_DEATH(outlive(), "outlived the pool");
}
#endif

// A TCP port has 16 bits, so 70,000 lies above the highest one, 65,535. It has to be refused as an
// error and not cut down to 70,000 - 65,536 = 4,464.
TEST_F(PageServerTest, RefusesAPortOutOfRange) {
    auto started = PageServer::start(identity(), 70'000, std::nullopt, gate_, IdleAllowance::standard(),
                                     pool_, blocking_);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), ServerError::invalidPort);
}

TEST_F(PageServerTest, SpeaksOnlyTls13WithHttp11) {
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    const unsigned char* chosen = nullptr;
    unsigned chosenLength = 0;
    // The protocol name points into the SSL object and has no terminating zero, so the string is
    // built from pointer and length. With nothing agreed the length is 0 and the comparison fails.
    SSL_get0_alpn_selected(client->ssl(), &chosen, &chosenLength);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chosen), chosenLength), "http/1.1");

    EXPECT_FALSE(connect(TLS1_2_VERSION)->handshaken());
    // ALPN lists carry a length byte before each name: 2, then the two letters. This client offers
    // nothing but h2, so it shares no protocol with the server and the handshake has to fail.
    static constexpr unsigned char kH2[] = {2, 'h', '2'};
    EXPECT_FALSE(connect(TLS1_3_VERSION, kH2, sizeof(kH2))->handshaken());
}

TEST_F(PageServerTest, RepliesLeaveInRequestOrder) {
    // The first reply comes late from another thread; the second at once.
    lumvane::testing::putRoute(
        routes_, lumvane::testing::pageRoute(
                     "GET", "/api/text",
                     [this](const PageRequest&, const ClientConnection& connection) -> RouteResult {
                         // Ready about 50 ms after the second route's answer, so replies sent in
                         // the order they become ready would arrive as 2, 1.
                         return testing::answerAfter(blocking_, 50ms, jsonFor(connection, "{\"n\":1}"));
                     }));
    lumvane::testing::putRoute(routes_,
                               lumvane::testing::pageRoute(
                                   "GET", "/api/apps",
                                   [](const PageRequest&, const ClientConnection& connection) -> RouteResult {
                                       return jsonFor(connection, "{\"n\":2}");
                                   },
                                   RouteAccess::control, true));
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    // All three requests leave in one write, before any reply is read, so the server has them
    // queued together. The last has no route and shows that the order also holds for a 404.
    client->write(
        "GET /api/text HTTP/1.1\r\nHost: localhost\r\n\r\nGET /api/apps HTTP/1.1\r\n\r\n"
        "GET /nothing HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyOf(client->readReply()), "{\"n\":1}");
    EXPECT_EQ(bodyOf(client->readReply()), "{\"n\":2}");
    EXPECT_TRUE(client->readReply().starts_with("HTTP/1.1 404 Not Found\r\n"));
}

TEST_F(PageServerTest, HalfClosedPeerIsStillAnswered) {
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    client->write("GET /nothing HTTP/1.1\r\n\r\n");
    // Ends only the client's sending side. The server reads the end of the stream but must still
    // write the reply it owes before it closes.
    client->halfClose();
    EXPECT_TRUE(client->readReply().starts_with("HTTP/1.1 404 Not Found\r\n"));
    EXPECT_TRUE(client->closedByServer());
}

TEST_F(PageServerTest, DeclaredBodyOverTheLimitIsRefusedAndClosed) {
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    // 131,073 is 128 × 1,024 + 1. No body byte follows the head, so the refusal has to rest on the
    // declared length alone.
    client->write("POST /auth HTTP/1.1\r\nContent-Length: 131073\r\n\r\n");
    const std::string reply = client->readReply();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 413 Content Too Large\r\n"));
    // The connection cannot be reused: with the body refused, the server has no point from which
    // to read a next request.
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos);
    EXPECT_TRUE(client->closedByServer());
    // A reply delimited by the close ends with TLS close_notify, so the client knows it is whole.
    EXPECT_TRUE(SSL_get_shutdown(client->ssl()) & SSL_RECEIVED_SHUTDOWN);
}

TEST_F(PageServerTest, IdleConnectionIsClosed) {
    // A much shorter allowance than the standard one, under which this test would sit for 60 s
    // before the close.
    startServer(IdleAllowance{0.2, 20ms, 65'536, &core::Clock::system()});
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    client->write("GET /nothing HTTP/1.1\r\n\r\n");
    // Reading the reply first makes sure that the close seen next follows an answered request and
    // does not replace the answer.
    EXPECT_TRUE(client->readReply().starts_with("HTTP/1.1 404"));
    EXPECT_TRUE(client->closedByServer());
}

TEST_F(PageServerTest, UnfinishedHandshakeIsClosedAtTheRequestLimit) {
    startServer(IdleAllowance{0.2, 20ms, 65'536, &core::Clock::system()});
    asio::io_context io;
    Tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
    char byte;
    std::error_code error;
    const auto began = std::chrono::steady_clock::now();
    // Blocks until the server acts, since the client sends nothing. The error_code overload hands
    // back the end of the stream as a value where the other one would throw; eof means that the
    // server closed without sending a byte.
    socket.read_some(asio::buffer(&byte, 1), error);
    EXPECT_EQ(error, asio::error::eof);
    // Wide enough for a slow machine, yet far below the standard 60 s, so it shows that the short
    // limit was the one applied.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
}

TEST_F(PageServerTest, StopEndsAConnectionStillInItsHandshakeAndJoinWaitsForIt) {
    startServer();  // a handshake may take 60 s
    asio::io_context io;
    Tcp::socket silent(io);
    silent.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
    // Connections are accepted in order: once a later client is served, the silent one is in its
    // handshake.
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    server_->stop();
    EXPECT_TRUE(server_->join(5s));
    // The poll bounds the wait, because the read below blocks. If nothing arrives within 2 s the
    // ASSERT ends the test before it can hang there.
    pollfd entry{silent.native_handle(), POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 2'000), 1);  // closed by then, not at the end of its 60 s
    char byte;
    std::error_code error;
    silent.read_some(asio::buffer(&byte, 1), error);
    // Either way of closing will do: an orderly end reads as eof, an abrupt one as a reset.
    EXPECT_TRUE(error == asio::error::eof || error == asio::error::connection_reset) << error.message();
}

TEST_F(PageServerTest, JoinWaitsForARouteTaskOnBlockingWorkWithinItsLimit) {
    const struct {
        const char* name;
        bool clientLeavesFirst;  // the connection ends before the stop, without waiting for its task
    } cases[] = {{"stopped while its connection is open", false}, {"stopped after its client left", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, since a promise can be set only once and `goes` stays true after
        // letGo.
        auto held = std::make_shared<HeldWork>();
        auto begun = held->begun.get_future();
        // Covers the ASSERTs below, which return from the test early. After a normal pass letGo
        // runs a second time, which only sets the same flag again.
        const LetGoAtExit letGoAtExit{held};
        lumvane::testing::putRoute(
            routes_, lumvane::testing::pageRoute(
                         "GET", "/api/text",
                         [this, held](const PageRequest&, const ClientConnection& connection) -> RouteResult {
                             return answerAfterHeldWork(blocking_, held, jsonFor(connection, "{}"));
                         }));
        startServer();
        auto client = connect();
        ASSERT_TRUE(client->handshaken());
        client->write("GET /api/text HTTP/1.1\r\n\r\n");
        // From here on the work occupies a thread of the blocking pool, so the stop meets a task
        // that has really begun.
        ASSERT_EQ(begun.wait_for(5s), std::future_status::ready);
        if (c.clientLeavesFirst) {
            client.reset();
            // The server notices the departure in its own time, so this polls for at most 500 × 10
            // ms = 5 s.
            for (int i = 0; i < 500 && !server_->connections().empty(); ++i)
                std::this_thread::sleep_for(10ms);
            EXPECT_TRUE(server_->connections().empty());
        }
        server_->stop();
        // The held work cannot end yet, so join has to give up after its 200 ms and report false,
        // even when no connection is left.
        EXPECT_FALSE(server_->join(200ms));
        // The open connection must not wait for its task: it closes while the work is still held,
        // and without a byte of reply.
        if (client) {
            EXPECT_TRUE(client->closedByServer(5s));
            EXPECT_EQ(client->buffered(), "");
        }
        held->letGo();
        // A join that timed out can be repeated; with the work let go, this one sees the task end.
        EXPECT_TRUE(server_->join(5s));
    }
}

// A route task that waits for ever on a timer or a latch nobody opens; `ended` is set once its
// frame is gone, however it ended.
asio::awaitable<Answer> waitForEver(bool onTimer, std::shared_ptr<core::AsyncLatch> never,
                                    std::shared_ptr<std::promise<void>> begun,
                                    std::shared_ptr<std::atomic<bool>> ended) {
    // A local object's destructor runs when the coroutine returns, when an exception leaves it and
    // when its suspended frame is destroyed, so one place covers all three.
    struct Ending {
        std::shared_ptr<std::atomic<bool>> ended;
        ~Ending() { *ended = true; }
    } ending{std::move(ended)};
    // Set before the first suspension: it tells the test that the task runs, not that it already
    // waits.
    begun->set_value();
    if (onTimer) {
        asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
        // A cancelled wait throws out of the co_await, so the co_return below is skipped and
        // `ending` is destroyed as the frame unwinds.
        co_await timer.async_wait(asio::use_awaitable);
    } else {
        co_await never->wait();
    }
    co_return http::Reply{};
}

TEST_F(PageServerTest, StopCancelsRouteTasksThatWait) {
    const struct {
        const char* name;
        bool onTimer;
    } cases[] = {{"on a timer", true}, {"on a latch", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto never = std::make_shared<core::AsyncLatch>();
        auto begun = std::make_shared<std::promise<void>>();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        lumvane::testing::putRoute(
            routes_, lumvane::testing::pageRoute(
                         "GET", "/api/text", [&](const PageRequest&, const ClientConnection&) -> RouteResult {
                             // The handler reads this pass's locals by reference, which is enough
                             // because the pass waits for `begun`. The task takes its shared_ptrs
                             // by value and does not depend on those locals.
                             return waitForEver(c.onTimer, never, begun, ended);
                         }));
        startServer();
        auto client = connect();
        ASSERT_TRUE(client->handshaken());
        client->write("GET /api/text HTTP/1.1\r\n\r\n");
        ASSERT_EQ(begun->get_future().wait_for(5s), std::future_status::ready);
        ::testing::internal::CaptureStdout();
        server_->stop();
        const bool joined = server_->join(5s);
        // Capturing ends before the expectations, so that their failure messages go to the real
        // output and not into `log`.
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(joined);
        EXPECT_TRUE(*ended);
        EXPECT_EQ(log.find("route task"), std::string::npos) << log;  // a cancellation is no failure
    }
}

TEST_F(PageServerTest, ARouteTaskCanEndItsConnectionWithoutAReply) {
    lumvane::testing::putRoute(
        routes_, lumvane::testing::pageRoute(
                     "GET", "/api/text", [](const PageRequest&, const ClientConnection&) -> RouteResult {
                         // The lambda is called on the spot and its closure is gone once the
                         // handler returns, while the coroutine may still be running. It therefore
                         // captures nothing; a capture would dangle.
                         return []() -> asio::awaitable<Answer> { co_return endWithoutReply(); }();
                     }));
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    // The second request is never answered: the connection ends after the first.
    client->write("GET /api/text HTTP/1.1\r\n\r\nGET /nothing HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client->closedByServer(5s));
    // Closed is not enough: an empty buffer shows that neither request drew a reply, not even the
    // 404 of the second.
    EXPECT_EQ(client->buffered(), "");
}

TEST_F(PageServerTest, AcceptingPausesAtTheConnectionBound) {
    // With room for one connection, the first client fills the server until it leaves.
    startServer(IdleAllowance::standard(), ConnectionLimits{.connections = 1, .handshakes = 1});
    auto first = connect();
    ASSERT_TRUE(first->handshaken());
    // Runs on its own thread because connect blocks. The kernel can complete the TCP connection
    // from the listen queue, so the client is not refused but waits for a handshake that the
    // server has not taken up.
    auto second = std::async(std::launch::async, [this] { return connect(); });
    // A client that is answered shows that the server runs meanwhile; the second is not accepted.
    first->write("GET /nothing HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(first->readReply().starts_with("HTTP/1.1 404"));
    EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);
    // Frees the only place, after which the server has to resume accepting by itself; nothing else
    // prompts it.
    first.reset();
    ASSERT_EQ(second.wait_for(8s), std::future_status::ready);
    auto client = second.get();
    ASSERT_TRUE(client->handshaken());
    client->write("GET /nothing HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client->readReply().starts_with("HTTP/1.1 404"));
}

// Peers that open connections and never begin TLS, far more than the handshake bounds, from the
// same address as the next client: the oldest handshakes end, accepting goes on, and the client is
// answered at once rather than after the silent ones' time runs out.
TEST_F(PageServerTest, SilentConnectionsFromOneAddressKeepNoOneOut) {
    startServer();
    asio::io_context io;
    std::vector<std::unique_ptr<Tcp::socket>> silent;
    for (int i = 0; i < 200; ++i) {
        // The vector keeps the sockets open to the end of the test. Closed ones would free their
        // places themselves and prove nothing.
        silent.push_back(std::make_unique<Tcp::socket>(io));
        silent.back()->connect({asio::ip::make_address("127.0.0.1"), server_->port()});
    }
    // Started after the silent peers have connected, so that only the real client's wait is
    // measured.
    const auto began = std::chrono::steady_clock::now();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    client->write("GET /nothing HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client->readReply().starts_with("HTTP/1.1 404"));
    // The goal is well under a second; the bound only tells a served client from one that waited
    // for the silent ones' deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    // The oldest silent connection was ended to make room, not left to its deadline.
    pollfd entry{silent.front()->native_handle(), POLLIN, 0};
    // The silent peer was sent nothing it could read, so becoming readable means that its
    // connection has ended.
    EXPECT_EQ(::poll(&entry, 1, 2'000), 1);
}

// Uploads go to this destination; its finish reports the file's bytes and answers.
class UploadTest : public PageServerTest {
  protected:
    // The base SetUp has to run first: it creates `uploads_`, which the finish callback uses, and
    // installs the hooks.
    void SetUp() override {
        PageServerTest::SetUp();
        UploadDestination media;
        media.path = "/api/media";
        media.maximumBytes = 1'000;
        media.extensions = {"png"};
        media.tooLargeMessage = http::WebText::plain("too large");
        media.wrongTypeMessage = http::WebText::plain("wrong type");
        // Called with the whole upload. It reads the file and notes its folder before done(),
        // since the folder is expected to vanish afterwards, and queues the reply before done()
        // too, so a client can go on while the upload has not yet ended.
        media.finish = [this](ReceivedUpload received, std::shared_ptr<ClientConnection> connection,
                              std::function<void()> done) {
            std::ifstream file(received.file, std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(file)), {});
            {
                // `mutex_` is taken before the Uploads mutex. Nothing else here holds both, and
                // code that comes to need both has to keep this order to avoid a deadlock.
                std::scoped_lock lock(mutex_);
                folders_.push_back(received.file.parent_path());
                std::scoped_lock entriesLock(uploads_->mutex);
                entriesAtFinish_.push_back(uploads_->entries.size());
            }
            // The content goes into the JSON unescaped, so test bodies must hold no quotes,
            // backslashes or control characters.
            connection->queue(jsonFor(*connection, "{\"got\":\"" + content + "\"}"));
            // exchange lets only one finish callback see true, so get_future is called once; a
            // second call on the same promise would throw. The wait is bounded, so a second upload
            // that never starts cannot block it for good.
            if (holdFirstDone_.exchange(false))
                uploads_->secondStarted.get_future().wait_for(5s);
            done();
        };
        lumvane::testing::putRoute(routes_, lumvane::testing::uploadRoute(media));
    }

    // Builds the head alone. The caller appends the body, and may send less than `length` to leave
    // an upload unfinished.
    static std::string uploadHead(std::size_t length, const char* name = "shot.png") {
        return "POST /api/media HTTP/1.1\r\nX-File-Name: " + std::string(name) +
               "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    }

    // Removal may come after the client has its reply, so this polls up to 200 × 10 ms = 2 s. The
    // lock is released before each sleep, so that finish callbacks can still add folders. With no
    // folder recorded it returns true at once.
    bool foldersGone() {
        for (int i = 0; i < 200; ++i) {
            bool gone = true;
            {
                std::scoped_lock lock(mutex_);
                for (const auto& folder : folders_)
                    gone = gone && !std::filesystem::exists(folder);
            }
            if (gone)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Guards `folders_` and `entriesAtFinish_`, which finish callbacks fill while the test thread
    // reads.
    std::mutex mutex_;
    std::vector<std::filesystem::path> folders_;
    std::atomic<bool> holdFirstDone_{false};
    std::vector<std::size_t> entriesAtFinish_;  // the feeds' upload entries when each upload was whole
};

TEST_F(UploadTest, BodyIsStreamedToAFileAndTheRestStartsTheNextRequest) {
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    client->write(uploadHead(10) + "01234");
    // The pause makes it likely that the halves arrive in separate reads, so the body has to be
    // put together across them.
    std::this_thread::sleep_for(20ms);
    // One write carries the last five body bytes and the next request. The server must cut at byte
    // 10: one byte more would spoil the file, one less the request line.
    client->write("56789GET /nothing HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyOf(client->readReply()), "{\"got\":\"0123456789\"}");
    EXPECT_TRUE(client->readReply().starts_with("HTTP/1.1 404"));
    EXPECT_TRUE(foldersGone());
    std::scoped_lock lock(uploads_->mutex);
    EXPECT_TRUE(uploads_->entries.empty());
}

TEST_F(UploadTest, StartChecks) {
    startServer();
    struct Case {
        const char* name;
        std::string request;
        const char* status;
    };
    // The maximum is inclusive: 1,000 bytes pass and 1,001 do not. The oversized case sends only
    // its head, so it is refused on the declared length. The wrong type sends its three bytes and
    // fails on the file name's extension.
    const Case cases[] = {
        {"no length", "POST /api/media HTTP/1.1\r\nX-File-Name: a.png\r\n\r\n", "411 Length Required"},
        {"empty", uploadHead(0), "400 Bad Request"},
        {"at the maximum", uploadHead(1'000) + std::string(1'000, 'x'), "200 OK"},
        {"over the maximum", uploadHead(1'001), "413 Content Too Large"},
        {"wrong type", uploadHead(3, "a.gif") + "abc", "415 Unsupported Media Type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own connection, so a refusal that closes one does not touch the next.
        auto client = connect();
        ASSERT_TRUE(client->handshaken());
        client->write(c.request);
        EXPECT_TRUE(client->readReply().starts_with(std::string("HTTP/1.1 ") + c.status));
    }
}

TEST_F(UploadTest, SessionEndedWhileUploadingIsRefused) {
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    client->write(uploadHead(4) + "ab");
    // Gives the server time to admit the upload while the session is still valid. Without it the
    // head might be refused at the start, which is another path.
    std::this_thread::sleep_for(20ms);
    gate_->sessionEnded = true;
    // These bytes would complete the body, so the session has to be checked again after the upload
    // was admitted.
    client->write("cd");
    const std::string reply = client->readReply();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 403 Forbidden\r\n"));
    EXPECT_NE(reply.find("\"reason\":\"sessionEnded\""), std::string::npos);
    EXPECT_TRUE(client->closedByServer());
    std::scoped_lock lock(uploads_->mutex);
    EXPECT_TRUE(uploads_->entries.empty());
}

TEST_F(UploadTest, SilentUploadIsClosed) {
    startServer(IdleAllowance{0.2, 20ms, 65'536, &core::Clock::system()});
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    // Declares 100 bytes and sends two, then stays silent, so the upload can end only through the
    // idle limit.
    client->write(uploadHead(100) + "ab");
    EXPECT_TRUE(client->closedByServer());
    // The client may see the close before removeUpload has run, so the entry gets up to 2 s to go.
    // The sleep is outside the lock, which the hook needs.
    for (int i = 0; i < 200; ++i) {
        {
            std::scoped_lock lock(uploads_->mutex);
            if (uploads_->entries.empty())
                break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::scoped_lock lock(uploads_->mutex);
    EXPECT_TRUE(uploads_->entries.empty());
}

TEST_F(UploadTest, LateEndOfOneUploadLeavesTheNextOneAlone) {
    // Set before the server starts, so the first finish callback is sure to see it.
    holdFirstDone_ = true;
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    client->write(uploadHead(2) + "ab");
    // The reply arrives although the first upload has not ended: its callback queued it and now
    // waits for the second upload to start.
    EXPECT_EQ(bodyOf(client->readReply()), "{\"got\":\"ab\"}");
    client->write(uploadHead(4) + "cd");  // the second upload is under way when the first ends
    // The second head has set `secondStarted`, which lets the first callback call done(). The
    // pause gives that end time to take effect before the second body is complete.
    std::this_thread::sleep_for(100ms);
    client->write("ef");
    EXPECT_EQ(bodyOf(client->readReply()), "{\"got\":\"cdef\"}");
    // The first upload ended while the second was under way; the second kept its own entry.
    std::scoped_lock lock(mutex_);
    // Each finish sees just its own entry. A first entry left behind would make the second count
    // 2, and an end that cleared everything would make it 0.
    EXPECT_EQ(entriesAtFinish_, (std::vector<std::size_t>{1, 1}));
}

}  // namespace
}  // namespace lumvane::server
