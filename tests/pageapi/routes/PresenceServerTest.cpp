/*
 * Drives the presence route through a running page server over TLS, with real timers behind the
 * pauses, and checks how a stream begins and how the server's stop ends it. The client reads the
 * status and details lines while the loop is held in a simulator listing that waits an hour.
 * Stopping and joining the server has to cancel that wait, which sets a flag the test reads before
 * the stop and again after the join. Teardown stops and joins once more, so both calls have to be
 * repeatable.
 */
#include <gtest/gtest.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <string>

#include "pageapi/TestIdentity.h"
#include "pageapi/routes/PageRoutesFixture.h"
#include "server/PageServer.h"
#include "support/LoopbackServer.h"

namespace lumvane::pageroutes::testing {
namespace {

// The page routes behind the real page server, with presence loops that pause on real timers. The
// simulator list of a loop's first pass never comes: only the server's stop ends that wait.
class PresenceServerTest : public PageRoutesTest {
  protected:
    void SetUp() override {
        PageRoutesTest::SetUp();
        services->sleep = sleepOnTimer;
        services->simulators =
            [this](access::VideoHolder) -> asio::awaitable<std::vector<feeds::SimulatorChoice::Entry>> {
            asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
            // With as_tuple a cancelled wait comes back as an error value instead of an exception,
            // so the next line still runs and records that the wait ended.
            co_await never.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            listingEnded = true;
            co_return std::vector<feeds::SimulatorChoice::Entry>{};
        };
        auto started = pageapi::testing::startLoopbackServer(gate, pool, blocking, routes);
        ASSERT_TRUE(started.ok());
        server_ = std::move(started.value());
    }

    void TearDown() override {
        server_->stop();
        EXPECT_TRUE(server_->join(5s));
        PageRoutesTest::TearDown();
    }

    std::shared_ptr<server::PageServer> server_;
    // Written by the coroutine while the server runs it and read by the test's thread, hence
    // atomic.
    std::atomic<bool> listingEnded{false};
};

TEST_F(PresenceServerTest, ASignedInPageReadsItsFirstLinesAndTheServersStopEndsTheLoop) {
    const std::string cookie = signIn(ana, "127.0.0.1");
    lumvane::testing::TlsClient client(server_->port());
    ASSERT_TRUE(client.handshaken());
    ASSERT_TRUE(client.write(
        "GET /api/presence?viewer=p1 HTTP/1.1\r\nHost: localhost:" + std::to_string(server_->port()) +
        "\r\nCookie: lumvane_signin=" + cookie + "\r\n\r\n"));
    // Ana may control, so a full first pass would add a simulators line; it is missing here
    // because the listing is still waiting.
    const std::string lines =
        "{\"status\":{\"status\":\"idle\",\"touch\":\"noScreen\"}}\n"
        "{\"details\":{\"others\":[],\"simulator\":{\"name\":\"iPhone\"}}}\n";
    auto& read = client.buffered();
    // The body starts 4 bytes after the blank line is found, the length of its two line breaks.
    // The npos check has to come first, since adding to npos would wrap round.
    while (read.find("\r\n\r\n") == std::string::npos ||
           read.size() < read.find("\r\n\r\n") + 4 + lines.size()) {
        if (client.receive() != lumvane::testing::TlsClient::Seen::bytes)
            break;
    }
    ASSERT_TRUE(read.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n")) << read;
    EXPECT_EQ(read.substr(read.find("\r\n\r\n") + 4), lines);

    EXPECT_FALSE(listingEnded);
    server_->stop();
    EXPECT_TRUE(server_->join(5s));
    // Joined means the loop is over: the stop cancelled its wait.
    EXPECT_TRUE(listingEnded);
    while (client.receive(2s) == lumvane::testing::TlsClient::Seen::bytes) {
    }
    // The loop was stopped inside its first pass, so a second status call would mean that it went
    // on after the cancel.
    EXPECT_EQ(statusCalls.load(), 1);
}

}  // namespace
}  // namespace lumvane::pageroutes::testing
