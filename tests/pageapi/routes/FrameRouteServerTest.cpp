/*
 * Asks for frames over real TLS connections and checks which reply ends each request, and when.
 * ask() sends a request naming the last version seen, publish() gives the feed a new frame and
 * returns its version, and waitForParked() between them makes sure that the server has the request
 * waiting before the test goes on. The server works on its own threads, so the tests look at the
 * feed's state through withState(). The 20 s limit is measured on a clock that the test moves,
 * followed by pruneViewers().
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pageapi/routes/FrameRoute.h"
#include "picture/HardwareJPEG.h"
#include "picture/ViewerFakes.h"
#include "simulators/feeds/FeedsFixture.h"
#include "support/LoopbackServer.h"
#include "support/RouteRows.h"

namespace lumvane::pageroutes {
namespace {

using feeds::testing::holder;
using lumvane::testing::TlsClient;
using namespace std::chrono_literals;

// Looks for the name right after a line break, with its case as given, and ignores a hit beyond
// the blank line, since the bytes of a JPEG could contain anything. The 4 covers the CR LF before
// the name and the colon and space after it: "X-Frame" found at 40 has its value at 40 + 7 + 4 =
// 51.
std::optional<std::string> headerOf(const std::string& reply, const std::string& name) {
    const std::size_t at = reply.find("\r\n" + name + ": ");
    if (at == std::string::npos || at > reply.find("\r\n\r\n"))
        return std::nullopt;
    const std::size_t start = at + name.size() + 4;
    return reply.substr(start, reply.find("\r\n", start) - start);
}

// Gives -1 for a reply without the header, so that a comparison with a published version fails
// instead of throwing.
std::int64_t versionOf(const std::string& reply) {
    return std::stoll(headerOf(reply, "X-Frame").value_or("-1"));
}

// "GET /api/frame" behind the real page server over TLS, on the feed "A" of a registry whose
// clock the test moves. A small first stage reads the page id and after from the query and the
// holder from a test header, as the page routes do from the request and its admission.
class FrameRouteServerTest : public lumvane::testing::LoopbackServerTest, public feeds::testing::FeedsRig {
  protected:
    void SetUp() override {
        feed = feeds->feed("A");
        auto frame = [this](const server::PageRequest& request, const server::ClientConnection& connection) {
            const auto holderName = request.head.header("x-holder").value_or("ana");
            return routeFrameRequest(request.viewer().value_or(""), request.after(), holder(holderName),
                                     *feed, connection);
        };
        // Passes a forgotten connection on to the feeds, so that a request parked for it can be
        // dropped. The last test depends on this.
        auto hooks = std::make_shared<server::FeedHooks>();
        hooks->forgetClient = [this](const server::ClientConnection& connection) {
            feeds->forgetClient(connection);
        };
        lumvane::testing::putRoute(routes_, lumvane::testing::pageRoute("GET", "/api/frame", frame,
                                                                        server::RouteAccess::signedIn, true));
        routes_.hooks = hooks;
        // Comes last, so that the server starts with the frame route and the hooks already in
        // place.
        startServer();
    }

    // Returns without reading the reply, because the request may be parked. The caller has to keep
    // the client: destroying it ends the connection and takes the parked request along. The viewer
    // goes into the query as it is, so it must need no escaping.
    std::unique_ptr<TlsClient> ask(const std::string& viewer, std::int64_t after,
                                   const std::string& holderName = "ana") {
        auto client = connect();
        EXPECT_TRUE(client->handshaken());
        client->write("GET /api/frame?viewer=" + viewer + "&after=" + std::to_string(after) +
                      " HTTP/1.1\r\nX-Holder: " + holderName + "\r\n\r\n");
        return client;
    }

    std::int64_t publish(int quarterTurns = 1) {
        feed->viewers().publishFrame(
            std::make_shared<const picture::Frame>(lumvane::testing::greyPicture(), encoder, quarterTurns),
            true);
        // The version is read back after publishing, so it is that of this frame as long as
        // nothing else publishes to the feed in between.
        return feed->viewers().withState([](picture::Viewers::State& state) { return state.frameVersion; });
    }

    // Waits until the feed has `count` requests parked.
    void waitForParked(std::size_t count) {
        // Uses the real steady clock, since the feed's clock stands still unless the test moves
        // it.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        auto parked = [&] {
            return feed->viewers().withState([](picture::Viewers::State& state) {
                std::size_t all = 0;
                for (const auto& [id, page] : state.pages)
                    all += page.parked.size();
                return all;
            });
        };
        while (parked() != count) {
            // A failed assertion returns from this helper only. The test that called it carries
            // on, with the failure recorded.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "parked: " << parked();
            std::this_thread::sleep_for(1ms);
        }
    }

    // The head lines both frame replies begin with, through "X-Frame", each ended by CR LF.
    static std::string headThroughVersion(const std::string& status, const std::string& type,
                                          std::int64_t version) {
        // The tests compare this text byte for byte, so the order of the header lines is part of
        // what they check.
        return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
               "\r\nCache-Control: no-store\r\nContent-Security-Policy: " +
               server::ServedResources::none()->policy +
               "\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\nX-Frame: " +
               std::to_string(version) + "\r\n";
    }

    feeds::FeedPointer feed;
    // One encoder serves the frames that publish() makes, so its frame number can be compared
    // before and after a publish to count encodes.
    std::shared_ptr<picture::HardwareJPEG> encoder = std::make_shared<picture::HardwareJPEG>();
};

TEST_F(FrameRouteServerTest, ANewerFrameIsAnsweredAtOnceWithTheFrameHeads) {
    const auto version = publish(1);
    // Version 0 is older than the frame just published, so this request has its answer ready and
    // is not parked.
    auto client = ask("page", 0);
    const std::string reply = client->readReply();
    // Encodes the same picture again with the same turns at the best quality. Comparing whole
    // replies relies on the encoder giving equal bytes for equal input.
    const auto jpeg =
        picture::Frame(lumvane::testing::greyPicture(), encoder, 1).jpeg(picture::Quality::best);
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(reply, headThroughVersion("200 OK", "image/jpeg", version) +
                         "X-Quarter-Turns: 1\r\nContent-Length: " + std::to_string(jpeg->size()) +
                         "\r\nConnection: keep-alive\r\n\r\n" + *jpeg);
    // The connection stays for the page's next request, which waits for a newer frame.
    client->write("GET /api/frame?viewer=page&after=0 HTTP/1.1\r\n\r\n");
    // The second request says after=0 again and is still expected to park: the frame this page has
    // already been sent does not answer it a second time.
    waitForParked(1);
    const auto next = publish(3);
    const std::string second = client->readReply();
    EXPECT_EQ(versionOf(second), next);
    EXPECT_EQ(headerOf(second, "X-Quarter-Turns"), "3");
}

// A parked request is answered by the next publish with that frame, or released empty once it
// has waited 20 s on the feed's clock.
TEST_F(FrameRouteServerTest, AParkedRequestWaitsForTheNextPublishOr20Seconds) {
    const struct {
        const char* name;
        const char* status;
        // Ends the wait and gives the version the reply must carry.
        std::function<std::int64_t(TlsClient&, std::int64_t seen)> end;
    } cases[] = {
        {"the next publish", "200 OK", [this](TlsClient&, std::int64_t) { return publish(); }},
        {"20 s", "204 No Content",
         [this](TlsClient& client, std::int64_t seen) {
             // Stops 1 ms short of the limit, where pruning must leave the request parked. The
             // next step makes it exactly 20,000 ms, and that pruning releases it.
             FeedsRig::clock.advance(19'999ms);
             feeds->pruneViewers();
             EXPECT_TRUE(client.staysQuiet());
             FeedsRig::clock.advance(1ms);
             feeds->pruneViewers();
             return seen;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request names the version just published, so nothing newer exists and it has to
        // wait. Publishing afresh gives both cases the same start.
        const auto seen = publish();
        auto client = ask("page", seen);
        waitForParked(1);
        EXPECT_TRUE(client->staysQuiet());
        const auto version = c.end(*client, seen);
        const std::string reply = client->readReply();
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + std::string(c.status) + "\r\n")) << reply;
        // The empty reply carries the version already seen, while a publish gives the new one.
        EXPECT_EQ(versionOf(reply), version);
    }
}

TEST_F(FrameRouteServerTest, AThirdParkedRequestDisplacesTheOldestWithTheEmptyReply) {
    const auto seen = publish();
    std::vector<std::unique_ptr<TlsClient>> clients;
    for (std::size_t parked = 1; parked <= 2; ++parked) {
        clients.push_back(ask("page", seen));
        // Waits for each request to be parked before the next is sent. They travel on separate
        // connections, so otherwise it would be open which of them is the oldest.
        waitForParked(parked);
    }
    clients.push_back(ask("page", seen));
    // A page keeps at most two parked requests, so the third pushes out the first, which is
    // answered without a frame and with the version it already had.
    EXPECT_EQ(clients[0]->readReply(), headThroughVersion("204 No Content", "text/plain", seen) +
                                           "Content-Length: 0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_TRUE(clients[1]->staysQuiet());
    // Needs no wait of its own, because the check on the other client has just given a wrong reply
    // time to arrive.
    EXPECT_TRUE(clients[2]->staysQuiet(0ms));
    // Each publish answers only the older of the two.
    const auto first = publish();
    EXPECT_EQ(versionOf(clients[1]->readReply()), first);
    EXPECT_TRUE(clients[2]->staysQuiet());
    const auto second = publish();
    EXPECT_EQ(versionOf(clients[2]->readReply()), second);
}

TEST_F(FrameRouteServerTest, PagesAtOneQualityShareOneEncodePerFrame) {
    const auto seen = publish();
    std::vector<std::unique_ptr<TlsClient>> clients;
    // Two holders, as pages of several people watch one simulator.
    for (int page = 0; page < 6; ++page)
        clients.push_back(ask("page" + std::to_string(page), seen, page % 2 ? "ana" : "luis"));
    // All six must be parked before the publish, so that a single frame answers them together.
    waitForParked(clients.size());
    // Read after the first publish and before the second, so that the difference at the end counts
    // the second frame's encodes alone.
    const auto encodes = encoder->frameNumberForTest();
    const auto version = publish();
    std::string body;
    for (const auto& client : clients) {
        const std::string reply = client->readReply();
        EXPECT_EQ(versionOf(reply), version);
        const std::string jpeg = lumvane::testing::bodyOf(reply);
        // Compares each body with the one before it, which makes all six equal. The first has
        // nothing to be compared with.
        EXPECT_TRUE(body.empty() || jpeg == body);
        body = jpeg;
    }
    EXPECT_EQ(encoder->frameNumberForTest(), encodes + 1);
}

TEST_F(FrameRouteServerTest, AnEndedConnectionTakesItsParkedRequestAlong) {
    const auto seen = publish();
    auto client = ask("page", seen);
    waitForParked(1);
    // Destroying the client closes its connection. The server notices that on its own threads, so
    // the test polls for the count to fall to zero.
    client.reset();
    waitForParked(0);
    // The page's record stays for its next request.
    EXPECT_TRUE(feed->viewers().withState(
        [](picture::Viewers::State& state) { return state.pages.contains("page"); }));
}

}  // namespace
}  // namespace lumvane::pageroutes
