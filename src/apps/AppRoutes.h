#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "access/VideoHolder.h"
#include "apps/OpenApps.h"
#include "server/PageRequest.h"
#include "server/RouteResult.h"
#include "simulators/Simulator.h"

namespace lumvane::feeds {
class SimulatorFeeds;
}

namespace lumvane::apps {

class AppDefaults;
class Recording;
class SimulatorEnvironment;

// What the app routes use of the application. Shared by every request; immutable.
struct AppRouteServices {
    std::shared_ptr<feeds::SimulatorFeeds> feeds;
    std::shared_ptr<OpenApps> apps;
    // The saved settings, the environment and the recordings; their routes are installed only
    // with them.
    std::shared_ptr<AppDefaults> defaults;
    std::shared_ptr<SimulatorEnvironment> environment;
    std::shared_ptr<Recording> recordings;
};

// The holder that the gate admitted for `request`.
access::VideoHolder holderOf(const server::PageRequest& request);

// The booted simulator `holder` sees, after bringing the listing up to date; none when there is
// none.
asio::awaitable<std::optional<simulators::Simulator>> holderBootedSimulator(
    std::shared_ptr<feeds::SimulatorFeeds> feeds, access::VideoHolder holder);

// 200 {"outcome": "done"}.
http::Reply doneReply(const server::ReplyTerms& terms);

}  // namespace lumvane::apps
