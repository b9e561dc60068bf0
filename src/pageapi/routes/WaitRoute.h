#pragma once

#include <string>

#include "input/ScreenWait.h"
#include "server/PageRequest.h"
#include "server/RouteResult.h"
#include "simulators/feeds/SimulatorFeed.h"

namespace lumvane::pageroutes {

// {"changed", "still", "ready", "seconds"[, "found"]}.
std::string waitOutcomeJSON(const input::ScreenWait::Outcome& outcome);

// "GET /api/wait": refuses a text wait on a feed without a simulator (409 "noSimulator"), keeps the
// simulator watched for the time-out and 30 s more, and answers once the wait is over: the outcome,
// or 503 "noTree" or 409 "reopenApp" for a text wait that saw no tree; nothing when the connection
// ended first.
server::RouteResult routeWait(const server::PageRequest& request, feeds::FeedPointer feed,
                              const server::ClientConnection& connection,
                              input::ScreenWait::Services services);

}  // namespace lumvane::pageroutes
