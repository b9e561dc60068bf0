#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>

#include "apps/AppLogEntries.h"
#include "apps/AppRoutes.h"

namespace lumvane::apps {

// Makes the app log of `simulator`'s feed follow `app` at once, so the messages of an app that was
// just installed or opened are kept from the first poll on instead of from the next check of the
// open app.
void followNow(feeds::SimulatorFeeds& feeds, const simulators::Simulator& simulator, const OpenApp& app);

// One poll of `holder` on a connection (known by its identity) of the app log of the simulator the
// holder's feed shows, with AppLog::poll's answer; none when the feed shows no simulator.
std::optional<asio::awaitable<std::optional<AppLogBatch>>> pollAppLog(
    const std::shared_ptr<const AppRouteServices>& services, const access::VideoHolder& holder, bool wait,
    std::int64_t after, const void* connection);

}  // namespace lumvane::apps
