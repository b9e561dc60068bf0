#pragma once

#include "server/PageRequest.h"

namespace lumvane::feeds {
class SimulatorFeeds;
}

namespace lumvane::pageroutes {

// "POST /api/grid": keeps the grid in the body as the grid of the feed the request's holder sees,
// for every page of that feed to read back. False, and nothing kept, when the body is not a grid.
bool storeGrid(const server::PageRequest& request, feeds::SimulatorFeeds& feeds);

}  // namespace lumvane::pageroutes
