/*
 * Checks the access that a method and path require, and which paths are quiet. Request lines are
 * parsed first, so the lookup receives a decoded path without its query.
 */
#include <gtest/gtest.h>

#include "http/RequestHead.h"
#include "server/RouteAccess.h"

namespace lumvane::server {
namespace {

TEST(RouteAccessTest, LookUps) {
    struct Case {
        const char* line;
        std::optional<RouteAccess> access;
    };
    // Method and path must both match exactly: lower-case "get", a trailing slash and HEAD on a
    // GET route find nothing. An empty optional means that there is no such route, which differs
    // from a route open to anyone.
    const Case cases[] = {
        {"GET /", RouteAccess::anyone},
        {"POST /auth", RouteAccess::anyone},
        {"POST /api/agent/link", RouteAccess::agentOnLoopback},
        {"GET /api/presence", RouteAccess::signedIn},
        {"POST /api/reconnect", RouteAccess::reconnect},
        {"GET /api/input", RouteAccess::control},
        {"POST /api/input", RouteAccess::control},
        {"POST /api/app/install", RouteAccess::control},
        {"GET /api/app/container", RouteAccess::local},
        {"GET /api/status?after=3", RouteAccess::signedIn},  // the query is not part of the key
        {"GET /api/st%61tus", RouteAccess::signedIn},        // the path is decoded first
        {"HEAD /", std::nullopt},
        {"OPTIONS /api/status", std::nullopt},
        {"GET /index.html", std::nullopt},
        {"PUT /api/app", std::nullopt},
        {"get /", std::nullopt},
        {"GET /api/status/", std::nullopt},
        {"GET /api/agent", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const http::RequestLine line = http::RequestLine::parse(c.line);
        EXPECT_EQ(lookUpRoute(line.method, line.path), c.access);
    }
}

TEST(RouteAccessTest, QuietPathsIgnoreTheMethod) {
    // The whole path is compared, not a prefix, so "/api/agent/link" is not quiet although
    // "/api/agent" is. No decoding happens here: "/api/st%61tus" is not recognised, so callers
    // must pass the decoded path.
    EXPECT_TRUE(isQuietPath("/api/status"));
    EXPECT_TRUE(isQuietPath("/api/agent"));
    EXPECT_TRUE(isQuietPath("/api/apps"));
    EXPECT_FALSE(isQuietPath("/api/agent/link"));
    EXPECT_FALSE(isQuietPath("/api/st%61tus"));
    EXPECT_FALSE(isQuietPath("/"));
}

}  // namespace
}  // namespace lumvane::server
