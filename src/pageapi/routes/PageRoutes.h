#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "access/AccessRegistry.h"
#include "access/VideoHolder.h"
#include "base/Clock.h"
#include "http/RefusalReply.h"
#include "input/ElementRefs.h"
#include "input/ScreenWait.h"
#include "input/TreeReader.h"
#include "pageapi/PageGate.h"
#include "server/FeedHooks.h"
#include "server/Router.h"
#include "simulators/feeds/SimulatorChoice.h"
#include "simulators/feeds/SimulatorFeeds.h"
#include "texts/Texts.h"

namespace lumvane::pageroutes {

// The pause between two passes of a presence loop: true once `delay` has passed, false when the
// wait was cancelled.
using Sleep = std::function<asio::awaitable<bool>(core::BootTime delay)>;

// Waits on a steady timer of the calling coroutine's executor.
asio::awaitable<bool> sleepOnTimer(core::BootTime delay);

// What the page routes use of the rest of the application. A function left empty makes its route
// answer 404; `feeds`, `registry` and `readmit`
// are always set. Shared by every request and presence loop; immutable once installed.
struct PageServices {
    std::shared_ptr<feeds::SimulatorFeeds> feeds;
    access::AccessRegistry* registry = nullptr;  // borrowed; outlives the server
    // Judges a kept admission again (RequestGate::readmit): none while it holds.
    std::function<std::optional<http::RefusalReply>(const server::Admission&)> readmit;

    // The page status of `request` on `feed` in `language`, keys in their reply order.
    std::function<nlohmann::ordered_json(const server::PageRequest&, feeds::SimulatorFeed&, core::Language)>
        status;
    // The page details of `request` on `feed`, keys in their reply order.
    std::function<asio::awaitable<nlohmann::ordered_json>(server::PageRequest, feeds::FeedPointer)> details;
    // The simulators a control holder may choose among.
    std::function<asio::awaitable<std::vector<feeds::SimulatorChoice::Entry>>(access::VideoHolder)>
        simulators;
    // "GET /api/frame" once its viewer is known to be a page identifier: the frame answer, or the
    // refusal of the page claims.
    std::function<server::RouteResult(std::string viewer, std::int64_t after,
                                      const access::VideoHolder& holder, feeds::SimulatorFeed& feed,
                                      const server::ClientConnection& connection)>
        frame;
    // "GET /api/tree" of `feed`'s simulator.
    std::function<server::RouteResult(feeds::FeedPointer feed, const server::ClientConnection& connection)>
        tree;
    // What reads the simulators' accessibility trees (taps by element reference read through it),
    // and the queues its reads run on (borrowed; they outlive the server).
    std::shared_ptr<input::TreeReader> treeReader = std::make_shared<input::InstalledTreeReader>();
    input::TreeReadQueues* treeReads = nullptr;
    // The element references that tree replies give and taps by reference resolve.
    std::shared_ptr<input::ElementRefs> elementRefs = std::make_shared<input::ElementRefs>();

    // Reads a simulator's accessibility tree for "GET /api/wait"; empty: the tree never answers.
    input::TreeLooker lookAtTree;

    Sleep sleep = sleepOnTimer;
};

// What the gate admitted for a page request.
const pageapi::GateAdmission& gateAdmission(const server::PageRequest& request);

// The "Set-Cookie" line that moves the sign-in cookie's lifetime to the access's current expiry
// in the registry (the request's own access when it is gone meanwhile): Max-Age the whole seconds
// left, at least 1 and at most a year. None for an agent or a visitor without a sign-in cookie.
std::optional<std::string> signInCookie(const server::PageRequest& request, access::AccessRegistry& registry,
                                        core::WallTime now);

// The page's routes over `services`: its status, frame, presence, details, video, leave and
// reconnect; the input (requests and the socket), the waits and the tree; the grid and the
// simulator choice.
std::vector<server::RouteSpec> pageRoutes(std::shared_ptr<const PageServices> services);

// The feeds' side of the server's connections and uploads.
std::shared_ptr<const server::FeedHooks> feedHooks(std::shared_ptr<feeds::SimulatorFeeds> feeds);

}  // namespace lumvane::pageroutes
