#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/PageRequest.h"
#include "simulators/feeds/SimulatorChoice.h"

namespace lumvane::pageroutes {

// {"simulators": [entries]}.
std::string simulatorListJSON(const std::vector<feeds::SimulatorChoice::Entry>& entries);

// "GET /api/simulators": the holder's entries, in a route task that waits for the listing.
server::PageHandler simulatorListHandler(std::shared_ptr<feeds::SimulatorFeeds> feeds);
// "POST /api/simulator": the switch to the body's "identifier", in a route task that waits for
// the listing: 200 {"name"} when the holder sees that simulator afterwards, 404 when an unpinned
// holder asks for a simulator that is not booted, 409 when a pinned holder's simulator is not
// listed, 403 "otherSimulator" when a pinned holder asks for another one.
server::PageHandler simulatorChoiceHandler(std::shared_ptr<feeds::SimulatorFeeds> feeds);

}  // namespace lumvane::pageroutes
