#pragma once

#include <cstdint>
#include <optional>

#include "apps/AppRoutes.h"

namespace lumvane::apps {

// "GET /api/log" with its "wait" and "after": a route task that polls the app log of the
// simulator the holder's feed shows; none when the feed shows no simulator (the server then
// answers an empty batch that keeps the holder's position).
// Makes the app log of `simulator`'s feed follow `app` at once, so the messages of an app that was
// just installed or opened are kept from the first poll on instead of from the next check of the
// open app.
void followNow(feeds::SimulatorFeeds& feeds, const simulators::Simulator& simulator, const OpenApp& app);

std::optional<server::RouteResult> pollAppLog(const std::shared_ptr<const AppRouteServices>& services,
                                              const server::PageRequest& request, bool wait,
                                              std::int64_t after, const server::ClientConnection& connection);

}  // namespace lumvane::apps
