#include <gtest/gtest.h>

#include <asio/strand.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "pageapi/routes/FrameRoute.h"
#include "picture/Frame.h"
#include "picture/HardwareJPEG.h"
#include "picture/Picture.h"
#include "server/ConnectionQueues.h"
#include "server/RouteTasks.h"
#include "simulators/feeds/FeedsFixture.h"

namespace lumvane::pageroutes {
namespace {

using feeds::testing::holder;
using namespace std::chrono_literals;

// The frame route without a socket: its task runs on the server's route tasks and queues its
// answer on a connection that nothing writes.
class FrameRouteTest : public ::testing::Test, public feeds::testing::FeedsRig {
  protected:
    std::shared_ptr<server::ClientConnection> connection() {
        return std::make_shared<server::ClientConnection>(
            "127.0.0.1", "peer:1", core::Clock::system(), std::nullopt, server::ServedResources::none(),
            nullptr, std::make_shared<server::ClientConnection::Queues>(strand));
    }

    // The one item queued on `connection`, if any.
    static std::optional<server::ClientConnection::Outgoing> queued(
        const server::ClientConnection& connection) {
        std::optional<server::ClientConnection::Outgoing> item;
        connection.queues()->outgoing.try_receive(
            [&](std::error_code, server::ClientConnection::Outgoing taken) { item = std::move(taken); });
        return item;
    }

    asio::any_io_executor strand = asio::make_strand(pool.context());
    server::RouteTasks tasks;
    access::VideoHolder ana = holder("ana"), luis = holder("luis");
};

TEST_F(FrameRouteTest, APageIDTheClaimsRefuseIsAnsweredWithTheirRefusal) {
    const struct {
        const char* name;
        int status;
        const char* reason;
    } cases[] = {{"another holder's page", 403, "anotherPage"}, {"a seventeenth page", 429, "tooManyPages"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto feed = feeds->feed(c.name);
        ASSERT_TRUE(feed->claims().claimUse("taken", luis, access::PageClaims::Use::frames()));
        for (int page = 0; page < 16 && c.status == 429; ++page)
            ASSERT_TRUE(
                feed->claims().claimUse("p" + std::to_string(page), ana, access::PageClaims::Use::frames()));
        auto peer = connection();
        const auto result = routeFrameRequest(c.status == 429 ? "new" : "taken", 0, ana, *feed, *peer);
        const auto* reply = std::get_if<http::Reply>(&result);
        ASSERT_NE(reply, nullptr);
        const std::string head(reply->head.begin(), reply->head.end());
        EXPECT_TRUE(head.starts_with("HTTP/1.1 " + std::to_string(c.status))) << head;
        EXPECT_EQ(nlohmann::json::parse(reply->body)["reason"], c.reason);
        EXPECT_TRUE(
            feed->viewers().withState([](picture::Viewers::State& state) { return state.pages.empty(); }));
    }
}

TEST_F(FrameRouteTest, AParkedRequestTheViewersLetGoEndsItsTask) {
    const struct {
        const char* name;
        std::function<void(feeds::SimulatorFeed&, const server::ClientConnection&)> letGo;
        const char* replyStart;  // none: the connection ends without a reply
    } cases[] = {
        {"its connection ended",
         [](feeds::SimulatorFeed& feed, const server::ClientConnection& peer) {
             feed.forgetConnection(peer);
         },
         nullptr},
        // A browser would send a request ended without a reply again, to the holder's next feed.
        {"its holder went",
         [this](feeds::SimulatorFeed& feed, const server::ClientConnection&) {
             feed.dropHolders([&](const access::VideoHolder& candidate) { return candidate == ana; });
         },
         "HTTP/1.1 204 No Content\r\n"},
    };
    auto feed = feeds->feed("A");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = connection();
        auto result = routeFrameRequest("page", 0, ana, *feed, *peer);
        ASSERT_TRUE(std::holds_alternative<asio::awaitable<server::Answer>>(result));
        tasks.start(strand, peer, std::move(std::get<asio::awaitable<server::Answer>>(result)));
        EXPECT_FALSE(tasks.join(50ms));  // parked: no frame yet
        c.letGo(*feed, *peer);
        // Nobody stopped the tasks: the task ended by itself.
        EXPECT_TRUE(tasks.join(5s));
        const auto item = queued(*peer);
        ASSERT_TRUE(item.has_value());
        const std::string head(item->head.begin(), item->head.end());
        if (!c.replyStart) {
            EXPECT_TRUE(head.empty()) << head;
            EXPECT_FALSE(item->keepsAlive);
            continue;
        }
        EXPECT_TRUE(head.starts_with(c.replyStart)) << head;
        // Version 0: the page polls the simulator it sees now from its start.
        EXPECT_NE(head.find("\r\nX-Frame: 0\r\n"), std::string::npos) << head;
        EXPECT_TRUE(item->keepsAlive);
    }
}

TEST_F(FrameRouteTest, ARequestItsBrowserAbandonedLeavesTheNextFrameToThePagesNextRequest) {
    auto feed = feeds->feed("A");
    auto start = [&](const std::shared_ptr<server::ClientConnection>& peer) {
        auto result = routeFrameRequest("page", 0, ana, *feed, *peer);
        ASSERT_TRUE(std::holds_alternative<asio::awaitable<server::Answer>>(result));
        tasks.start(strand, peer, std::move(std::get<asio::awaitable<server::Answer>>(result)));
    };
    // The page gave up its request (the tab was hidden) and asks again: the browser has closed the
    // first connection, which the server learns as the end of what its peer sends.
    auto abandoned = connection();
    start(abandoned);
    abandoned->notePeerEnded();
    auto asking = connection();
    start(asking);
    EXPECT_FALSE(tasks.join(50ms));

    auto picture = picture::Picture::make(160, 352);
    std::fill(picture->luma.begin(), picture->luma.end(), 128);
    std::fill(picture->cb.begin(), picture->cb.end(), 128);
    std::fill(picture->cr.begin(), picture->cr.end(), 128);
    feed->viewers().publishFrame(
        std::make_shared<const picture::Frame>(picture, std::make_shared<picture::HardwareJPEG>(), 0), true);
    EXPECT_TRUE(tasks.join(5s));
    const auto reply = queued(*asking);
    ASSERT_TRUE(reply.has_value());
    const std::string head(reply->head.begin(), reply->head.end());
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    const auto ended = queued(*abandoned);
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(ended->head.empty());
}

}  // namespace
}  // namespace lumvane::pageroutes
