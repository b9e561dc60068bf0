#pragma once

#include <optional>
#include <string>

namespace lumvane::shell {

// The choice of host that the network figure offers: the Mac's name or its local IP address.
// Given only while the host may be chosen at all (not with the user's own certificate). A plain
// value; two choices are equal when their addresses are (both absent included).
struct HostChoice {
    std::optional<std::string> localIPAddress;  // the Mac's local IP address, when one is known

    bool operator==(const HostChoice&) const = default;

    // Whether the local-IP entry may be chosen: only with an address.
    bool canUseLocalIP() const { return localIPAddress && !localIPAddress->empty(); }
};

}  // namespace lumvane::shell
