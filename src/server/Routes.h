#pragma once

#include <memory>
#include <vector>

#include "server/FeedHooks.h"
#include "server/Router.h"
#include "server/StreamedUpload.h"

namespace lumvane::server {

// What the later subsystems give one server, handed in by whoever builds it: the router of their
// routes and the feeds' hooks. A hook left empty is skipped; a route the router does not know is
// answered 404. The server hands it to each of its connections. Immutable once the server starts;
// thread-safe.
struct Routes {
    std::shared_ptr<const Router> router = std::make_shared<const Router>(std::vector<RouteSpec>{});
    std::shared_ptr<const FeedHooks> hooks = std::make_shared<const FeedHooks>();
    // What the uploads in progress hold; never null.
    std::shared_ptr<UploadSpace> uploadSpace = std::make_shared<UploadSpace>();

    Routes() = default;
    explicit Routes(std::vector<RouteSpec> rows, std::shared_ptr<const FeedHooks> hooks = nullptr);

    // Routes without any route or hook.
    static std::shared_ptr<const Routes> none();
};

// The routes of what the server itself serves from its resources: "GET /", the icons and the
// Spanish texts.
std::vector<RouteSpec> resourceRoutes();

}  // namespace lumvane::server
