#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/SimulatorEnvironment.h"
#include "http/RefusalReply.h"
#include "server/Router.h"

namespace lumvane::apps {
struct AppRouteServices;
struct InstallServices;
}  // namespace lumvane::apps

namespace lumvane::web::apps {

// What the app routes use of the application. Shared by every request; immutable.
struct AppsContext {
    std::shared_ptr<const lumvane::apps::AppRouteServices> services;
    std::shared_ptr<const lumvane::apps::InstallServices> install;
};

// The app routes: the installed apps, their icons and opening, the open app and its log, its saved
// settings and container, the simulator's environment and addresses, pushes, recordings, and the
// installs and media uploads. A route whose service is missing answers 404.
std::vector<server::RouteSpec> routes(const AppsContext& context);

// Polls the app log of the simulator the holder's feed shows; none when the feed shows none.
using LogPoll = std::function<std::optional<server::RouteResult>(
    const server::PageRequest&, bool wait, std::int64_t after, const server::ClientConnection&)>;

// "GET /api/log": `poll` with the query's "wait" (any value but "0" waits) and "after"; when it
// gives none, an empty batch that keeps the holder's position.
server::RouteSpec logRoute(LogPoll poll);
// "POST /api/recording": `start` or `stop` by the body's "action"; 400 "invalidAction" for
// another body.
server::RouteSpec recordingRoute(server::PageHandler start, server::PageHandler stop);
// The refusal of an environment request that failed with `error` on the simulator named
// `simulatorName` (which only the failures of the simulator tool name).
http::RefusalReply environmentRefusal(lumvane::apps::SimulatorEnvironment::Error error,
                                      const std::string& simulatorName);

}  // namespace lumvane::web::apps
