#pragma once

#include <cstdint>
#include <optional>

#include "apps/AppRoutes.h"

namespace lumvane::apps {

// "GET /api/log" with its "wait" and "after": a route task that polls the app log of the
// simulator the holder's feed shows; none when the feed shows no simulator (the server then
// answers an empty batch that keeps the holder's position).
std::optional<server::RouteResult> pollAppLog(const std::shared_ptr<const AppRouteServices>& services,
                                              const server::PageRequest& request, bool wait,
                                              std::int64_t after, const server::ClientConnection& connection);

}  // namespace lumvane::apps
