#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "http/RequestHead.h"
#include "server/RouteHandlers.h"
#include "server/StreamedUpload.h"
#include "server/UpgradedSocket.h"

namespace lumvane::server {

// What the later subsystems give one server, handed in by whoever builds it: the handlers of their
// routes, the feeds' hooks, the input socket's upgrade and the upload routes. A handler or hook
// left empty is answered as a missing route (404) or skipped. The server hands it to each of its
// connections. Immutable once the server starts; thread-safe.
struct Routes {
    std::shared_ptr<const RouteHandlers> handlers = std::make_shared<const RouteHandlers>();
    std::shared_ptr<const FeedHooks> hooks = std::make_shared<const FeedHooks>();
    UpgradeHandler upgrade;
    std::vector<UploadDestination> uploads;  // in order of preference
    // What the uploads in progress hold; never null.
    std::shared_ptr<UploadSpace> uploadSpace = std::make_shared<UploadSpace>();

    // The upload route of a "POST" whose decoded path equals its path; none otherwise.
    const UploadDestination* uploadFor(const http::RequestLine& line) const;

    // Routes without any handler, hook, upgrade or upload.
    static std::shared_ptr<const Routes> none();
};

}  // namespace lumvane::server
