#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "access/AccessRegistry.h"
#include "http/RefusalReply.h"
#include "input/InputSender.h"
#include "server/ClientConnection.h"
#include "server/PageRequest.h"
#include "simulators/feeds/SimulatorFeed.h"

namespace lumvane::pageroutes {

// Judges the request's admission again: none while it holds.
using Readmit = std::function<std::optional<http::RefusalReply>()>;

// "POST /api/input": decodes the command of the body (400 invalidGesture when it is none), works
// out a scroll's applied distance, and hands the command to the holder's input, answering with
// its outcome ({"outcome"}, or {"outcome","deltaAcross","deltaDown"} for a scroll that was done)
// or the refusal of its admission. A command aimed at an element reference must be a tap or a
// press (400 otherwise), needs a simulator (409 "noSimulator") and, from an agent, no person
// touching (409 "busy"); it then goes to the element-reference road in a route task, which reads
// the tree through `treeReader` on `treeReads`, finds the element in `refs` and judges the request
// again with `readmit` before it sends. `registry` and `treeReads` are borrowed and outlive the
// server; a command aimed at an element reference requires `treeReads`.
server::RouteResult routeInput(
    const server::PageRequest& request, std::shared_ptr<feeds::SimulatorFeed> feed,
    const server::ClientConnection& connection, access::AccessRegistry& registry, Readmit readmit = {},
    input::TreeReadQueues* treeReads = nullptr,
    std::shared_ptr<input::TreeReader> treeReader = std::make_shared<input::InstalledTreeReader>(),
    std::shared_ptr<input::ElementRefs> refs = std::make_shared<input::ElementRefs>());

}  // namespace lumvane::pageroutes
