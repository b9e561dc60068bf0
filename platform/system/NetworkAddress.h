#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumvane::platform {

// One usable IPv4 address of this machine, and the queries of the machine's interfaces and name.
// A plain value.
struct NetworkAddress {
    std::string interface;  // the interface's name, such as eth0 or tailscale0
    std::string address;    // dotted decimal

    bool operator==(const NetworkAddress&) const = default;

    // The usable IPv4 addresses in the order the system lists its interfaces: interfaces that are
    // up and not loopback, without link-local 169.254.x.y; empty when the list cannot be read.
    // Thread-safe; reads the system afresh on each call.
    static std::vector<NetworkAddress> current();

    // The address to put in links: the first tunnel interface's address in 100.64.0.0/10 (the
    // range overlay VPNs hand out), else the first tunnel interface's, else the first; none for
    // an empty list.
    static std::optional<std::string> preferred(const std::vector<NetworkAddress>& addresses);

    // This machine's host name as the system reports it; none when it has none. Thread-safe.
    static std::optional<std::string> hostName();

    // True for the interfaces of virtual private networks, which links prefer: the names beginning
    // "utun", "tun", "tap", "wg", "ppp" or "tailscale".
    static bool isTunnelInterface(const std::string& name);
};

}  // namespace lumvane::platform
