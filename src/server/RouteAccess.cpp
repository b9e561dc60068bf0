/*
 * Answers two questions about a request from fixed lists: what access its route requires, and
 * whether its path is kept out of the log. The access comes from a hash table keyed by method and
 * path joined with a space, the quiet answer from a set of paths without methods. Both are built
 * on first use and then just read, so threads can share them without a lock.
 */
#include "server/RouteAccess.h"

#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace lumvane::server {
namespace {

using Table = std::unordered_map<std::string, RouteAccess>;

// Returns the same table on each call; the lambda runs once, when the first caller arrives, and
// other threads wait for it to finish.
const Table& table() {
    static const Table routes = [] {
        struct Route {
            RouteAccess access;
            const char* key;
        };
        // Each key is the method, one space and the path, spelled exactly as `lookUpRoute` joins
        // them; a key written differently would never be found.
        static constexpr Route kRoutes[] = {
            {RouteAccess::anyone, "GET /"},
            {RouteAccess::anyone, "GET /icon.png"},
            {RouteAccess::anyone, "GET /icon-dark.png"},
            {RouteAccess::anyone, "GET /favicon.svg"},
            {RouteAccess::anyone, "GET /texts/es.json"},
            {RouteAccess::anyone, "GET /manifest.webmanifest"},
            {RouteAccess::anyone, "GET /certificate"},
            {RouteAccess::anyone, "GET /certificate/download"},
            {RouteAccess::anyone, "POST /auth"},
            {RouteAccess::agentOnLoopback, "POST /api/agent"},
            {RouteAccess::agentOnLoopback, "POST /api/agent/link"},
            {RouteAccess::signedIn, "GET /api/status"},
            {RouteAccess::signedIn, "GET /api/frame"},
            {RouteAccess::signedIn, "GET /api/presence"},
            {RouteAccess::signedIn, "GET /api/details"},
            {RouteAccess::signedIn, "POST /api/video/offer"},
            {RouteAccess::signedIn, "POST /api/video/close"},
            {RouteAccess::signedIn, "POST /api/leave"},
            {RouteAccess::reconnect, "POST /api/reconnect"},
            {RouteAccess::control, "POST /api/input"},
            {RouteAccess::control, "GET /api/input"},
            {RouteAccess::control, "GET /api/text"},
            {RouteAccess::control, "GET /api/screenshot"},
            {RouteAccess::control, "POST /api/paste"},
            {RouteAccess::control, "GET /api/environment"},
            {RouteAccess::control, "POST /api/environment"},
            {RouteAccess::control, "POST /api/open"},
            {RouteAccess::control, "POST /api/app"},
            {RouteAccess::control, "GET /api/app/defaults"},
            {RouteAccess::control, "POST /api/app/defaults"},
            {RouteAccess::control, "GET /api/apps"},
            {RouteAccess::control, "POST /api/apps/open"},
            {RouteAccess::control, "GET /api/apps/icon"},
            {RouteAccess::control, "GET /api/simulators"},
            {RouteAccess::control, "POST /api/simulator"},
            {RouteAccess::control, "POST /api/push"},
            {RouteAccess::control, "GET /api/log"},
            {RouteAccess::control, "GET /api/recording"},
            {RouteAccess::control, "POST /api/recording"},
            {RouteAccess::control, "GET /api/wait"},
            {RouteAccess::control, "GET /api/tree"},
            {RouteAccess::control, "POST /api/media"},
            {RouteAccess::control, "POST /api/app/install"},
            {RouteAccess::control, "POST /api/grid"},
            {RouteAccess::local, "POST /api/app/install-path"},
            {RouteAccess::local, "GET /api/app/container"},
        };
        // Counts rows, not distinct keys, so it has to change with the list but does not notice a
        // repeated key.
        static_assert(std::size(kRoutes) == 46);
        Table result;
        // `emplace` keeps the entry that is already there: if a key stood in the list twice, the
        // access of its first row would count.
        for (const auto& route : kRoutes)
            result.emplace(route.key, route.access);
        return result;
    }();
    return routes;
}

}  // namespace

std::optional<RouteAccess> lookUpRoute(std::string_view method, std::string_view path) {
    // The table's keys are `std::string`, so the two views are joined into one before the lookup.
    // For "GET" and "/api/log" the reserve asks for 3 + 1 + 8 = 12 characters, which spares the
    // appends from growing the string.
    std::string key;
    key.reserve(method.size() + 1 + path.size());
    key.append(method).append(" ").append(path);
    if (auto found = table().find(key); found != table().end())
        return found->second;
    return std::nullopt;
}

// Matches whole paths, not prefixes: "/api/agent" is quiet but "/api/agent/link" is not. A path
// listed here is quiet for all its methods, so a new method on it goes unlogged too.
bool isQuietPath(std::string_view path) {
    static const std::unordered_set<std::string_view> quiet = {
        "/api/status", "/api/input",      "/api/frame", "/api/details",     "/api/environment",
        "/api/log",    "/api/agent",      "/api/wait",  "/api/video/offer", "/api/video/close",
        "/api/tree",   "/api/simulators", "/api/apps"};
    return quiet.contains(path);
}

}  // namespace lumvane::server
