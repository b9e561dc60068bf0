#pragma once

#include <memory>
#include <vector>

#include "pageapi/AgentRoutes.h"
#include "pageapi/PageGate.h"
#include "server/Router.h"

namespace lumvane::platform {
class Defaults;
}

namespace lumvane::pageapi {

// The open and agent routes of this subsystem: the manifest, the certificate page and download,
// the token sign-in, and the agent sign-in and link. `routes` must use `gate`. The handlers hold
// both.
std::vector<server::RouteSpec> openRoutes(std::shared_ptr<PageGate> gate,
                                          std::shared_ptr<const AgentRoutes> routes);

// The agent routes' services of the application: `port` in links, the machine's addresses and
// ".local" name read afresh, and the owner's "usesLocalIP" setting from `defaults` (borrowed,
// must outlive the services).
AgentRoutes::Services standardAgentServices(PageGate& gate, std::uint16_t port,
                                            const platform::Defaults& defaults);

}  // namespace lumvane::pageapi
