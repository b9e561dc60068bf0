#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "pageapi/PageGate.h"
#include "platform/system/NetworkAddress.h"

namespace lumvane::pageapi {

// The two routes that agents on this machine use before they have a sign-in: "POST /api/agent"
// signs an agent in under a local access named after it, "POST /api/agent/link" makes the guest
// link a person can open to watch along. The gate lets only this user's loopback peers reach
// them. Thread-safe; each call answers exactly one keep-alive reply.
class AgentRoutes {
  public:
    struct Services {
        PageGate& gate;      // borrowed; outlives the routes
        std::uint16_t port;  // the port links carry
        // The machine's usable IPv4 addresses, now.
        std::function<std::vector<platform::NetworkAddress>()> addresses = platform::NetworkAddress::current;
        // The machine's ".local" name, lower-cased; none without a host name.
        std::function<std::optional<std::string>()> localHostName;
        // The owner's setting "usesLocalIP": links use the preferred address.
        std::function<bool()> usesLocalIP;
    };

    explicit AgentRoutes(Services services);

    // Signs the agent named by the body's {"name"} in: 200 {"name", "link", "expiresAt"} with the
    // sign-in cookie; 400 for a missing or blank name; 500 when no access or sign-in could be had.
    http::Reply signIn(const core::Bytes& body, const Visitor& visitor,
                       const server::ClientConnection& connection) const;

    // Renews the guest access (following the caller's local access when it is signed in with
    // one) and answers {"name", "link", "expiresAt"}; 409 when sharing is off, the guest access is
    // paused or the machine has no address to link to; 500 when no guest access could be had.
    http::Reply shareLink(const Visitor& visitor, const server::ClientConnection& connection) const;

  private:
    std::optional<std::string> linkHost(const std::optional<certificates::ServedCertificate>& served) const;

    Services services_;
};

}  // namespace lumvane::pageapi
