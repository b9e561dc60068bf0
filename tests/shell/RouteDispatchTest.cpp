/*
 * Sends whole requests through the server's entry point and checks which handler answers. The
 * route table is built from the real screenshot, log and recording routes, but their handlers only
 * echo a name or the values parsed from the query. The body of the reply therefore shows the
 * choice the route made. One connection, which carries the table, and one gate serve all the
 * cases.
 */
#include <gtest/gtest.h>

#include "server/ClientConnection.h"
#include "server/RequestEntry.h"
#include "server/Routes.h"
#include "support/RouteRows.h"
#include "support/TestGate.h"
#include "web/apps/AppsRoutes.h"
#include "web/screen/ScreenRoutes.h"

namespace lumvane::web {
namespace {

using server::ClientConnection;
using server::PageRequest;
using server::RouteResult;

// A handler of an admitted route that answers with its name.
server::PageHandler named(std::string name) {
    // The name is captured by value, because the handler outlives this call.
    return [name](const PageRequest&, const ClientConnection& connection) -> RouteResult {
        // The name is put between quotes without escaping, so it must need none in JSON.
        return server::jsonFor(connection, "\"" + name + "\"");
    };
}

// The routes that choose among their handlers by the request, each answering with its name, and an
// upload route, which no request reaches as a whole.
server::Routes dispatchingRoutes() {
    server::UploadDestination media{.path = "/api/media"};
    // Calls done at once, as an upload's end has to be reported even when nothing is kept.
    media.finish = [](server::ReceivedUpload, std::shared_ptr<ClientConnection>, std::function<void()> done) {
        done();
    };
    return server::Routes({
        screen::screenshotRoute(named("view"), named("download")),
        apps::logRoute([](const PageRequest&, bool wait, std::int64_t after,
                          const ClientConnection& connection) -> std::optional<RouteResult> {
            // The value 99 stands for a feed without a simulator; the route then answers with an
            // empty list whose next is still 99.
            if (after == 99)
                return std::nullopt;  // the feed shows no simulator
            // Shows both parsed values: wait=0 with after=5 gives "now 5", and a query with
            // neither would give "wait 0".
            return server::jsonFor(connection,
                                   std::string(wait ? "\"wait " : "\"now ") + std::to_string(after) + "\"");
        }),
        apps::recordingRoute(named("start"), named("stop")),
        {.method = "POST", .path = "/api/media", .access = server::RouteAccess::control, .handler = media},
    });
}

// Skips the four characters of the blank line that ends the head; the reply must contain it.
std::string bodyOf(const std::string& reply) {
    return reply.substr(reply.find("\r\n\r\n") + 4);
}

// Only the exact size "points" selects the view; another case, an empty value or none selects the
// download. The log waits unless wait is 0, so "false" still waits, and an after that is negative
// or no number counts as 0. A recording body without a known action gets the same error as one
// that is not JSON.
TEST(RouteDispatchTest, RoutesChooseTheirHandler) {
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
        {"GET /api/log?after=-3 HTTP/1.1", "", "\"wait 0\""},
        {"GET /api/log?after=+7 HTTP/1.1", "", "\"wait 7\""},
        {"GET /api/log?after=99 HTTP/1.1", "", R"({"entries":[],"next":99,"isRestarted":false})"},
        {"POST /api/recording HTTP/1.1", R"({"action":"stop"})", "\"stop\""},
        {"POST /api/recording HTTP/1.1", R"({"action":"start"})", "\"start\""},
        {"POST /api/recording HTTP/1.1", "{}", R"({"error":"That action is not known."})"},
        {"POST /api/recording HTTP/1.1", "not json", R"({"error":"That action is not known."})"},
        {"POST /api/media HTTP/1.1", "", R"({"error":"There is nothing at this address."})"},
    };
    testing::TestGate gate;
    auto connection = std::make_shared<ClientConnection>(
        "127.0.0.1", "peer:1", core::Clock::system(), std::nullopt, server::ServedResources::none(),
        std::make_shared<const server::Routes>(dispatchingRoutes()));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.head) + " " + c.body);
        const std::string body = c.body;
        ::testing::internal::CaptureStdout();
        // What the handling prints is captured and dropped, to keep the test's output readable.
        const RouteResult result = server::handleRequest(
            http::RequestHead::parse(c.head), core::Bytes(body.begin(), body.end()), connection, gate);
        ::testing::internal::GetCapturedStdout();
        // The result can hold something other than a finished reply; the pointer is then null and
        // the test stops here.
        const auto* reply = std::get_if<http::Reply>(&result);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(bodyOf(std::string(reply->head.begin(), reply->head.end()) +
                         std::string(reply->body.begin(), reply->body.end())),
                  c.reply);
    }
}

}  // namespace
}  // namespace lumvane::web
