#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/ClientConnection.h"
#include "server/Routes.h"

namespace lumvane::testing {

// An admitted route answered by `handler`.
inline server::RouteSpec pageRoute(std::string method, std::string path, server::PageHandler handler,
                                   server::RouteAccess access = server::RouteAccess::control,
                                   bool quiet = false) {
    return server::RouteSpec{.method = std::move(method),
                             .path = std::move(path),
                             .access = access,
                             .quiet = quiet,
                             .handler = std::move(handler)};
}

// Routes of `method path` pairs with `access` whose handler answers 404: for a connection on
// which only the gate's decision on these routes matters.
inline std::shared_ptr<const server::Routes> routesFor(
    std::vector<std::pair<std::string, std::string>> routes,
    server::RouteAccess access = server::RouteAccess::control) {
    std::vector<server::RouteSpec> rows;
    for (auto& [method, path] : routes) {
        rows.push_back(pageRoute(
            std::move(method), std::move(path),
            [](const server::PageRequest&, const server::ClientConnection& connection) {
                return server::RouteResult(server::refusalFor(connection, http::RefusalReply::notFound()));
            },
            access));
    }
    return std::make_shared<const server::Routes>(std::move(rows));
}

// An upload route to `destination`, at its path.
inline server::RouteSpec uploadRoute(server::UploadDestination destination,
                                     server::RouteAccess access = server::RouteAccess::control) {
    std::string path = destination.path;
    return server::RouteSpec{
        .method = "POST", .path = std::move(path), .access = access, .handler = std::move(destination)};
}

// Puts `rows` into `routes`, each in place of the row of the same method and path if there is one.
inline void putRoutes(server::Routes& routes, std::vector<server::RouteSpec> rows) {
    std::vector<server::RouteSpec> kept;
    for (const auto& old : routes.router->rows()) {
        bool replaced = false;
        for (const auto& row : rows)
            replaced = replaced || (row.method == old.method && row.path == old.path);
        if (!replaced)
            kept.push_back(old);
    }
    server::addRoutes(kept, std::move(rows));
    routes.router = std::make_shared<const server::Router>(std::move(kept));
}

inline void putRoute(server::Routes& routes, server::RouteSpec row) {
    std::vector<server::RouteSpec> rows;
    rows.push_back(std::move(row));
    putRoutes(routes, std::move(rows));
}

}  // namespace lumvane::testing
