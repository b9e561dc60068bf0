/*
 * Drives handleRequest without a socket: raw request text goes in, and the reply bytes and the
 * captured log lines come out. The fixture mixes the server's own resource routes with stub
 * handlers that answer their own names, so a body tells which handler ran. Each request gets a
 * fresh connection, while the gate, the routes and the served resources are shared by the requests
 * of one test. The last two tests need no fixture: they check which rows a Router refuses and
 * which page IDs are valid.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "server/ClientConnection.h"
#include "server/PageIdentifier.h"
#include "server/RequestEntry.h"
#include "server/Routes.h"
#include "support/RouteRows.h"
#include "support/TestGate.h"

namespace lumvane::server {
namespace {

class RequestEntryTest : public ::testing::Test {
  protected:
    // Handles one request and answers the whole reply it gave (empty for any other answer) and
    // what was logged. Nothing is queued on the connection meanwhile.
    std::pair<std::string, std::string> handle(const std::string& head, const std::string& body = "") {
        // The connection takes a copy of routes_ but whatever resources_ points to at this moment,
        // so a test that serves other resources must replace the pointer before it calls handle().
        auto connection =
            std::make_shared<ClientConnection>("127.0.0.1", "peer:1", core::Clock::system(), std::nullopt,
                                               resources_, std::make_shared<const Routes>(routes_));
        ::testing::internal::CaptureStdout();
        // Stdout is captured only around this call, so building the connection adds nothing to the
        // log that a test compares.
        const RouteResult result = handleRequest(http::RequestHead::parse(head),
                                                 core::Bytes(body.begin(), body.end()), connection, gate_);
        const std::string logged = ::testing::internal::GetCapturedStdout();
        // get_if gives null when the result holds another alternative. The log is still returned
        // then, so a test of the log lines does not depend on the kind of answer.
        const auto* reply = std::get_if<http::Reply>(&result);
        if (!reply)
            return {"", logged};
        return {std::string(reply->head.begin(), reply->head.end()) +
                    std::string(reply->body.begin(), reply->body.end()),
                logged};
    }

    // A handler of an admitted route that answers with its name.
    static PageHandler named(std::string name) {
        // The name is captured by value because the handler outlives this call. It is put between
        // quotes as it is, so it must be text that needs no JSON escaping.
        return [name](const PageRequest&, const ClientConnection& connection) -> RouteResult {
            return jsonFor(connection, "\"" + name + "\"");
        };
    }
    // A handler of an open route that answers with its name.
    static OpenHandler openNamed(std::string name) {
        return [name](const http::RequestHead&, const core::Bytes&,
                      const ClientConnection& connection) -> RouteResult {
            return jsonFor(connection, "\"" + name + "\"");
        };
    }

    // The server's own routes, and a few of each access, quiet or not.
    static std::vector<RouteSpec> rows() {
        auto rows = resourceRoutes();
        // The kind of handler has to fit the access: rows for anyone or for the agent take an
        // OpenHandler, signed-in rows a PageHandler. RouterTest below shows that a mismatch is
        // refused.
        addRoutes(rows, {
                            {.method = "GET",
                             .path = "/certificate",
                             .access = RouteAccess::anyone,
                             .handler = openNamed("certificatePage")},
                            {.method = "POST",
                             .path = "/api/agent",
                             .access = RouteAccess::agentOnLoopback,
                             .quiet = true,
                             .handler = openNamed("agentSignIn")},
                            {.method = "POST",
                             .path = "/api/agent/link",
                             .access = RouteAccess::agentOnLoopback,
                             .handler = openNamed("agentShareLink")},
                            lumvane::testing::pageRoute("GET", "/api/status", named("status"),
                                                        RouteAccess::signedIn, true),
                            lumvane::testing::pageRoute("GET", "/api/text", named("readText")),
                        });
        return rows;
    }

    // The requests of these tests carry no credentials, yet signed-in and agent routes are
    // expected to answer 200, so the tests rely on this gate admitting them.
    testing::TestGate gate_;
    Routes routes_{rows()};
    // Starts with nothing to serve, which FixedRoutesWithoutTheirResource relies on.
    // EveryRouteReachesItsHandler replaces it before its first request.
    std::shared_ptr<const ServedResources> resources_ = ServedResources::none();
};

// Returns what follows the first blank line; the 4 skips "\r\n\r\n" itself. The reply must contain
// that separator: without it find gives npos, npos + 4 wraps round to 3, and substr(3) throws on
// an empty reply.
std::string bodyOf(const std::string& reply) {
    return reply.substr(reply.find("\r\n\r\n") + 4);
}

TEST_F(RequestEntryTest, RequestLogLines) {
    struct Case {
        const char* head;
        const char* logged;
    };
    // The path is logged as it was sent but without its query: "%2F" stays encoded, and "?x=1" is
    // cut off. Quietness is decided on the decoded path, where "%61" is the letter a.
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
        // The time takes 8 characters and the space 1, so "12:34:56 POST /x" is compared from
        // "POST" on. The length is tested first because substr(9) would throw on the empty log of
        // a quiet path.
        EXPECT_EQ(logged.size() > 9 ? logged.substr(9) : logged, c.logged);  // after "HH:MM:SS "
    }
}

// The regional tag es-ES is enough to get the Spanish text. Only the body is translated; the
// status line keeps its English phrase.
TEST_F(RequestEntryTest, RefusalsSpeakTheRequestsLanguage) {
    const std::string reply = handle("GET /nothing HTTP/1.1\r\nAccept-Language: es-ES;q=0.9, en").first;
    EXPECT_EQ(bodyOf(reply), R"({"error":"No hay nada en esta dirección."})");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 404 Not Found\r\n"));
}

// The fixed routes without what they serve: no page, icon or certificate.
TEST_F(RequestEntryTest, FixedRoutesWithoutTheirResource) {
    struct Case {
        const char* head;
        const char* status;
        const char* logged;
    };
    // A missing index page answers 503 and leaves a log line, while a missing icon is a plain 404.
    // The Spanish texts answer 200 even though no resource was supplied.
    const Case cases[] = {
        {"GET / HTTP/1.1", "HTTP/1.1 503 ", "index.html is missing from the app"},
        {"GET /icon.png HTTP/1.1", "HTTP/1.1 404 ", ""},
        {"GET /favicon.svg HTTP/1.1", "HTTP/1.1 404 ", ""},
        {"GET /texts/es.json HTTP/1.1", "HTTP/1.1 200 ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const auto [reply, logged] = handle(std::string(c.head) + "\r\nHost: here\r\n\r\n");
        EXPECT_TRUE(reply.starts_with(c.status)) << reply;
        // An empty expected text is found at position 0 of any string, so the rows with "" check
        // the status alone.
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
}

// Each route reaches its own handler or resource through the gate's decision; a route the router
// does not know is answered 404.
TEST_F(RequestEntryTest, EveryRouteReachesItsHandler) {
    // Each resource has its own short content, so two routes with swapped resources would fail the
    // body check.
    resources_ = std::make_shared<const ServedResources>(PageResources{
        .indexPage = core::Bytes{'i', 'n', 'd', 'e', 'x'},
        .lightIcon = core::Bytes{'l', 'i', 'g', 'h', 't'},
        .darkIcon = core::Bytes{'d', 'a', 'r', 'k'},
        .favicon = core::Bytes{'f', 'a', 'v'},
        .spanishTexts = R"({"es":1})",
    });
    struct Case {
        const char* route;
        const char* answer;  // what the body holds; none for a 404
    };
    // "POST /api/text" names a known path with a method that has no row, and gets the same 404 as
    // an unknown path.
    const Case cases[] = {
        {"GET /", "index"},
        {"GET /icon.png", "light"},
        {"GET /icon-dark.png", "dark"},
        {"GET /favicon.svg", "fav"},
        {"GET /texts/es.json", R"({"es":1})"},
        {"GET /certificate", "certificatePage"},
        {"POST /api/agent", "agentSignIn"},
        {"POST /api/agent/link", "agentShareLink"},
        {"GET /api/status", "status"},
        {"GET /api/text", "readText"},
        {"POST /api/text", nullptr},
        {"GET /api/nothing", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        const auto reply = handle(std::string(c.route) + " HTTP/1.1\r\nHost: here\r\n\r\n").first;
        if (c.answer) {
            EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply;
            // The body is searched, not compared whole, because the stubs answer their name inside
            // JSON quotes while the index and icons answer their bare bytes.
            EXPECT_NE(bodyOf(reply).find(c.answer), std::string::npos) << reply;
        } else {
            EXPECT_TRUE(reply.starts_with("HTTP/1.1 404 ")) << reply;
        }
    }
}

// A router refuses rows that it could not serve: a route declared twice, one without a handler,
// and handlers that do not fit their access.
TEST(RouterTest, RefusesRowsItCannotServe) {
    const auto page = [](const PageRequest&, const ClientConnection& connection) -> RouteResult {
        return jsonFor(connection, "{}");
    };
    // An open handler receives the raw head and body, where a page handler receives a PageRequest.
    const auto open = [](const http::RequestHead&, const core::Bytes&,
                         const ClientConnection& connection) -> RouteResult {
        return jsonFor(connection, "{}");
    };
    struct Case {
        const char* name;
        std::vector<RouteSpec> rows;
    };
    // The last two rows name the handler type explicitly, so each row compiles with the kind that
    // does not fit its access and the refusal has to come at run time.
    const Case cases[] = {
        {"twice",
         {lumvane::testing::pageRoute("GET", "/a", page), lumvane::testing::pageRoute("GET", "/a", page)}},
        {"no handler", {{.method = "GET", .path = "/a", .access = RouteAccess::control}}},
        {"open handler, signed-in route",
         {{.method = "GET", .path = "/a", .access = RouteAccess::signedIn, .handler = OpenHandler(open)}}},
        {"page handler, open route",
         {{.method = "GET", .path = "/a", .access = RouteAccess::anyone, .handler = PageHandler(page)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor does the checking, so bad rows fail when the router is built and not at
        // the first request.
        EXPECT_THROW(Router{c.rows}, std::logic_error);
    }
    // The same path under two methods is no duplicate, since a route is identified by method and
    // path together.
    const Router router(
        {lumvane::testing::pageRoute("GET", "/a", page), lumvane::testing::pageRoute("POST", "/a", page)});
    EXPECT_EQ(router.rows().size(), 2U);
    // The result points into the router's own rows, which keep the order they were given in, so it
    // must not be used after the router is gone.
    EXPECT_EQ(router.find("POST", "/a"), &router.rows()[1]);
}

TEST(PageIDTest, IsOneTo64LettersDigitsHyphensOrUnderscores) {
    struct Case {
        std::string text;
        bool valid;
    };
    // Lengths 64 and 65 stand on either side of the limit. "\xC3\xA1" is one accented letter in
    // UTF-8, so letters outside ASCII are refused; the escape ends before "g", which is no hex
    // digit.
    const std::vector<Case> cases{
        {"", false},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"page.1", false},
        {"page 1", false},
        {"p\xC3\xA1gina", false},
        {"Tab-3_b9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isValidPageID(c.text), c.valid);
    }
}

}  // namespace
}  // namespace lumvane::server
