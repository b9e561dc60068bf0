#pragma once

#include <memory>

#include "access/AccessRegistry.h"
#include "http/RefusalReply.h"
#include "server/ClientConnection.h"
#include "server/RouteHandlers.h"
#include "simulators/feeds/SimulatorFeed.h"

namespace lumvane::pageroutes {

// "POST /api/input": decodes the command of the body (400 invalidGesture when it is none), works
// out a scroll's applied distance, and hands the command to the holder's input, answering with
// its outcome ({"outcome"}, or {"outcome","deltaAcross","deltaDown"} for a scroll that was done)
// or the refusal of its admission. A command aimed at an element reference must be a tap or a
// press (400 otherwise) and goes to the element-reference road. `registry` is borrowed and
// outlives the server.
server::RouteResult routeInput(const server::PageRequest& request, std::shared_ptr<feeds::SimulatorFeed> feed,
                               const server::ClientConnection& connection, access::AccessRegistry& registry);

// The element-reference road: answers while no accessibility tree of the simulator can be read,
// with 503 "noTree".
server::RouteResult routeReferenceInput(const server::ClientConnection& connection);

// 503 "noTree": the simulator's accessibility tree did not answer.
const http::RefusalReply& noTreeRefusal();

}  // namespace lumvane::pageroutes
