#pragma once

#include <memory>

#include "exec/BlockingPool.h"
#include "input/ElementRefs.h"
#include "input/TreeReader.h"
#include "server/RouteResult.h"
#include "simulators/feeds/SimulatorFeed.h"

namespace lumvane::pageroutes {

// "GET /api/tree" for the simulator that `feed` shows: 409 "noSimulator" at once without one;
// otherwise a route task that reads the tree through `reader` on `queues` (the patient read, up to 4 s),
// answers its refusal (503 "noTree", 409 "reopenApp") or looks up the app's identifier in the
// background on `blocking`, names the elements in the simulator's table of `refs` and replies 200
// with the tree. `blocking` and `queues` are borrowed and must outlive the server.
server::RouteResult routeTree(std::shared_ptr<feeds::SimulatorFeed> feed,
                              const server::ClientConnection& connection, core::BlockingPool& blocking,
                              input::TreeReadQueues& queues, std::shared_ptr<input::TreeReader> reader,
                              std::shared_ptr<input::ElementRefs> refs);

}  // namespace lumvane::pageroutes
